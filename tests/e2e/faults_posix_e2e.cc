// Nothing lost: twk killed at every file-changing system call, I/O errors
// injected at every point, a real full disk, and a BBS that appends while
// twk runs. The faults are real: strace injects them into the running twk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::string log_path = "MAX/UL.LOG";
const std::vector<std::string> lists = {"UP/files.bbs", "GAMES/FILES.BBS", "MISC/FILES.BBS"};

// A typical BBS: three upload directories, a history of handled lines long
// enough to go to the disk straight from the reader's buffer, and five
// uploads.
void lay_out(const Scratch& s) {
  std::string history;
  while (history.size() < 70 * 1024) history += "*Old UL UP\\OLD.ZIP 1, 01-01-94 t\r\n";
  s.write(log_path, history +
                        "Jane Doe UL UP\\GAME.ZIP (51234b), Dec-22-26 12:13:05\r\n"
                        "John Roe UL GAMES\\DOOM.ZIP 512, 01-02-94 10:15\r\n"
                        "Ann UL up/NOTES.TXT (880b), Dec-22-26 13:40:12\r\n"
                        "Bob UL MISC\\GONE.ZIP 1, 01-03-94 t\r\n"
                        "Eve UL MISC\\README.TXT 1, 01-04-94 t\r\n");
  s.write("UP/files.bbs", "OLD.ZIP old\r\nGAME.ZIP game\r\nNOTES.TXT notes\r\n");
  s.write("GAMES/FILES.BBS", "DOOM.ZIP doom\nQUAKE.ZIP quake\n");
  s.write("MISC/FILES.BBS", "README.TXT read me\r\n");
  s.write("MISC/FILES.ORG", "README.TXT\r\n");  // an earlier run's backup
  // Rights of the BBS's own, which every replacement keeps.
  chmod(s.path("UP/files.bbs").c_str(), 0640);
  chmod(s.path("GAMES/FILES.BBS").c_str(), 0604);
  chmod(s.path(log_path).c_str(), 0660);
  (void)chown(s.path("GAMES/FILES.BBS").c_str(), getuid(), 4242);
  (void)run_command({"setfacl", "-m", "u:nobody:rw", "MISC/FILES.BBS"}, s.root);
}

const Files& old_files() {
  static Files files = [] {
    Scratch s;
    lay_out(s);
    return snapshot(s);
  }();
  return files;
}

// One uninterrupted run's tree, and its files' rights.
struct Finished {
  Files files;
  std::map<std::string, std::string> rights;
};

const Finished& finished() {
  static Finished tree = [] {
    Scratch s;
    lay_out(s);
    EXPECT_EQ(0, run_twk(s, {log_path}).status);
    return Finished{snapshot(s), rights_of(s)};
  }();
  return tree;
}

const Files& new_files() { return finished().files; }

bool is_temporary(const std::string& path) {
  std::string base = fs::path(path).filename().string();
  return base == "FILES.TMP" || base == "files.tmp" || base == "UL.TMP" || base == "UL.LOG.JNL" ||
         base == "UL.LOG.JNL.TMP" || base == "UL.LOG.twk-old";
}

bool is_journal(const std::string& path) { return fs::path(path).filename() == "UL.LOG.JNL"; }

bool is_backup(const std::string& path) {
  std::string base = fs::path(path).filename().string();
  return base == "FILES.ORG" || base == "files.org";
}

std::string list_of(const std::string& backup) {
  std::string directory = fs::path(backup).parent_path().string();
  for (const std::string& list : lists)
    if (fs::path(list).parent_path().string() == directory) return list;
  return "";
}

// Whether log is the old log with some or all of its new lines marked, as
// one uninterrupted run marks them: a list that could not be put in place
// holds its uploads back.
bool is_marked_in_part(const std::string& log) {
  std::vector<std::string> now = lines_of(log), before = lines_of(old_files().at(log_path)),
                           after = lines_of(new_files().at(log_path));
  if (now.size() != after.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != after[i] && now[i] != before[i]) return false;
  return true;
}

// After any end, killed or not: every list and the log are either the old
// or the complete new file, a backup is the old list or the earlier
// backup, and no other file is there but temporaries; complete ones unless
// partial is allowed.
void expect_whole_files(const Files& now, bool partial_temporaries, const std::string& when) {
  for (const auto& [path, bytes] : now) {
    if (is_temporary(path)) {
      if (partial_temporaries || path == "MAX/UL.LOG.JNL") continue;
      // The old log's second name through its rename.
      if (path == log_path + ".twk-old") {
        EXPECT_EQ(old_files().at(log_path), bytes) << path << " " << when;
        continue;
      }
      std::string replaces = path == "MAX/UL.TMP"
                                 ? log_path
                                 : list_of(fs::path(path).parent_path().string() + "/FILES.ORG");
      EXPECT_EQ(new_files().at(replaces), bytes) << path << " " << when;
    } else if (is_backup(path)) {
      bool earlier = old_files().count(path) && bytes == old_files().at(path);
      EXPECT_TRUE(earlier || bytes == old_files().at(list_of(path))) << path << " " << when;
    } else if (path == log_path) {
      EXPECT_TRUE(is_marked_in_part(bytes)) << "the log is not the old one, marked " << when;
    } else {
      ASSERT_TRUE(old_files().count(path)) << "stray " << path << " " << when;
      bool old_or_new = bytes == old_files().at(path) || bytes == new_files().at(path);
      EXPECT_TRUE(old_or_new) << path << " is neither old nor new " << when;
    }
  }
  // An earlier backup is removed before the new one is made.
  for (const auto& [path, bytes] : old_files())
    if (!is_backup(path)) {
      EXPECT_TRUE(now.count(path)) << path << " is missing " << when;
    }
}

