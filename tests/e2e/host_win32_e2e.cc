// What only Windows shows: real share modes, held by another process, the
// BBS appending meanwhile, a kill while the lists are put in place,
// attributes, spellings, long paths and names with bytes of the BBS's code
// page.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>

#include "tests/e2e/process-win32.h"
#include "tests/e2e/scratch.h"

namespace {

// Another process that holds a file open (see hold_file-win32.cc) until
// this goes out of scope.
struct Holder {
  Holder(const std::string& mode, const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read, out_write;
    CreatePipe(&in_read, &input, &inherit, 0);
    CreatePipe(&output, &out_write, &inherit, 0);
    SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    std::string helper = twk_binary();
    helper = helper.substr(0, helper.rfind('\\') + 1) + "hold_file.exe";
    process = start_process("\"" + helper + "\" " + mode + " \"" + path + "\"", in_read, out_write);
    CloseHandle(in_read);
    CloseHandle(out_write);
    char word[8] = {};
    DWORD got = 0;
    ReadFile(output, word, 4, &got, nullptr);
    held = std::string(word, got) == "held";
  }
  ~Holder() {
    CloseHandle(input);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(output);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  HANDLE input, output;
  PROCESS_INFORMATION process{};
  bool held = false;
};

const std::string games_list = "DOOM.ZIP Doom\r\n";
const std::string up_list = "GAME.ZIP  A game\r\n";

struct SharedBbs : Scratch {
  SharedBbs() {
    write("UP/FILES.BBS", up_list);
    write("GAMES/FILES.BBS", games_list);
    log = "Jane UL " + dos("UP") + "\\GAME.ZIP 1, d t\r\n" + "John UL " + dos("GAMES") +
          "\\DOOM.ZIP 1, d t\r\n";
    write("UL.LOG", log);
  }
  // Nothing changed: the log and both lists as they were, nothing beside.
  void expect_unchanged() const {
    EXPECT_EQ(log, read("UL.LOG"));
    EXPECT_EQ(up_list, read("UP/FILES.BBS"));
    EXPECT_EQ(games_list, read("GAMES/FILES.BBS"));
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), names("UP"));
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), names("GAMES"));
    EXPECT_EQ((std::vector<std::string>{"GAMES", "UL.LOG", "UP"}), names());
  }
  std::string log;
};

