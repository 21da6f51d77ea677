// What only Windows shows: real share modes, held by another process, and
// names with bytes of the BBS's code page.
#include <gtest/gtest.h>
#include <windows.h>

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

TEST(Windows, FilesHeldByAnotherProgramStopTheRunBeforeAnyChange) {
  struct Case {
    std::string mode, file;
    int status;
    std::string printed;  // after the banner; @ stands for the scratch root
  } cases[] = {
      // Open for writing passes the pre-check, then the real open fails;
      // GAMES, opened first, is not annotated either.
      {"write", "UP/FILES.BBS", 1,
       "@\\UP\\FILES.BBS not found." + fatal("Missing or locked file.", 1)},
      {"deny-read", "UP/FILES.BBS", 10,
       "@\\UP\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"write", "UL.LOG", 3, "Error opening: UL.LOG\n" + fatal("Locked or missing file.", 3)},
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

TEST(Windows, ALogNamedLikeItsTemporaryIsStatus5) {
  SharedBbs bbs;
  bbs.write("UL.TMP", bbs.log);
  Outcome run = run_twk(bbs, {"ul.tmp"});
  EXPECT_EQ(5, run.status);
  EXPECT_EQ(banner + "Could not create: ul.TMP" + fatal("Locked file or invalid path", 5),
            run.output);
  EXPECT_EQ(bbs.log, bbs.read("UL.TMP"));
}

TEST(Windows, ALockedBackupIsTwoNonFatalErrors) {
  SharedBbs bbs;
  bbs.write("UP/FILES.ORG", "older\r\n");
  Outcome run;
  {
    Holder other("open", bbs.path("UP/FILES.ORG"));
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

// Files named through the ANSI calls, as twk names them.
void write_ansi(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
  DWORD put;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

std::string read_ansi(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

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

}  // namespace