// One more run finishes what any interrupted or failed run began: it
// succeeds and leaves every list, every backup and the log byte for byte as
// one uninterrupted run leaves them, with no temporary file beside them.
void expect_rerun_finishes(const Scratch& s, const std::string& when) {
  Outcome rerun = run_twk(s, {log_path});
  ASSERT_EQ(0, rerun.status) << rerun.output << when;
  Files now = snapshot(s);
  for (const auto& [path, bytes] : now) {
    if (is_temporary(path)) {
      ADD_FAILURE() << path << " is left" << when;
    } else {
      ASSERT_TRUE(new_files().count(path)) << "stray " << path << when;
      EXPECT_EQ(new_files().at(path), bytes) << path << when;
    }
  }
  for (const auto& [path, bytes] : new_files())
    EXPECT_TRUE(now.count(path)) << path << " is missing" << when;
  EXPECT_EQ(finished().rights, rights_of(s)) << "rights differ" << when;
}

std::vector<std::string> under_strace(const std::vector<std::string>& options) {
  return traced_twk(options, {log_path});
}

// What each call of a typical run acts on, as a path below the scratch
// root, read from "strace -y"; "" where it is not twk's own (the loader's
// libraries, say). path_at picks the path out of one traced line.
std::vector<std::string> paths_of(const std::string& call,
                                  std::string (*path_at)(const std::string& line)) {
  Scratch s;
  lay_out(s);
  std::string trace = s.path("trace");
  run_command({"env", no_leak_check, "strace", "-qq", "-y", "-o", trace, "-e", "trace=" + call,
               TWK_BINARY, log_path},
              s.root);
  std::vector<std::string> paths;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(call + "(", 0) != 0) continue;
    std::string path = path_at(line);
    if (!path.empty() && path[0] != '/') path = s.root + "/" + path;
    bool ours = path.rfind(s.root + "/", 0) == 0;
    paths.push_back(ours ? path.substr(s.root.size() + 1) : "");
  }
  return paths;
}

// close(3</path>): the file that the descriptor names.
std::string descriptor_path(const std::string& line) {
  std::size_t from = line.find('<'), to = line.find('>');
  return from == std::string::npos ? "" : line.substr(from + 1, to - from - 1);
}

// openat(AT_FDCWD</cwd>, "path", ...): the name it opens.
std::string quoted_path(const std::string& line) {
  std::size_t from = line.find('"'), to = line.find('"', from + 1);
  return from == std::string::npos ? "" : line.substr(from + 1, to - from - 1);
}

// How often a typical run makes the system call.
int calls_of(const std::string& call) {
  return static_cast<int>(paths_of(call, [](const std::string&) { return std::string(); }).size());
}

std::vector<std::string> closed_files() { return paths_of("close", descriptor_path); }
std::vector<std::string> opened_files() { return paths_of("openat", quoted_path); }

const std::vector<std::string> file_changing = {"openat",    "write",  "writev", "fsync",
                                                "close",     "unlink", "link",   "rename",
                                                "renameat2", "fchmod", "fchown"};

TEST(Faults, KilledAtEveryFileChangingCall) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const std::string& call : file_changing) {
    int calls = calls_of(call);
    for (int n = 1; n <= calls; ++n) {
      std::string when = "killed at " + call + " #" + std::to_string(n);
      Scratch s;
      lay_out(s);
      Outcome killed = run_command(
          under_strace({"-e", "trace=" + call, "-e",
                        "inject=" + call + ":signal=KILL:when=" + std::to_string(n)}),
          s.root);
      EXPECT_EQ(128 + 9, killed.status) << when;
      expect_whole_files(snapshot(s), true, when);
      expect_rerun_finishes(s, when);
    }
  }
}

struct Injection {
  std::string call, error;
};