// twk reads sharing reads, writes and deletes: only a file that another
// program keeps from being read, or a log that it keeps from being
// replaced (no delete sharing), stops the run, before anything changed.
TEST(Windows, FilesHeldByAnotherProgramStopTheRunBeforeAnyChange) {
  struct Case {
    std::string mode, file;
    int status;
    std::string printed;  // after the banner; @ stands for the scratch root
  } cases[] = {
      {"deny-read", "UP/FILES.BBS", 10,
       "@\\UP\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"deny-read+delete", "UP/FILES.BBS", 10,
       "@\\UP\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"read", "UL.LOG", 2, fatal("Error saving updated upload log.", 2)},
      {"write", "UL.LOG", 2, fatal("Error saving updated upload log.", 2)},
  };
  for (const Case& c : cases) {
    SharedBbs bbs;
    std::string printed = bbs.with_root(c.printed);
    {
      Holder other(c.mode, bbs.path(c.file));
      ASSERT_TRUE(other.held) << c.mode << " " << c.file;
      Outcome run = run_twk(bbs, {"UL.LOG"});
      EXPECT_EQ(c.status, run.status) << c.mode << " " << c.file;
      EXPECT_EQ(banner + printed, run.output) << c.mode << " " << c.file;
    }
    bbs.expect_unchanged();
  }
}

// Whether this host renames a file over one that is open (sharing deletes),
// as Windows 10 does on NTFS; Wine does not, and twk then has to let go of
// the old file for the rename, which fails while another program has it.
bool renames_over_open_files(const Scratch& s) {
  s.write("over/old", "old");
  s.write("over/new", "new");
  HANDLE old = CreateFileA(s.path("over/old").c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  HANDLE from = CreateFileA(s.path("over/new").c_str(), DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  const std::string old_path = s.path("over/old");
  std::wstring to(old_path.begin(), old_path.end());
  std::string buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = 0x1 | 0x2;  // replacing, with POSIX semantics
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  to.copy(info->FileName, to.size());
  bool renamed = SetFileInformationByHandle(from, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                            static_cast<DWORD>(buffer.size())) != 0;
  CloseHandle(from);
  CloseHandle(old);
  return renamed;
}

// A program that reads or writes a list or the log sharing deletes changes
// nothing, where the host renames over open files; one that keeps a list from being replaced makes
// that list a rename failure, its upload left for the next run, and the other list is annotated.
TEST(Windows, AReaderOrAWriterOfTheLogOrAListLetsTheRunFinish) {
  const std::string both = "   2 new log entries found.\n   2 updates completed.\n";
  struct Case {
    std::string mode, file;
    int status;
    bool up_annotated;
  } cases[] = {
      {"read+delete", "UL.LOG", 0, true},       {"write+delete", "UL.LOG", 0, true},
      {"read+delete", "UP/FILES.BBS", 0, true}, {"write+delete", "UP/FILES.BBS", 0, true},
      {"read", "UP/FILES.BBS", 1, false},       {"write", "UP/FILES.BBS", 1, false},
  };
  bool over_open = renames_over_open_files(Scratch());
  for (const Case& c : cases) {
    if (c.up_annotated && !over_open) continue;  // Wine: see renames_over_open_files
    SharedBbs bbs;
    Outcome run;
    {
      Holder other(c.mode, bbs.path(c.file));
      ASSERT_TRUE(other.held) << c.mode << " " << c.file;
      run = run_twk(bbs, {"UL.LOG"});
    }
    std::string label = c.mode + " " + c.file;
    EXPECT_EQ(c.status, run.status) << label;
    std::string up_line = "Jane UL " + bbs.dos("UP") + "\\GAME.ZIP 1, d t\r\n";
    EXPECT_EQ((c.up_annotated ? "*" : "") + up_line + "*John UL " + bbs.dos("GAMES") +
                  "\\DOOM.ZIP 1, d t\r\n",
              bbs.read("UL.LOG"))
        << label;
    EXPECT_EQ(games_list + annotation("John", "d"), bbs.read("GAMES/FILES.BBS")) << label;
    if (c.up_annotated) {
      EXPECT_EQ(banner + both + "\nTWK(0) - Successful!\n", run.output) << label;
      EXPECT_EQ(up_list + annotation("Jane", "d"), bbs.read("UP/FILES.BBS")) << label;
      EXPECT_EQ(up_list, bbs.read("UP/FILES.ORG")) << label;
    } else {
      EXPECT_EQ(banner + "Error saving updated " + bbs.dos("UP") + "\\FILES.BBS\n" +
                    "   2 new log entries found.\n   1 updates completed.\n"
                    "TWK(1) - Non-fatal error\n",
                run.output)
          << label;
      EXPECT_EQ(up_list, bbs.read("UP/FILES.BBS")) << label;
      EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), bbs.names("UP")) << label;
    }
    EXPECT_EQ((std::vector<std::string>{"GAMES", "UL.LOG", "UP"}), bbs.names()) << label;
  }
}

// Also given with a trailing dot, which the system drops: "UL.TMP." is
// UL.TMP, whose temporary would be itself, and must never be removed for a
// stale one.
TEST(Windows, ALogNamedLikeItsTemporaryIsStatus5) {
  struct Case {
    const char *given, *said;
  } cases[] = {{"ul.tmp", "UL.TMP"}, {"UL.TMP.", "UL.TMP"}};
  for (const Case& c : cases) {
    SharedBbs bbs;
    bbs.write("UL.TMP", bbs.log);
    Outcome run = run_twk(bbs, {c.given});
    EXPECT_EQ(5, run.status) << c.given;
    EXPECT_EQ(banner + "Could not create: " + c.said + fatal("Locked file or invalid path", 5),
              run.output)
        << c.given;
    EXPECT_EQ(bbs.log, bbs.read("UL.TMP")) << c.given;
  }
}

TEST(Windows, ALockedBackupIsTwoNonFatalErrors) {
  SharedBbs bbs;
  bbs.write("UP/FILES.ORG", "older\r\n");
  Outcome run;
  {
    Holder other("read", bbs.path("UP/FILES.ORG"));
    ASSERT_TRUE(other.held);
    run = run_twk(bbs, {"UL.LOG"});
  }
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(banner + "Error saving " + bbs.dos("UP") + "\\FILES.ORG\n" + "Error saving updated " +
                bbs.dos("UP") + "\\FILES.BBS\n" +
                "   2 new log entries found.\n   2 updates completed.\n"
                "TWK(1) - Non-fatal error\n",
            run.output);
  EXPECT_EQ(up_list, bbs.read("UP/FILES.BBS"));
  EXPECT_EQ(up_list + annotation("Jane", "d"), bbs.read("UP/FILES.TMP"));
  EXPECT_EQ("older\r\n", bbs.read("UP/FILES.ORG"));
  EXPECT_EQ(games_list + annotation("John", "d"), bbs.read("GAMES/FILES.BBS"));
  EXPECT_EQ(games_list, bbs.read("GAMES/FILES.ORG"));
}

// Writes bytes to file, new, and closes it.
void write_handle(HANDLE file, const std::string& bytes) {
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD put;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

// Every byte of file, which it closes; "<missing>" where it could not be
// opened.
std::string read_handle(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Files named through the ANSI calls, as a BBS that uses them names them.
void write_ansi(const std::string& path, const std::string& bytes) {
  write_handle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
               bytes);
}

std::string read_ansi(const std::string& path) {
  return read_handle(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

// A BBS that makes its names through the ANSI calls: "UP" + 0x84 is "UP„",
// found where the OEM code page's "UPä" is not there.
TEST(Windows, NamesWithBytesOfTheBbsCodePage) {
  Scratch s;
  const std::string area = s.path("UP\x84");  // "a umlaut" in code page 437
  const std::string file = "G\x84ME.ZIP";
  ASSERT_TRUE(CreateDirectoryA(area.c_str(), nullptr));
  write_ansi(area + "\\FILES.BBS", file + " A game\r\n");
  s.write("UL.LOG", "J\x94rg UL " + area + "\\" + file + " 1, d t\r\n");
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ(file + " A game\r\n" + annotation("J\x94rg", "d"), read_ansi(area + "\\FILES.BBS"));
  EXPECT_EQ(file + " A game\r\n", read_ansi(area + "\\FILES.ORG"));
  EXPECT_EQ("<missing>", read_ansi(area + "\\FILES.TMP"));
}

// Where the system cannot rename over an open log (Wine among them), the
// old log keeps a second name of twk's own for the moment of the rename.
// A sysop's UL.OLD, and a file that already has twk's name, stay as they
// are, and the log is replaced all the same.
TEST(Windows, FilesBesideTheLogThatTwkDidNotMakeStay) {
  for (const char* theirs : {"UL.OLD", "UL.LOG.twk-old"}) {
    Bbs bbs;
    bbs.write("UL.LOG", bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t"));
    bbs.write(theirs, "the sysop's own\r\n");
    Outcome run = run_twk(bbs, {"UL.LOG"});
    EXPECT_EQ(banner + success(1, 1), run.output) << theirs;
    EXPECT_EQ("the sysop's own\r\n", bbs.read(theirs)) << theirs;
    EXPECT_EQ('*', bbs.read("UL.LOG")[0]) << theirs;
    EXPECT_FALSE(bbs.exists(std::string(theirs) == "UL.OLD" ? "UL.LOG.twk-old" : "UL.OLD"))
        << theirs;
  }
}

// A hard link to the log at a name of twk's own in an area is the log, not
// a leftover: it stays as it is, and the area's list is a non-fatal error
// (the backup) or the run stops before any change (the temporary).
TEST(Windows, AHardLinkToTheLogAtANameOfTwksOwnStays) {
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"UP\\FILES.ORG", 2}, {"UP\\FILES.TMP", 2}};
  for (const Case& c : cases) {
    Bbs bbs;
    const std::string log = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t");
    bbs.write("UL.LOG", log);
    ASSERT_TRUE(CreateHardLinkA(bbs.path(c.name).c_str(), bbs.path("UL.LOG").c_str(), nullptr))
        << c.name;
    Outcome run = run_twk(bbs, {"-W0", "UL.LOG"});
    EXPECT_EQ(c.status, run.status) << c.name << run.output;
    EXPECT_EQ(log, bbs.read("UL.LOG")) << c.name;
    EXPECT_EQ(log, bbs.read(c.name)) << c.name;
  }
}

}  // namespace

namespace {

// Starts twk on UL.LOG in the scratch root with no console, for a test to
// stop it.
PROCESS_INFORMATION start_twk(const Scratch& scratch) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  PROCESS_INFORMATION twk = start_process("\"" + twk_binary() + "\" UL.LOG", nothing, nothing,
                                          scratch.root.c_str());
  CloseHandle(nothing);
  return twk;
}

void wait_for(PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

}  // namespace

// Killed at a random moment while it puts the lists of many areas in
// place, then run once more: every area and the log as one uninterrupted
// run leaves them. One area that the killed run put in place is also left
// as ReplaceFile leaves it between its two steps where the file system has
// no hard links (the old list as FILES.ORG, the new one as FILES.TMP, no
// FILES.BBS): the rerun puts that list in place too.
TEST(Windows, AKillWhileTheListsArePutInPlaceThenOneRerunFinishesEverything) {
  std::mt19937 random(24);
  int in_the_phase = 0;
  for (int round = 0; round < 6; ++round) {
    ManyAreas bbs(400);
    PROCESS_INFORMATION twk = start_twk(bbs);
    while (!bbs.exists("UL.LOG.JNL") && WaitForSingleObject(twk.hProcess, 0) == WAIT_TIMEOUT)
      Sleep(0);
    Sleep(random() % 20);
    TerminateProcess(twk.hProcess, 9);
    wait_for(twk);
    if (bbs.exists("UL.LOG.JNL")) {
      ++in_the_phase;
      for (int area = 0; area < bbs.areas; ++area) {
        std::string name = "A" + std::to_string(area);
        if (bbs.names(name) != std::vector<std::string>{"FILES.BBS", "FILES.ORG"}) continue;
        if (bbs.read(name + "/FILES.BBS") == bbs.read(name + "/FILES.ORG")) continue;
        ASSERT_TRUE(MoveFileA(bbs.path(name + "/FILES.BBS").c_str(),
                              bbs.path(name + "/FILES.TMP").c_str()));
        break;
      }
    }
    Outcome rerun = run_twk(bbs, {"UL.LOG"});
    EXPECT_EQ(0, rerun.status) << "round " << round << rerun.output;
    EXPECT_EQ("", bbs.first_unfinished()) << "round " << round;
    for (const std::string& name : bbs.names()) {
      if (name[0] == 'A') continue;
      EXPECT_EQ("UL.LOG", name) << "round " << round;
    }
  }
  EXPECT_GT(in_the_phase, 0);  // else no kill came while lists were put in place
}

// The BBS appends to the log and to a list, opening and closing the file
// for each line (sharing reads and writes, not deletes), while twk runs
// again and again: every line it wrote is there once, in the log marked or
// not. Its open is refused only in the moments when Windows has twk hold
// the right to delete the file (the check that the file could be replaced,
// and the rename): at most one of each per file and run.
TEST(Windows, TheBbsAppendingDuringManyRunsLosesNoLine) {
  Scratch bbs;
  bbs.write("UP/FILES.BBS", "GAME.ZIP  A game\r\n");
  bbs.write("UL.LOG", "");
  const int lines = 1000;
  std::string helper = twk_binary();
  helper = helper.substr(0, helper.rfind('\\') + 1) + "hold_file.exe";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  std::string log_prefix = "Jane UL " + bbs.dos("UP") + "\\L";
  PROCESS_INFORMATION to_log = start_process("\"" + helper + "\" append \"" + bbs.path("UL.LOG") +
                                                 "\" " + std::to_string(lines) + " \"" +
                                                 log_prefix + "\"",
                                             nothing, nothing);
  PROCESS_INFORMATION to_list = start_process("\"" + helper + "\" append \"" +
                                                  bbs.path("UP/FILES.BBS") + "\" " +
                                                  std::to_string(lines) + " L",
                                              nothing, nothing);
  CloseHandle(nothing);
  int runs = 0;
  HANDLE appenders[] = {to_log.hProcess, to_list.hProcess};
  while (WaitForMultipleObjects(2, appenders, TRUE, 0) == WAIT_TIMEOUT) {
    Outcome run = run_twk(bbs, {"UL.LOG"});
    EXPECT_TRUE(run.status == 0) << run.output;
    ++runs;
  }
  DWORD log_refused = 0, list_refused = 0;
  GetExitCodeProcess(to_log.hProcess, &log_refused);
  GetExitCodeProcess(to_list.hProcess, &list_refused);
  wait_for(to_log);
  wait_for(to_list);
  EXPECT_EQ(0, run_twk(bbs, {"UL.LOG"}).status);
  EXPECT_GT(runs, 5);
  EXPECT_LE(log_refused, 2u * runs);
  EXPECT_LE(list_refused, 2u * runs);
  std::string log = bbs.read("UL.LOG"), list = bbs.read("UP/FILES.BBS");
  int in_log = 0, in_list = 0;
  for (int n = 0; n < lines; ++n) {
    std::string log_line = log_prefix + std::to_string(n) + " 1, d t\r\n";
    std::size_t at = log.find(log_line);
    in_log += at != std::string::npos;
    if (at != std::string::npos) {
      EXPECT_EQ(std::string::npos, log.find(log_line, at + 1)) << "log line " << n;
    }
    std::string list_line = "\nL" + std::to_string(n) + " 1, d t\r\n";
    at = list.find(list_line);
    in_list += at != std::string::npos;
    if (at != std::string::npos) {
      EXPECT_EQ(std::string::npos, list.find(list_line, at + 1)) << "list line " << n;
    }
  }
  // What reached the old file after the rename is taken into the new one,
  // and twk's own appends there go to its end as the BBS's do. Windows puts
  // each append at the end in one step; Wine looks up the size and then
  // writes at it (fstat, then pwrite64), so when the BBS and twk append in
  // the same instant one line can land over the other, whole, as two of the
  // BBS's own nodes can there. That happens in about one test in ten, to
  // one line of the log or of the list, and only under Wine.
  for (int behind : {lines - static_cast<int>(log_refused) - in_log,
                     lines - static_cast<int>(list_refused) - in_list}) {
    EXPECT_GE(behind, 0);
    EXPECT_LE(behind, 3) << "lines lost";
  }
  EXPECT_EQ(in_log, std::count(log.begin(), log.end(), '\n'));
}

namespace {

DWORD kept_attributes_of(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_ARCHIVE);
}

// The one name in directory that pattern matches, as the disk spells it.
std::string spelled(const std::string& directory, const std::string& pattern) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "<missing>";
  FindClose(search);
  return found.cFileName;
}

}  // namespace

