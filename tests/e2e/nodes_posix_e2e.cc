// Several nodes of one BBS at once: two runs on one log, two runs on two
// logs that name one area, a BBS that appends while twk runs night and day,
// rights that cannot be given to a new file, a list with a name in two
// areas, and an area directory that takes no new file. The overlaps are
// made with strace delays, where it can on a fresh ext4, which hands a
// freed inode number out again at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

namespace fs = std::filesystem;

// How often part stands in text.
int count(const std::string& text, const std::string& part) {
  int found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++found;
  return found;
}

// The lines of a log, each without its line break and its mark.
std::vector<std::string> unmarked_lines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = std::min(log.find("\r\n", at), log.size());
    std::string line = log.substr(at, end - at);
    lines.push_back(line[0] == '*' ? line.substr(1) : line);
    at = end + 2;
  }
  return lines;
}

// strace's options that pick the system calls on relative below s's root:
// by the name that twk gives them, or by a descriptor open on the file.
std::vector<std::string> on_file(const Scratch& s, const std::string& relative) {
  return {"-P", relative, "-P", s.path(relative)};
}

// strace's options that make the first of calls (a set such as
// "rename,renameat2") wait microseconds on entry; on file only, if given.
std::vector<std::string> delayed(const std::string& calls, int microseconds,
                                 std::vector<std::string> on_file = {}) {
  std::vector<std::string> options = std::move(on_file);
  options.insert(options.end(),
                 {"-e", "trace=" + calls, "-e",
                  "inject=" + calls + ":delay_enter=" + std::to_string(microseconds) + ":when=1"});
  return options;
}

TEST(Nodes, TwoRunsOnOneLogLoseNoLineTheBbsAppends) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  LoopExt4 disk(s);  // where the host cannot, on its own disk
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\nLATE1.ZIP y\r\nLATE2.ZIP z\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  const std::string late1 = log_of(s, {{"LATE1.ZIP", "Late1"}}),
                    late2 = log_of(s, {{"LATE2.ZIP", "Late2"}});
  // Run A waits as it puts its marked copy in place of the log; meanwhile
  // the BBS logs an upload, and run B opens the log and waits there.
  HeldRun a(s, traced_twk(delayed("rename,renameat2", 800000, on_file(s, "UL.TMP")), {"UL.LOG"}));
  bool a_held = a.sits_in(
      rename_call, [] { return true; }, 50);
  if (a_held) append_as_the_bbs(s.path("UL.LOG"), late1);
  std::vector<std::string> b_waits = on_file(s, "UL.LOG");
  b_waits.insert(b_waits.end(),
                 {"-e", "trace=openat", "-e", "inject=openat:delay_exit=1500000:when=1"});
  HeldRun b(s, a_held ? traced_twk(b_waits, {"UL.LOG"}) : std::vector<std::string>{"true"}, a.pid);
  bool b_held = a_held && b.sits_in(
                              openat_call, [] { return true; }, 50);
  // Once A is done, the BBS logs another upload, into the log A left.
  Outcome first = a.end();
  bool b_still_held = b_held && system_call_of(b.pid).rfind(openat_call + " ", 0) == 0;
  if (b_still_held) append_as_the_bbs(s.path("UL.LOG"), late2);
  Files before_b = snapshot(s);
  Outcome second = b.end();
  ASSERT_TRUE(a_held) << "run A never waited in its rename";
  ASSERT_TRUE(b_still_held) << "run B did not wait with the log open until A was done";

  EXPECT_EQ(0, first.status) << first.output;
  if (second.status == 5) {
    EXPECT_EQ(banner + "Could not create: UL.TMP" + fatal("Locked file or invalid path", 5),
              second.output);
    EXPECT_EQ(before_b, snapshot(s)) << "run B stopped with status 5 but changed files";
  } else {
    EXPECT_EQ(0, second.status) << second.output;
  }
  std::string log = s.read("UL.LOG"), list = s.read("UP/FILES.BBS");
  std::vector<std::string> lines = unmarked_lines(log);
  for (const std::string& line : {log_of(s, {{"GAME.ZIP", "Jane"}}), late1, late2}) {
    std::string text = line.substr(0, line.size() - 2);
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), text)) << text << " in\n" << log;
  }
  EXPECT_EQ(3u, lines.size()) << log;
  EXPECT_EQ(1, count(list, annotation("Jane", "01-02-94"))) << list;
  for (const char* caller : {"Late1", "Late2"})
    EXPECT_GE(1, count(list, annotation(caller, "01-02-94"))) << caller << " in\n" << list;
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP"}), s.names());
}

}  // namespace