TEST(Faults, IOErrorsAtEveryPoint) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  Injection injections[] = {
      {"write", "ENOSPC"}, {"write", "EIO"},     {"writev", "ENOSPC"}, {"writev", "EIO"},
      {"fsync", "EIO"},    {"fsync", "ENOSPC"},  {"close", "EIO"},     {"rename", "EIO"},
      {"link", "EIO"},     {"openat", "ENOSPC"}, {"unlink", "EBUSY"},
  };
  for (const Injection& injection : injections) {
    int calls = calls_of(injection.call);
    ASSERT_GT(calls, 0) << injection.call;
    for (int n = 1; n <= calls; ++n) {
      std::string when = injection.error + " at " + injection.call + " #" + std::to_string(n);
      Scratch s;
      lay_out(s);
      Outcome run = run_command(under_strace({"-e", "trace=" + injection.call, "-e",
                                              "inject=" + injection.call + ":error=" +
                                                  injection.error + ":when=" + std::to_string(n)}),
                                s.root);
      Files now = snapshot(s);
      expect_whole_files(now, false, when);
      if (run.status == 4) {
        EXPECT_NE(std::string::npos, run.output.find("Error writing: ")) << when;
        EXPECT_NE(std::string::npos, run.output.find("\nDisk full or write error.\n"
                                                     "TWK(4) - abnormal termination."))
            << when;
        // The journal stays where lists were put in place already.
        for (const auto& [path, bytes] : now)
          EXPECT_FALSE(is_temporary(path) && path != "MAX/UL.LOG.JNL") << path << when;
      }
      if (run.status == 0) {
        // A journal that could not be removed names a log that is gone, and
        // a second name of the old log is the old log: the next run removes
        // them.
        if (injection.call == "unlink") {
          now.erase("MAX/UL.LOG.JNL");
          now.erase("MAX/UL.LOG.twk-old");
        }
        EXPECT_EQ(new_files(), now) << when;
      }
      expect_rerun_finishes(s, when);
    }
  }
}

TEST(Faults, ExhaustionIsSaidAsExhaustion) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // Out of memory or descriptors in any open of twk's own, a directory
  // listing's included: status 9, and a rerun finishes the work.
  std::vector<std::string> opened = opened_files();
  for (const char* error : {"ENOMEM", "EMFILE", "ENFILE"}) {
    for (std::size_t n = 1; n <= opened.size(); ++n) {
      if (opened[n - 1].empty()) continue;
      std::string when = std::string(error) + " at openat #" + std::to_string(n) + " of " +
                         opened[n - 1];
      Scratch s;
      lay_out(s);
      Outcome run = run_command(under_strace({"-e", "trace=openat", "-e",
                                              "inject=openat:error=" + std::string(error) +
                                                  ":when=" + std::to_string(n)}),
                                s.root);
      EXPECT_EQ(9, run.status) << when;
      EXPECT_EQ(banner + fatal("Not enough memory to run...", 9), run.output) << when;
      Files now = snapshot(s);
      expect_whole_files(now, false, when);
      bool replaced = now.count("UP/files.org") || now.count("GAMES/FILES.ORG") ||
                      now.count("MISC/FILES.ORG");
      if (!replaced) {
        EXPECT_EQ(old_files(), now) << when;
      }
      expect_rerun_finishes(s, when);
    }
  }
}

// Enough areas that their lists are flushed on several threads at once.
void lay_out_areas(const Scratch& s, int areas) {
  std::string log;
  for (int n = 0; n < areas; ++n) {
    std::string area = "AREA" + std::to_string(n);
    s.write(area + "/FILES.BBS", "F" + std::to_string(n) + ".ZIP a file\r\n");
    log += "Caller UL " + area + "\\F" + std::to_string(n) + ".ZIP 1, 01-01-94 t\r\n";
  }
  s.write(log_path, log);
}

TEST(Faults, AFlushThatFailsOnAnyThreadEndsTheRunAsOne) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const int areas = 40;
  Scratch fresh;
  lay_out_areas(fresh, areas);
  const Files before = snapshot(fresh);
  ASSERT_EQ(0, run_twk(fresh, {log_path}).status);
  const Files after = snapshot(fresh);
  struct Case {
    std::string call, error;
    std::vector<std::string> paths;  // below the scratch root; the fault hits these alone
    std::string said;                // in what the run prints
    bool replaced;                   // whether the lists are in place, the log not yet marked
  };
  std::vector<std::string> every_temporary, every_area;
  for (int n = 0; n < areas; ++n) {
    every_temporary.push_back("AREA" + std::to_string(n) + "/FILES.TMP");
    every_area.push_back("AREA" + std::to_string(n));
  }
  const Case cases[] = {
      {"fsync", "EIO", {"AREA17/FILES.TMP"}, "Error writing: AREA17\\FILES.TMP\n", false},
      {"fsync", "ENOSPC", every_temporary, "Error writing: AREA", false},
      {"fsync", "EIO", {"AREA23"}, "Error writing: AREA23\\FILES.BBS\n", true},
      {"fsync", "EIO", every_area, "Error writing: AREA", true},
  };
  for (const Case& c : cases) {
    std::string when = c.error + " at " + c.call + " of " + c.paths.front() + " and " +
                       std::to_string(c.paths.size() - 1) + " more";
    Scratch s;
    lay_out_areas(s, areas);
    std::vector<std::string> options = {
        "--seccomp-bpf",   "-f", "-e",
        "trace=" + c.call, "-e", "inject=" + c.call + ":error=" + c.error};
    // A descriptor is matched by its file's whole path; a name opened, as twk spells it.
    for (const std::string& path : c.paths) {
      options.push_back("-P" + s.path(path));
      options.push_back("-P" + path);
    }
    Outcome run = run_command(traced_twk(options, {log_path}), s.root);
    EXPECT_EQ(4, run.status) << when << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.said)) << when << "\n" << run.output;
    Files now = snapshot(s);
    now.erase("MAX/UL.LOG.JNL");
    EXPECT_EQ(before.at(log_path), now.at(log_path)) << when;
    if (c.replaced) {
      for (const auto& [path, bytes] : after) {
        if (path == log_path) continue;
        EXPECT_EQ(bytes, now.at(path)) << path << " " << when;
      }
    } else {
      EXPECT_EQ(before, now) << when;
    }
    // Whatever it left, the next run finishes as one uninterrupted run.
    EXPECT_EQ(0, run_twk(s, {log_path}).status) << when;
    EXPECT_EQ(after, snapshot(s)) << when;
  }
}