// A list and a log keep their spelling and their read-only, hidden and
// system attributes, as on Linux a replaced file keeps its name and mode,
// and have archive set, as every file does that was changed: one whose
// archive a backup program had cleared is taken by the next incremental
// backup ("xcopy /m"). FILES.ORG is the old list under a second name, the
// same file, unchanged: it keeps the attributes it had, archive too, since
// what the last backup took of it is still what it holds.
TEST(Windows, AReplacedFileKeepsItsSpellingAndAttributesAndIsMarkedChanged) {
  const DWORD read_only = FILE_ATTRIBUTE_READONLY, hidden = FILE_ATTRIBUTE_HIDDEN,
              system = FILE_ATTRIBUTE_SYSTEM, archive = FILE_ATTRIBUTE_ARCHIVE;
  struct Case {
    std::string list_name;
    DWORD list, log;
  } cases[] = {
      {"FILES.BBS", read_only, 0},
      {"Files.Bbs", read_only | hidden | system | archive, system | archive},
      {"files.bbs", hidden, read_only},
      {"FILES.BBS", archive, read_only | hidden},
      {"FILES.BBS", hidden | system, hidden | system},
      {"FILES.BBS", read_only | hidden | system, archive},
  };
  for (const Case& c : cases) {
    SharedBbs bbs;
    std::string label = c.list_name + " " + std::to_string(c.list) + " " + std::to_string(c.log);
    ASSERT_TRUE(DeleteFileA(bbs.path("UP/FILES.BBS").c_str()));
    write_ansi(bbs.path("UP/" + c.list_name), up_list);
    SetFileAttributesA(bbs.path("UP/" + c.list_name).c_str(),
                       c.list == 0 ? FILE_ATTRIBUTE_NORMAL : c.list);
    SetFileAttributesA(bbs.path("UL.LOG").c_str(), c.log == 0 ? FILE_ATTRIBUTE_NORMAL : c.log);
    // As the host has them. Wine reports archive on every file (it keeps
    // read-only, hidden and system only), so there the cases without
    // archive show that the others are kept and archive is there, not that
    // twk set it again: only Windows shows that.
    DWORD list_had = kept_attributes_of(bbs.path("UP/" + c.list_name));
    DWORD log_had = kept_attributes_of(bbs.path("UL.LOG"));
    ASSERT_EQ(c.list & ~archive, list_had & ~archive) << label;
    ASSERT_EQ(c.log & ~archive, log_had & ~archive) << label;
    Outcome run = run_twk(bbs, {"UL.LOG"});
    EXPECT_EQ(banner + success(2, 2), run.output) << label;
    EXPECT_EQ(c.list_name, spelled(bbs.path("UP"), "*.BBS")) << label;
    EXPECT_EQ(c.list | archive, kept_attributes_of(bbs.path("UP/" + c.list_name))) << label;
    EXPECT_EQ(c.log | archive, kept_attributes_of(bbs.path("UL.LOG"))) << label;
    EXPECT_EQ(list_had, kept_attributes_of(bbs.path("UP/FILES.ORG"))) << label;
    EXPECT_EQ(up_list + annotation("Jane", "d"), bbs.read("UP/" + c.list_name)) << label;
    EXPECT_EQ(up_list, bbs.read("UP/FILES.ORG")) << label;
    EXPECT_EQ('*', bbs.read("UL.LOG")[0]) << label;
    // A second night, after a backup cleared archive again, replaces the
    // read-only backup of the first.
    SetFileAttributesA(bbs.path("UP/" + c.list_name).c_str(),
                       c.list == 0 ? FILE_ATTRIBUTE_NORMAL : c.list);
    bbs.write("UL.LOG", "Jane UL " + bbs.dos("UP") + "\\GAME.ZIP 1, e t\r\n");
    EXPECT_EQ(0, run_twk(bbs, {"UL.LOG"}).status) << label;
    EXPECT_EQ(up_list + annotation("Jane", "d"), bbs.read("UP/FILES.ORG")) << label;
    EXPECT_EQ(c.list | archive, kept_attributes_of(bbs.path("UP/" + c.list_name))) << label;
    EXPECT_EQ(list_had, kept_attributes_of(bbs.path("UP/FILES.ORG"))) << label;
    for (const std::string& name :
         {"UP/" + c.list_name, std::string("UP/FILES.ORG"), std::string("UL.LOG")})
      SetFileAttributesA(bbs.path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

namespace {

// Files named through the wide calls, past the ANSI calls' length.
void write_wide(const std::wstring& path, const std::string& bytes) {
  write_handle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
               bytes);
}

std::string read_wide(const std::wstring& path) {
  return read_handle(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

// A log and an area far below the 260 characters of the old limit, named
// in full on the command line and in the log.
TEST(Windows, PathsOfAnyLength) {
  Scratch s;
  std::string deep = s.path("");
  for (int level = 0; level < 12; ++level) deep += "\\a-directory-of-thirty-characters";
  std::wstring wide = L"\\\\?\\" + std::wstring(deep.begin(), deep.end());
  std::wstring at = L"\\\\?\\" + std::wstring(s.root.begin(), s.root.end());
  for (std::size_t part = at.size(); part != std::wstring::npos; part = wide.find(L'\\', part + 1))
    CreateDirectoryW(wide.substr(0, part).c_str(), nullptr);
  CreateDirectoryW(wide.c_str(), nullptr);
  ASSERT_GT(deep.size(), 300u);
  write_wide(wide + L"\\FILES.BBS", up_list);
  write_wide(wide + L"\\UL.LOG", "Jane UL " + deep + "\\GAME.ZIP 1, d t\r\n");
  Outcome run = run_twk(s, {deep + "\\UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ(up_list + annotation("Jane", "d"), read_wide(wide + L"\\FILES.BBS"));
  EXPECT_EQ(up_list, read_wide(wide + L"\\FILES.ORG"));
  EXPECT_EQ("*Jane UL " + deep + "\\GAME.ZIP 1, d t\r\n", read_wide(wide + L"\\UL.LOG"));
  EXPECT_EQ("<missing>", read_wide(wide + L"\\UL.TMP"));
}

namespace {

// Runs twk on UL.LOG in the scratch root with standard output and standard
// error both appended to one file, as "twk UL.LOG >> TWK.LOG 2>&1" in a
// batch file has them: what the file holds afterwards.
Outcome run_twk_into_one_file(const Scratch& scratch, const std::string& file) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE both = CreateFileA(scratch.path(file).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, 0, nullptr);
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  PROCESS_INFORMATION twk = start_process("\"" + twk_binary() + "\" UL.LOG", nothing, both, both,
                                          scratch.root.c_str());
  CloseHandle(both);
  CloseHandle(nothing);
  return Outcome{exit_status_of(twk), scratch.read(file)};
}

// The system's words for code as FormatMessageA gives them in the ANSI code
// page, without the closing period and line break.
std::string system_words(DWORD code) {
  char words[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, words, sizeof words, nullptr);
  std::string text(words, length);
  while (!text.empty() && std::string("\r\n .").find(text.back()) != std::string::npos)
    text.pop_back();
  EXPECT_FALSE(text.empty()) << code;
  return text;
}

}  // namespace

// A reason line in one file with the messages stands right where it is
// told: after the line of the message it explains, before the closing
// line. A code of the system's is in the system's own words, as the system
// gives them in this language (Wine's differ from Windows'), not the C
// runtime's guess at an errno of that number ("Broken pipe (32)", "Unknown
// error (183)"); an errno of the C runtime is in its words.
TEST(Windows, ReasonLinesInTheSystemsWordsStandWhereTheyAreToldInOneFile) {
  const std::string previous = "An earlier night's run\r\n";
  struct Case {
    const char* name;
    std::string held_mode, held_file;  // another program holds this file, "" for none
    std::string extra_log;             // appended to SharedBbs's log; @ is the root
    int status;
    std::string written;  // after the earlier line and the banner, "\n" for CR LF; @ as above
  } cases[] = {
      {"a missing list, an errno", "", "", "Jane UL @\\NONE\\A.ZIP 1, d t\r\n", 10,
       "@\\NONE\\Files.Bbs not found or access denied!\n\a\n"
       "twk: @\\NONE\\FILES.BBS: No such file or directory\n"
       "twk: \\\\?\\@\\UL.LOG: line 3 is the one line that uploads into \"@\\NONE\"; if that area "
       "was removed, set it aside: powershell -NoProfile -Command \"$p='\\\\?\\@\\UL.LOG'; "
       "$e=[Text.Encoding]::GetEncoding(28591); $l=[IO.File]::ReadAllText($p,$e) -split "
       "'(?<=\\n)'; $l[2]='*'+$l[2]; [IO.File]::WriteAllText($p,-join $l,$e)\"\n"
       "0 changes made. Please correct error and rerun.\nTWK(10) - abnormal termination."},
      {"a list held by another program, a sharing violation", "read", "UP/FILES.BBS", "", 1,
       "Error saving updated @\\UP\\FILES.BBS\n"
       "twk: @\\UP\\FILES.BBS: held by another program\n"
       "   2 new log entries found.\n   1 updates completed.\nTWK(1) - Non-fatal error\n"},
      {"a backup held by another program, a name taken", "read", "UP/FILES.ORG", "", 2,
       "Error saving @\\UP\\FILES.ORG\nError saving updated @\\UP\\FILES.BBS\n"
       "twk: @\\UP\\FILES.ORG: " +
           system_words(ERROR_ALREADY_EXISTS) +
           "\n"
           "   2 new log entries found.\n   2 updates completed.\nTWK(1) - Non-fatal error\n"},
  };
  for (const Case& c : cases) {
    SharedBbs bbs;
    if (!c.held_file.empty() && !bbs.exists(c.held_file)) bbs.write(c.held_file, "older\r\n");
    bbs.write("UL.LOG", bbs.log + bbs.with_root(c.extra_log));
    bbs.write("TWK.LOG", previous);
    Outcome run;
    if (c.held_file.empty()) {
      run = run_twk_into_one_file(bbs, "TWK.LOG");
    } else {
      Holder other(c.held_mode, bbs.path(c.held_file));
      ASSERT_TRUE(other.held) << c.name;
      run = run_twk_into_one_file(bbs, "TWK.LOG");
    }
    EXPECT_EQ(c.status, run.status) << c.name;
    std::string written = banner + bbs.with_root(c.written);
    std::string crlf;
    for (char byte : written) crlf += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    EXPECT_EQ(previous + crlf, run.output) << c.name;
  }
}

// A drive mapped to a "\\?\" path, which the system takes as it is, with
// "/", ".", ".." and doubled backslashes in the map or in the log's path:
// twk names the files as GetFullPathName would have, and ".." goes no
// higher than the drive's root.
TEST(Windows, AMapInTheVerbatimFormWithSlashesAndDotsFindsItsFiles) {
  const std::string up = "GAME.ZIP x\r\n";
  struct Case {
    const char* name;
    std::string map;       // @ stands for the scratch root without its "C:\"
    std::string log_path;  // the log's name on the command line
    std::string in_log;    // the upload's path in the log
  } cases[] = {
      {"slashes in the log", "\\\\?\\C:\\@\\drive_c", "UL.LOG", "C:/MAX/FILE/UP/GAME.ZIP"},
      {"dot-dot in the log", "\\\\?\\C:\\@\\drive_c", "UL.LOG",
       "C:\\MAX\\OTHER\\..\\FILE\\UP\\GAME.ZIP"},
      {"dots and doubled backslashes", "\\\\?\\C:\\@\\drive_c", "UL.LOG",
       "C:\\MAX\\.\\FILE\\\\UP\\.\\GAME.ZIP"},
      {"slashes and dot-dot in the map", "\\\\?\\C:/@/drive_e/../drive_c/", "UL.LOG",
       "C:\\MAX\\FILE/UP/../UP\\GAME.ZIP"},
      {"dot-dot above the drive's root stays there", "\\\\?\\C:\\..\\..\\@\\drive_c", "UL.LOG",
       "C:\\MAX\\FILE\\UP\\GAME.ZIP"},
      {"the log's own path", "\\\\?\\C:\\@\\drive_c", "C:/MAX/OTHER/../UL.LOG",
       "C:\\MAX\\FILE\\..\\FILE\\UP\\GAME.ZIP"},
  };
  for (const Case& c : cases) {
    Scratch s;
    ASSERT_EQ("C:\\", s.root.substr(0, 3));
    s.write("drive_c/MAX/FILE/UP/FILES.BBS", up);
    s.write("drive_e/FILES.BBS", up);
    std::string log_file = c.log_path == "UL.LOG" ? "UL.LOG" : "drive_c/MAX/UL.LOG";
    std::string log = "Jane UL " + c.in_log + " 1, d t\r\n";
    s.write(log_file, log);
    std::string map = c.map;
    map.replace(map.find('@'), 1, s.root.substr(3));
    Outcome run = run_twk(s, {"-DC=" + map, c.log_path});
    EXPECT_EQ(banner + success(1, 1), run.output) << c.name;
    EXPECT_EQ(up + annotation("Jane", "d"), s.read("drive_c/MAX/FILE/UP/FILES.BBS")) << c.name;
    EXPECT_EQ(up, s.read("drive_c/MAX/FILE/UP/FILES.ORG")) << c.name;
    EXPECT_EQ("*" + log, s.read(log_file)) << c.name;
    EXPECT_EQ(up, s.read("drive_e/FILES.BBS")) << c.name;
  }
}

namespace {

// Files named by their wide names, as the system holds them, whatever the
// code pages make of them.
std::wstring wide(const std::string& utf8) {
  std::wstring text(utf8.size(), L'\0');
  text.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                          static_cast<int>(text.size()))));
  return text;
}

std::string utf8(const std::wstring& text) {
  std::string bytes(text.size() * 4, '\0');
  bytes.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                          static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

// twk run on command_line (UTF-8, each argument quoted as needed) in the
// scratch root, through the wide command line, with standard output and
// error in one file.
Outcome run_twk_wide(const Scratch& scratch, const std::string& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::string file = scratch.path("TWK.OUT");
  HANDLE both = CreateFileA(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = both;
  start.hStdError = both;
  PROCESS_INFORMATION twk{};
  std::wstring line = wide("\"" + twk_binary() + "\" " + arguments);
  const std::wstring directory = wide(scratch.root);
  bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                directory.c_str(), &start, &twk);
  CloseHandle(both);
  if (!started) throw std::runtime_error("cannot start twk");
  int status = exit_status_of(twk);
  std::string output = scratch.read("TWK.OUT");
  std::string text;
  for (std::size_t at = 0; at < output.size(); ++at)
    if (output.compare(at, 2, "\r\n") != 0) text += output[at];
  DeleteFileA(file.c_str());
  return Outcome{status, text};
}

}  // namespace

// A DOS or OS/2 BBS makes its names in its OEM code page: an area "UP" +
// 0x84 is "UPä" in code page 437, the system's OEM one here, and "UPД" in
// 866 (-P866); a BBS that made it through Windows' ANSI calls made "UP„",
// 0x84 in code page 1252, which is found where the OEM one finds nothing.
// The list and the log keep their bytes; a message shows the area as the
// BBS writes it, which is how a console in the OEM code page shows "UPä",
// and so does the reason line of an area found under no code page.
TEST(Windows, TheBbsNamesAreReadInItsCodePage) {
  if (GetOEMCP() != 437 || GetACP() != 1252) GTEST_SKIP() << "the code pages are not 437 and 1252";
  const std::string file = "G\x84ME.ZIP";
  const std::string listed = file + " A game\r\n";
  struct Case {
    const char* name;
    std::string on_disk;  // the area's directory in UTF-8
    std::string switches;
    bool found;
  } cases[] = {
      {"the OEM code page", "UP\xC3\xA4", "", true},
      {"the ANSI code page where the OEM one finds nothing", "UP\xE2\x80\x9E", "", true},
      {"the code page of -P866", "UP\xD0\x94", "-P866 ", true},
      {"the ANSI code page under -P866", "UP\xE2\x80\x9E", "-P866 ", true},
      {"866's name without -P866", "UP\xD0\x94", "", false},
  };
  for (const Case& c : cases) {
    Scratch s;
    const std::wstring area = wide(s.root + "\\" + c.on_disk);
    ASSERT_TRUE(CreateDirectoryW(area.c_str(), nullptr)) << c.name;
    write_wide(area + L"\\FILES.BBS", listed);
    const std::string log = "J\x94rg UL " + s.path("UP\x84") + "\\" + file + " 1, d t\r\n";
    s.write("UL.LOG", log);
    Outcome run = run_twk_wide(s, c.switches + "UL.LOG");
    if (c.found) {
      EXPECT_EQ(banner + success(1, 1), run.output) << c.name;
      EXPECT_EQ(listed + annotation("J\x94rg", "d"), read_wide(area + L"\\FILES.BBS")) << c.name;
      EXPECT_EQ(listed, read_wide(area + L"\\FILES.ORG")) << c.name;
      EXPECT_EQ("*" + log, s.read("UL.LOG")) << c.name;
    } else {
      EXPECT_EQ(10, run.status) << c.name;
      EXPECT_EQ(0u, run.output.find(banner + s.path("UP\x84") +
                                    "\\Files.Bbs not found or access denied!\n\a\ntwk: " +
                                    s.path("UP\x84") + "\\FILES.BBS: No such file"))
          << c.name << ": " << run.output;
      EXPECT_EQ(log, s.read("UL.LOG")) << c.name;
    }
  }
}

// A log in a directory that no code page of the BBS's can spell ("Ελληνικά"),
// named on the command line: the argument comes through the wide command
// line, and the log is read, marked and replaced there; a missing one is
// named as the sysop typed it, in UTF-8, as no code page of the console's
// spells it.
TEST(Windows, ALogInADirectoryThatNoCodePageOfTheBbsSpells) {
  const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
  Bbs bbs;
  const std::wstring directory = wide(bbs.root + "\\" + greek);
  if (!CreateDirectoryW(directory.c_str(), nullptr))
    GTEST_SKIP() << "Wine makes no such name here: its locale's character set is not UTF-8";
  const std::string log = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t");
  write_wide(directory + L"\\UL.LOG", log);
  const std::string log_path = bbs.root + "\\" + greek + "\\UL.LOG";
  Outcome run = run_twk_wide(bbs, "\"" + log_path + "\"");
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("*" + log, read_wide(directory + L"\\UL.LOG"));
  EXPECT_EQ("<missing>", read_wide(directory + L"\\UL.TMP"));
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "d") + "OTHER.ZIP  Other\r\n",
            bbs.read("UP/FILES.BBS"));
  const std::string missing = bbs.root + "\\" + greek + "\\NONE.LOG";
  run = run_twk_wide(bbs, "\"" + missing + "\"");
  EXPECT_EQ(3, run.status);
  EXPECT_EQ(
      banner + "Error opening: " + missing + "\n\a\ntwk: " + missing +
          ": No such file or directory\nLocked or missing file.\nTWK(3) - abnormal termination.",
      run.output);
}

// An area that the BBS reaches by the 8.3 name of a directory whose long
// name is Greek: the list is found, and the new list and its backup are
// made beside it, under the long name the system gives the open list.
// Wine gives 8.3 names only where its locale's character set spells the
// long one; without them the test has nothing to show.
TEST(Windows, AnAreaReachedByTheShortNameOfAGreekDirectory) {
  const std::string greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
  Scratch s;
  const std::wstring area = wide(s.root + "\\" + greek);
  if (!CreateDirectoryW(area.c_str(), nullptr)) GTEST_SKIP() << "Wine makes no such name here";
  wchar_t short_name[MAX_PATH];
  DWORD size = GetShortPathNameW(area.c_str(), short_name, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) GTEST_SKIP() << "no 8.3 name for the area";
  const std::string short_path = utf8(std::wstring(short_name, size));
  ASSERT_EQ(std::string::npos, short_path.find_first_of("\x80\xFF")) << short_path;
  write_wide(area + L"\\FILES.BBS", "GAME.ZIP x\r\n");
  const std::string log = "Jane UL " + short_path + "\\GAME.ZIP 1, d t\r\n";
  s.write("UL.LOG", log);
  Outcome run = run_twk_wide(s, "UL.LOG");
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "d"), read_wide(area + L"\\FILES.BBS"));
  EXPECT_EQ("GAME.ZIP x\r\n", read_wide(area + L"\\FILES.ORG"));
  EXPECT_EQ("*" + log, s.read("UL.LOG"));
}