TEST(Faults, WithoutHardLinksTheListIsSwappedInOrMovedAside) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* name;
    std::vector<std::string> faults;
  } cases[] = {
      // fs.protected_hardlinks, or a file system without hard links.
      {"swapped in", {"-e", "trace=link", "-e", "inject=link:error=EPERM"}},
      // FAT: neither hard links nor an atomic exchange.
      {"moved aside",
       {"-e", "trace=link,renameat2", "-e", "inject=link:error=EPERM", "-e",
        "inject=renameat2:error=EINVAL"}},
  };
  for (const Case& c : cases) {
    Scratch s;
    lay_out(s);
    Outcome run = run_command(under_strace(c.faults), s.root);
    EXPECT_EQ(banner + success(5, 4), run.output) << c.name;
    EXPECT_EQ(new_files(), snapshot(s)) << c.name;
  }
}

TEST(Faults, WhereHardLinksAreRefusedTheListIsNeverMissing) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const std::string& call : {std::string("renameat2"), std::string("rename")}) {
    for (int n = 1;; ++n) {
      std::string when = "link refused, killed at " + call + " #" + std::to_string(n);
      Scratch s;
      lay_out(s);
      Outcome run = run_command(
          under_strace({"-e", "trace=link," + call, "-e", "inject=link:error=EPERM", "-e",
                        "inject=" + call + ":signal=KILL:when=" + std::to_string(n)}),
          s.root);
      if (run.status == 0) break;  // fewer calls than n: every point was tried
      EXPECT_EQ(128 + 9, run.status) << when;
      expect_whole_files(snapshot(s), true, when);
      expect_rerun_finishes(s, when);
    }
  }
}

TEST(Faults, RenameFailuresAreHealedByTheNextRun) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // The second rename, after the journal's, puts MISC's list in place:
  // refused, one non-fatal error, the annotated list kept, and MISC's
  // uploads left unmarked.
  Scratch s;
  lay_out(s);
  Outcome run = run_command(
      under_strace({"-e", "trace=rename", "-e", "inject=rename:error=EACCES:when=2"}), s.root);
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(banner + "Error saving updated MISC\\FILES.BBS\n" +
                "   5 new log entries found.\n   4 updates completed.\n"
                "TWK(1) - Non-fatal error\n",
            run.output);
  EXPECT_EQ("twk: MISC/FILES.BBS: Permission denied\n", run.errors);
  EXPECT_EQ(old_files().at("MISC/FILES.BBS"), s.read("MISC/FILES.BBS"));
  EXPECT_EQ(new_files().at("MISC/FILES.BBS"), s.read("MISC/FILES.TMP"));
  std::string marked = new_files().at(log_path);
  for (const char* misc : {"*Bob UL MISC", "*Eve UL MISC"}) marked.erase(marked.find(misc), 1);
  EXPECT_TRUE(marked == s.read(log_path)) << "the log is not marked as done";
  expect_rerun_finishes(s, " after a list's rename was refused");

  // The last rename puts the marked log in place: status 2, the complete
  // copy left beside the log.
  Scratch t;
  lay_out(t);
  run = run_command(under_strace({"-e", "trace=rename", "-e", "inject=rename:error=EACCES:when=5"}),
                    t.root);
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(banner + fatal("Error saving updated upload log.", 2), run.output);
  EXPECT_EQ("twk: MAX/UL.LOG: Permission denied\n", run.errors);
  EXPECT_EQ(old_files().at(log_path), t.read(log_path));
  EXPECT_EQ(new_files().at(log_path), t.read("MAX/UL.TMP"));
  expect_rerun_finishes(t, " after the log's rename was refused");
}

TEST(Faults, ALogThatCannotBeReplacedIsFoundBeforeAnyChange) {
  struct Case {
    const char* attribute;
    std::string path;  // what gets it
  } cases[] = {{"+a", log_path}, {"+i", log_path}, {"+a", "MAX"}, {"+i", "MAX"}};
  for (const Case& c : cases) {
    std::string when = std::string(" with chattr ") + c.attribute + " " + c.path;
    Scratch s;
    lay_out(s);
    Outcome chattr = run_command({"chattr", c.attribute, s.path(c.path)}, "/");
    if (chattr.status != 0)
      GTEST_SKIP() << "chattr " << c.attribute << " is refused here (status " << chattr.status
                   << ")";
    Outcome run = run_twk(s, {log_path});
    std::string minus = std::string("-") + (c.attribute + 1);
    run_command({"chattr", minus, s.path(c.path)}, "/");
    EXPECT_EQ(2, run.status) << when;
    EXPECT_EQ(banner + fatal("Error saving updated upload log.", 2), run.output) << when;
    EXPECT_EQ(old_files(), snapshot(s)) << when;
    expect_rerun_finishes(s, when);
  }
}

TEST(Faults, AListThatCannotBeReplacedIsARenameFailureWithNothingMadeBesideIt) {
  for (const char* attribute : {"+a", "+i"}) {
    std::string when = std::string(" with chattr ") + attribute + " UP/FILES.BBS";
    Scratch s;
    const std::string list = "A.ZIP a\r\n";
    const std::string log = "Jane UL " + s.dos("UP") + "\\A.ZIP 1, e t\r\n";
    s.write("UP/FILES.BBS", list);
    s.write("UL.LOG", log);
    Outcome chattr = run_command({"chattr", attribute, s.path("UP/FILES.BBS")}, "/");
    if (chattr.status != 0)
      GTEST_SKIP() << "chattr " << attribute << " is refused here (status " << chattr.status << ")";
    Outcome run = run_twk(s, {"UL.LOG"});
    run_command({"chattr", std::string("-") + (attribute + 1), s.path("UP/FILES.BBS")}, "/");
    EXPECT_EQ(1, run.status) << run.output << when;
    EXPECT_EQ(0u, run.output.find(banner + "Error saving updated " + s.dos("UP") + "\\FILES.BBS\n"))
        << run.output << when;
    EXPECT_EQ(list, s.read("UP/FILES.BBS")) << when;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP")) << when;
    EXPECT_EQ(log, s.read("UL.LOG")) << when;
  }
}

// The paths whose bytes differ between two trees, or that only one has:
// files of megabytes are not shown whole.
std::string differing(const Files& one, const Files& other) {
  std::string paths;
  for (const auto& [path, bytes] : one)
    if (!other.count(path) || other.at(path) != bytes) paths += path + " ";
  for (const auto& [path, bytes] : other)
    if (!one.count(path)) paths += path + " ";
  return paths;
}

// A list and a log of several megabytes, which are read a buffer ahead and
// written a buffer behind on threads of their own: uploads all through the
// list, and a history of handled lines in the log before its new lines.
void lay_out_large(const Scratch& s) {
  std::string list, log;
  for (int n = 0; list.size() < 6 * 1024 * 1024; ++n) {
    std::string name = "F" + std::to_string(n) + ".ZIP";
    list += name + "  " + std::string(40, 'd') + "\r\n";
    if (n % 3 == 0) log += "Caller " + std::to_string(n) + " UL UP\\" + name + " 1, 01-01-94 t\r\n";
  }
  std::string history;
  while (history.size() < 5 * 1024 * 1024) history += "*Old UL UP\\OLD.ZIP 1, 01-01-94 t\r\n";
  s.write("UP/FILES.BBS", list);
  s.write(log_path, history + log);
}

TEST(Faults, ALargeFileFailsAtAnyReadOrWriteAsASmallOne) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  Scratch fresh;
  lay_out_large(fresh);
  const Files before = snapshot(fresh);
  ASSERT_EQ(0, run_twk(fresh, {log_path}).status);
  const Files after = snapshot(fresh);
  struct Case {
    std::string call, error, path;  // the fault hits this file alone
    std::vector<int> at;            // which of its calls
    int status;
    std::string said;
  };
  // A file's first eight reads or writes of whole buffers go in turn, the
  // later ones on its thread, but for a copy's last write; the log's history
  // goes to its copy straight from the reader's buffer, in turn. strace
  // counts each thread's calls apart, so the n-th call hit is the first of
  // the two threads' n-th: the thread's, where the caller has fewer.
  const Case cases[] = {
      {"write", "ENOSPC", "UP/FILES.TMP", {2, 9, 12, 20}, 4, "Error writing: UP\\FILES.TMP\n"},
      {"write", "EIO", "MAX/UL.TMP", {1, 2, 4}, 4, "Error writing: MAX/UL.TMP\n"},
      {"writev", "EIO", "MAX/UL.TMP", {1, 12}, 4, "Error writing: MAX/UL.TMP\n"},
      {"read", "EIO", "UP/FILES.BBS", {2, 9, 12}, 1, "UP\\FILES.BBS not found."},
      {"read", "EIO", "MAX/UL.LOG", {2, 9, 12}, 3, ""},
  };
  for (const Case& c : cases) {
    for (int n : c.at) {
      std::string when = c.error + " at " + c.call + " #" + std::to_string(n) + " of " + c.path;
      Scratch s;
      lay_out_large(s);
      Outcome run = run_command(
          traced_twk({"--seccomp-bpf", "-f", "-e", "trace=" + c.call, "-e",
                      "inject=" + c.call + ":error=" + c.error + ":when=" + std::to_string(n),
                      "-P" + s.path(c.path)},
                     {log_path}),
          s.root);
      EXPECT_EQ(c.status, run.status) << when << "\n" << run.output;
      EXPECT_NE(std::string::npos, run.output.find(c.said)) << when << "\n" << run.output;
      Files now = snapshot(s);
      now.erase("MAX/UL.LOG.JNL");
      EXPECT_EQ(differing(before, now), "") << when;
      // The next run finishes as one uninterrupted run.
      EXPECT_EQ(0, run_twk(s, {log_path}).status) << when;
      EXPECT_EQ(differing(after, snapshot(s)), "") << when;
    }
  }
}

TEST(Faults, ARealFullDisk) {
  Scratch s;
  std::string disk = s.path("disk");
  fs::create_directories(disk);
  Outcome mount = run_command({"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}, "/");
  if (mount.status != 0)
    GTEST_SKIP() << "cannot mount a small file system here (mount said " << mount.status
                 << "); the injected ENOSPC cases still ran";
  std::string list;
  for (int i = 0; list.size() < 160 * 1024; ++i)
    list += "FILE" + std::to_string(i) + ".ZIP  " + std::string(60, 'x') + "\r\n";
  s.write("disk/UP/FILES.BBS", "GAME.ZIP x\r\n" + list);
  std::string log = "Jane UL UP\\GAME.ZIP 1, d t\r\n";
  s.write("disk/UL.LOG", log);
  Outcome run = run_twk(s, {"UL.LOG"}, disk);
  EXPECT_EQ(4, run.status);
  EXPECT_EQ(banner + "Error writing: UP\\FILES.TMP\n" + fatal("Disk full or write error.", 4),
            run.output);
  EXPECT_EQ(log, s.read("disk/UL.LOG"));
  EXPECT_EQ("GAME.ZIP x\r\n" + list, s.read("disk/UP/FILES.BBS"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("disk/UP"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP"}), s.names("disk"));
  run_command({"umount", disk}, "/");
}

TEST(Faults, ALiveBbsLosesNothing) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  lay_out(s);
  // Each fsync waits 150 ms; the BBS appends during those waits, which come
  // after twk's copy and before its last look for appended lines.
  std::atomic<bool> done{false};
  Outcome run;
  std::thread twk([&] {
    run = run_command(under_strace({"--seccomp-bpf", "-f", "-e", "trace=fsync", "-e",
                                    "inject=fsync:delay_enter=150000"}),
                      s.root);
    done = true;
  });
  pid_t pid = twk_in(s.root);
  int rounds = 0;
  std::string last_call;
  while (pid != 0 && !done) {
    // fsync is number 74 on x86-64; each new one has other arguments.
    std::string call = system_call_of(pid);
    if (call.rfind("74 ", 0) == 0 && call != last_call) {
      // The BBS writes the file's line first, then logs the upload.
      std::string n = std::to_string(rounds++);
      append_as_the_bbs(s.path("UP/files.bbs"), "LATE" + n + ".ZIP late " + n + "\r\n");
      append_as_the_bbs(s.path("GAMES/FILES.BBS"), "NEW" + n + ".ZIP new " + n + "\n");
      append_as_the_bbs(s.path(log_path),
                        "Late" + n + " UL UP\\LATE" + n + ".ZIP 1, d" + n + " t\r\n");
    }
    last_call = call;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  twk.join();
  ASSERT_NE(0, pid);
  ASSERT_EQ(0, run.status) << run.output;
  ASSERT_GE(rounds, 4);

  std::string log = s.read(log_path), up = s.read("UP/files.bbs"),
              games = s.read("GAMES/FILES.BBS");
  auto count = [](const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++found;
    return found;
  };
  for (int i = 0; i < rounds; ++i) {
    std::string n = std::to_string(i);
    std::string log_line = "Late" + n + " UL UP\\LATE" + n + ".ZIP 1, d" + n + " t\r\n";
    EXPECT_EQ(1, count(log, log_line)) << log_line;
    EXPECT_EQ(1, count(up, "LATE" + n + ".ZIP late " + n + "\r\n")) << n;
    // Lines appended after the list was replaced keep the BBS's bare LF.
    std::string line = "NEW" + n + ".ZIP new " + n;
    EXPECT_EQ(1, count(games, line + "\r\n") + count(games, line + "\n")) << n;
    // An upload that this run marked was annotated, its list line having
    // come first.
    if (count(log, "*" + log_line) == 1) {
      EXPECT_EQ(1,
                count(up, "LATE" + n + ".ZIP late " + n + "\r\n" + annotation("Late" + n, "d" + n)))
          << n;
    }
  }
  // The next run handles every upload that this one left unmarked.
  Outcome next = run_twk(s, {log_path});
  EXPECT_EQ(0, next.status) << next.output;
  for (int i = 0; i < rounds; ++i)
    EXPECT_EQ(1, count(s.read("UP/files.bbs"),
                       annotation("Late" + std::to_string(i), "d" + std::to_string(i))))
        << i;
}

TEST(Faults, SignalsThatComeDuringTheCommitWaitForTheLog) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    int signal;
  } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    Scratch s;
    lay_out(s);
    // The first rename puts the journal in place, within the commit; it
    // waits 200 ms.
    HeldRun held(
        s, under_strace({"-e", "trace=rename", "-e", "inject=rename:delay_enter=200000:when=1"}));
    bool in_rename = held.sits_in(rename_call);
    if (in_rename) kill(held.pid, c.signal);
    Outcome run = held.end();
    ASSERT_TRUE(in_rename) << c.name;
    // It ends as the signal ends it, once the log is in place.
    EXPECT_EQ(128 + c.signal, run.status) << c.name;
    Files now = snapshot(s);
    for (const auto& [path, bytes] : new_files())
      EXPECT_EQ(bytes, now[path]) << path << " after " << c.name;
    EXPECT_EQ(new_files().size(), now.size()) << c.name;
  }
}

// The state letter of pid in /proc/<pid>/stat: "T" stopped, "t" stopped
// under a tracer (strace holding it in a call, too); "" once it is gone.
std::string state_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t name_end = line.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= line.size()
             ? ""
             : line.substr(name_end + 2, 1);
}

// Starts command in directory in a process group of its own, with no
// console: a group whose parent is in the session, which the kernel lets a
// stop signal stop (it drops one for a group that nobody could resume).
pid_t start_in_own_group(const std::vector<std::string>& command, const std::string& directory) {
  pid_t child = fork();
  if (child != 0) return child;
  setpgid(0, 0);
  int null = open("/dev/null", O_RDWR);
  for (int standard = 0; standard <= 2; ++standard) dup2(null, standard);
  exec_in(command, directory);
}

// Whether pid comes to stay stopped for most milliseconds on end, within
// ten seconds; false once it is gone.
bool stays_stopped(pid_t pid, int most) {
  int stopped_for = 0;
  for (int tries = 0; tries < 10000 && stopped_for < most; ++tries) {
    std::string state = state_of(pid);
    if (state.empty() || state == "Z") return false;
    stopped_for = state == "T" || state == "t" ? stopped_for + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return stopped_for >= most;
}

TEST(Faults, AStopFromTheTerminalDuringTheCommitWaitsForTheLog) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    int signal;
  } cases[] = {{"SIGTSTP", SIGTSTP}, {"SIGTTIN", SIGTTIN}, {"SIGTTOU", SIGTTOU}};
  for (const Case& c : cases) {
    Scratch s;
    lay_out(s);
    // The first rename puts the journal in place, within the commit; it
    // waits 200 ms.
    pid_t traced = start_in_own_group(
        under_strace({"-e", "trace=rename", "-e", "inject=rename:delay_enter=200000:when=1"}),
        s.root);
    pid_t pid = twk_in(s.root);
    bool in_rename = false;
    for (int tries = 0; pid != 0 && !in_rename && tries < 5000; ++tries) {
      in_rename = system_call_of(pid).rfind(rename_call + " ", 0) == 0;
      if (!in_rename) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (in_rename) kill(pid, c.signal);
    // Stopped for 400 ms on end: longer than what is left of the wait in
    // the rename, so it stopped after it. By then the log is in place.
    bool stopped = in_rename && stays_stopped(pid, 400);
    Files at_stop = snapshot(s);
    if (pid != 0) kill(pid, SIGCONT);
    int wait_status = 0;
    waitpid(traced, &wait_status, 0);
    ASSERT_TRUE(in_rename) << c.name;
    EXPECT_TRUE(stopped) << c.name << " did not stop twk once the log was in place";
    EXPECT_EQ(new_files(), at_stop) << c.name << " stopped twk before the log was in place";
    ASSERT_TRUE(WIFEXITED(wait_status)) << c.name;
    EXPECT_EQ(0, WEXITSTATUS(wait_status)) << c.name;
    EXPECT_EQ(new_files(), snapshot(s)) << c.name;
  }
}

TEST(Faults, ASecondRunWhileTheLogIsPutInPlaceStopsWithStatus5) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  lay_out(s);
  // The fifth rename puts the log in place, once the journal and the three
  // lists are.
  HeldRun held(
      s, under_strace({"-e", "trace=rename", "-e", "inject=rename:delay_enter=300000:when=5"}));
  bool at_log = held.sits_in(rename_call, [&] {
    return !s.exists("UP/files.tmp") && !s.exists("GAMES/FILES.TMP") &&
           !s.exists("MISC/FILES.TMP") && s.exists("MAX/UL.TMP");
  });
  Outcome second = at_log ? run_twk(s, {log_path}) : Outcome{};
  Outcome first = held.end();
  ASSERT_TRUE(at_log);
  EXPECT_EQ(5, second.status);
  EXPECT_EQ(banner + "Could not create: MAX/UL.TMP" + fatal("Locked file or invalid path", 5),
            second.output);
  EXPECT_EQ(0, first.status) << first.output;
  EXPECT_EQ(new_files(), snapshot(s));
}

TEST(Faults, TwoRunsOnTwoLogsThatNameOneListKeepBothAnnotations) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  // Two nodes of one BBS, each with its log. The second run has read the
  // list when the first puts its new one in place.
  auto lay_out_nodes = [](const Scratch& s) {
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\nOTHER.ZIP y\r\n");
    s.write("MAX/A.LOG", "Jane UL UP\\GAME.ZIP 1, d t\r\n");
    s.write("MAX/B.LOG", "John UL UP\\OTHER.ZIP 1, e t\r\n");
  };
  // Which openat of the second run makes its FILES.TMP.
  int creating = 0;
  {
    Scratch dry;
    lay_out_nodes(dry);
    std::string trace = dry.path("trace");
    run_command({"env", no_leak_check, "strace", "-qq", "-o", trace, "-e", "trace=openat",
                 TWK_BINARY, "MAX/B.LOG"},
                dry.root);
    std::ifstream in(trace);
    int n = 0;
    for (std::string line; creating == 0 && std::getline(in, line);)
      if (line.rfind("openat(", 0) == 0 && (++n, line.find("UP/FILES.TMP") != std::string::npos))
        creating = n;
  }
  ASSERT_GT(creating, 0);
  Scratch s;
  lay_out_nodes(s);
  HeldRun node_b(s,
                 traced_twk({"-e", "trace=openat", "-e",
                             "inject=openat:delay_enter=400000:when=" + std::to_string(creating)},
                            {"MAX/B.LOG"}));
  // Waiting in that openat: in openat for 50 ms on end.
  bool waiting = node_b.sits_in(
      openat_call, [] { return true; }, 50);
  Outcome first = waiting ? run_twk(s, {"MAX/A.LOG"}) : Outcome{};
  Outcome second = node_b.end();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(banner + success(1, 1), first.output);
  EXPECT_EQ(banner + success(1, 1), second.output);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "d") + "OTHER.ZIP y\r\n" +
                annotation("John", "e"),
            s.read("UP/FILES.BBS"));
  EXPECT_EQ("*Jane UL UP\\GAME.ZIP 1, d t\r\n", s.read("MAX/A.LOG"));
  EXPECT_EQ("*John UL UP\\OTHER.ZIP 1, e t\r\n", s.read("MAX/B.LOG"));
}

TEST(Faults, StandardDescriptorsClosedAtStartAreTheNullDevice) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  // With 0 and 1 closed, the log and its temporary would take their
  // numbers, and the console's messages would go into the new log.
  Scratch s;
  lay_out(s);
  std::string traced;
  for (const std::string& part :
       under_strace({"-e", "trace=rename", "-e", "inject=rename:delay_enter=300000:when=1"}))
    traced += " '" + part + "'";
  HeldRun held(s, {"sh", "-c", "exec" + traced + " <&- >&-"});
  std::string in, out;
  if (held.sits_in(rename_call)) {
    std::error_code error;
    in = fs::read_symlink("/proc/" + std::to_string(held.pid) + "/fd/0", error).string();
    out = fs::read_symlink("/proc/" + std::to_string(held.pid) + "/fd/1", error).string();
  }
  Outcome run = held.end();
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("/dev/null", in);
  EXPECT_EQ("/dev/null", out);
  EXPECT_EQ(new_files(), snapshot(s));
}

TEST(Faults, ACloseThatFailsOnAFileOnlyReadIsNoError) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  std::vector<std::string> closed = closed_files();
  ASSERT_FALSE(closed.empty());
  for (std::size_t n = 1; n <= closed.size(); ++n) {
    if (closed[n - 1].empty()) continue;
    Scratch s;
    lay_out(s);
    Outcome run = run_command(under_strace({"-e", "trace=close", "-e",
                                            "inject=close:error=EIO:when=" + std::to_string(n)}),
                              s.root);
    std::string when = "EIO at close #" + std::to_string(n) + " of " + closed[n - 1];
    // The journal in place is only read: its new copy is what twk writes.
    bool written = is_temporary(closed[n - 1]) && !is_journal(closed[n - 1]);
    if (written) {
      EXPECT_EQ(4, run.status) << when;  // a file that twk wrote
      expect_rerun_finishes(s, when);
    } else {
      EXPECT_EQ(banner + success(5, 4), run.output) << when;
      EXPECT_EQ(new_files(), snapshot(s)) << when;
    }
  }
}

}  // namespace
