// Several nodes of one BBS at once: two runs on one log, two runs on two
// logs that name one area, a BBS that appends while twk runs night and day,
// rights that cannot be given to a new file, a list with a name in two
// areas, and an area directory that takes no new file. The overlaps are
// made with strace delays, where it can on a fresh ext4, which hands a
// freed inode number out again at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

// Where a run is held: the first of calls waits microseconds, on entry
// or, once the call is done, on exit; on file (below the scratch root)
// only, unless it is ""; while the test sees it sit in the system call
// numbered call. No calls: not held.
struct Hold {
  std::string calls;
  int microseconds;
  std::string file, call;
  bool on_exit = false;
};

const Hold free_run = {"", 0, "", ""};

// The command of a twk run on log, held as hold says, under prefix (such
// as a lower limit).
std::vector<std::string> held_command(const Scratch& s, const Hold& hold, const std::string& log,
                                      std::vector<std::string> prefix = {}) {
  if (hold.calls.empty()) {
    prefix.insert(prefix.end(), {twk_binary(), log});
    return prefix;
  }
  std::vector<std::string> options;
  if (!hold.file.empty()) options = on_file(s, hold.file);
  std::string delay = hold.on_exit ? ":delay_exit=" : ":delay_enter=";
  options.insert(options.end(),
                 {"-e", "trace=" + hold.calls, "-e",
                  "inject=" + hold.calls + delay + std::to_string(hold.microseconds) + ":when=1"});
  std::vector<std::string> run = traced_twk(options, {log});
  prefix.insert(prefix.end(), run.begin(), run.end());
  return prefix;
}

// Whether run comes to sit in its hold's system call, for 50 ms on end.
bool held(HeldRun& run, const Hold& hold) {
  return run.sits_in(
      hold.call, [] { return true; }, 50);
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
  const Hold a_hold = {"rename,renameat2", 800000, "UL.TMP", rename_call},
             b_hold = {"openat", 1500000, "UL.LOG", openat_call, true};
  HeldRun a(s, held_command(s, a_hold, "UL.LOG"));
  bool a_held = held(a, a_hold);
  if (a_held) append_as_the_bbs(s.path("UL.LOG"), late1);
  HeldRun b(s, held_command(s, a_held ? b_hold : free_run, "UL.LOG"), a.pid);
  bool b_held = a_held && held(b, b_hold);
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

// How two runs ended.
struct Overlap {
  Outcome a, b;
};

// Run A held, and run B while A waits; B held too if its hold says so,
// until A is done. A runs under a_prefix, B under b_prefix.
Overlap overlap(const Scratch& s, const Hold& a_hold, const std::string& a_log, const Hold& b_hold,
                const std::string& b_log, const std::vector<std::string>& a_prefix = {},
                const std::vector<std::string>& b_prefix = {}) {
  HeldRun a(s, held_command(s, a_hold, a_log, a_prefix));
  bool a_held = held(a, a_hold);
  EXPECT_TRUE(a_held) << "run A never waited in " << a_hold.calls;
  if (!a_held || b_hold.calls.empty()) {
    Outcome b = run_command(held_command(s, b_hold, b_log, b_prefix), s.root);
    return {a.end(), b};
  }
  HeldRun b(s, held_command(s, b_hold, b_log, b_prefix), a.pid);
  held(b, b_hold);  // unless it stopped before
  Outcome first = a.end();
  return {first, b.end()};
}

// A run that succeeded, or met the other run's temporary in one of
// directories and stopped: it said so and its log is as it was. Then
// running it again finishes it.
void expect_done_or_redone(const Scratch& s, const Outcome& run, const std::string& log,
                           const std::string& old_log, const std::vector<std::string>& directories,
                           const std::string& when) {
  if (run.status != 2) {
    EXPECT_EQ(0, run.status) << run.output << when;
    return;
  }
  bool said = false;
  for (const std::string& directory : directories)
    said = said || run.output == banner + directory + "\\FILES.TMP could not be created!" +
                                     fatal("Missing or locked file.", 2);
  EXPECT_TRUE(said) << run.output << when;
  EXPECT_EQ(old_log, s.read(log)) << when;
  Outcome again = run_twk(s, {log});
  EXPECT_EQ(0, again.status) << again.output << when;
}

TEST(Nodes, ARunWhoseNewLogCopyAnotherRunTookForStaleStopsWithStatus5) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  // Run A waits between making UL.TMP and locking it; run B on the same log
  // takes that UL.TMP for a stale one, removes it, makes its own and waits
  // with it, its list's copy made, until A is done. A's name UL.TMP finds
  // B's file now: A stops, and leaves B's files alone.
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  const std::string log = log_of(s, {{"GAME.ZIP", "Jane"}});
  s.write("UL.LOG", log);
  const Hold a_hold = {"flock", 800000, "UL.TMP", flock_call},
             b_hold = {"write", 1600000, "UL.LOG.JNL.TMP", write_call};
  Overlap runs = overlap(s, a_hold, "UL.LOG", b_hold, "UL.LOG");
  EXPECT_EQ(5, runs.a.status);
  EXPECT_EQ(banner + "Could not create: UL.TMP" + fatal("Locked file or invalid path", 5),
            runs.a.output);
  EXPECT_EQ("twk: another twk run holds UL.TMP\n", runs.a.errors);
  EXPECT_EQ(banner + success(1, 1), runs.b.output);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94"), s.read("UP/FILES.BBS"));
  EXPECT_EQ("*" + log, s.read("UL.LOG"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP"}), s.names());
}

// Three nodes' runs started at the same moment over areas they share, each
// holding its areas a while at its journal's rename: those that meet an
// area another holds wait for it and carry on, and every upload is
// annotated once. With -W0 a run that meets one stops at once, as before,
// and changes nothing.
TEST(Nodes, NodeRunsThatMeetInAnAreaWaitForEachOther) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* wait;
    bool all_done;
  } cases[] = {{"-W30", true}, {"-W0", false}};
  for (const Case& c : cases) {
    Scratch s;
    const char* areas[] = {"UP", "GAMES", "MISC"};
    for (const char* area : areas) s.write(std::string(area) + "/FILES.BBS", "");
    std::vector<std::string> logs;
    for (int node = 1; node <= 3; ++node) {
      std::string log, list_lines;
      for (const char* area : areas) {
        std::string file = "N" + std::to_string(node) + std::string(area) + ".ZIP";
        log += "Node" + std::to_string(node) + " UL " + s.dos(area) + "\\" + file + " 1, d t\r\n";
        s.write(std::string(area) + "/FILES.BBS",
                s.read(std::string(area) + "/FILES.BBS") + file + " x\r\n");
      }
      logs.push_back("UL" + std::to_string(node) + ".LOG");
      s.write(logs.back(), log);
    }
    std::vector<Outcome> runs(3);
    std::vector<std::thread> threads;
    for (int node = 0; node < 3; ++node)
      threads.emplace_back([&, node] {
        runs[node] = run_command(
            traced_twk({"-e", "trace=rename", "-e", "inject=rename:delay_enter=300000:when=1"},
                       {c.wait, logs[node]}),
            s.root);
      });
    for (std::thread& thread : threads) thread.join();
    int done = 0;
    for (int node = 0; node < 3; ++node) {
      if (runs[node].status == 0) {
        ++done;
        continue;
      }
      EXPECT_FALSE(c.all_done) << c.wait << " node " << node + 1 << ": " << runs[node].output;
      EXPECT_EQ(2, runs[node].status) << c.wait << runs[node].output;
      EXPECT_EQ('N', s.read(logs[node])[0]) << c.wait << " its log is as it was";
    }
    EXPECT_LE(1, done) << c.wait;
    if (!c.all_done) continue;
    for (const char* area : areas)
      for (int node = 1; node <= 3; ++node) {
        std::string file = "N" + std::to_string(node) + std::string(area) + ".ZIP x\r\n";
        std::string list = s.read(std::string(area) + "/FILES.BBS");
        std::string line = file + annotation("Node" + std::to_string(node), "d");
        EXPECT_NE(std::string::npos, list.find(line)) << area << " node " << node;
        EXPECT_EQ(list.find(line), list.rfind(line)) << area << " node " << node;
      }
    for (const std::string& log : logs) EXPECT_EQ('*', s.read(log)[0]) << log;
  }
}

// A run over every node's log that finds one log held by that node's own
// run waits for it as for an area, since that run does its own log alone,
// and then does every log; within -W0 it ends as a run on that log alone
// does, having changed nothing.
TEST(Nodes, ARunOverEveryLogWaitsForANodesRunOnItsLog) {
  struct Case {
    const char* wait;
    int status;
  } cases[] = {{"-W30", 0}, {"-W0", 5}};
  for (const Case& c : cases) {
    Bbs s;
    const std::string one = s.upload("One", "UP", "GAME.ZIP", " 1, d t"),
                      two = s.upload("Two", "UP", "OTHER.ZIP", " 1, d t");
    s.write("UL01.LOG", one);
    s.write("UL02.LOG", two);
    s.write("UL02.TMP", "");
    Outcome run;
    {
      auto node_run = std::make_unique<HeldLock>(s.path("UL02.TMP"), LOCK_EX);
      ASSERT_TRUE(node_run->locked);
      std::thread twk([&] { run = run_twk(s, {c.wait, "UL*.LOG"}); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      node_run.reset();
      twk.join();
    }
    EXPECT_EQ(c.status, run.status) << c.wait << run.output;
    if (c.status != 0) {
      EXPECT_EQ(banner + "Could not create: UL02.TMP" + fatal("Locked file or invalid path", 5),
                run.output);
      EXPECT_EQ(one, s.read("UL01.LOG"));
      EXPECT_EQ("GAME.ZIP  A game\r\nOTHER.ZIP  Other\r\n", s.read("UP/FILES.BBS"));
      continue;
    }
    EXPECT_EQ(banner + success(2, 2), run.output);
    EXPECT_EQ("*" + one, s.read("UL01.LOG"));
    EXPECT_EQ("*" + two, s.read("UL02.LOG"));
    EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("One", "d") + "OTHER.ZIP  Other\r\n" +
                  annotation("Two", "d"),
              s.read("UP/FILES.BBS"));
  }
}

// A list that another run has just put in place stays locked while that
// run takes in what the BBS wrote to the old one: a run that opens it then
// waits for it, where it stopped with status 10.
TEST(Nodes, AListThatAnotherRunHasJustPutInPlaceIsWaitedFor) {
  Bbs s;
  const std::string jane = s.upload("Jane", "UP", "GAME.ZIP", " 1, d t");
  s.write("UL.LOG", jane);
  auto other_run = std::make_unique<HeldLock>(s.path("UP/FILES.BBS"), LOCK_EX);
  ASSERT_TRUE(other_run->locked);
  std::thread done([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other_run.reset();
  });
  Outcome run = run_twk(s, {"UL.LOG"});
  done.join();
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("*" + jane, s.read("UL.LOG"));
}

TEST(Nodes, TwoRunsOnTwoLogsThatNameOneAreaKeepBothAnnotations) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    Hold a, b;
  } cases[] = {
      {"B runs while A's list waits to be put in place",
       {"write", 800000, "UL1.LOG.JNL.TMP", write_call},
       free_run},
      {"B runs while A puts its list in place",
       {"rename,renameat2", 800000, "", rename_call},
       free_run},
      {"both lists wait to be put in place, A's the shorter",
       {"write", 800000, "UL1.LOG.JNL.TMP", write_call},
       {"write", 1600000, "UL2.LOG.JNL.TMP", write_call}},
  };
  const std::string list = "GAME.ZIP x\r\nOTHER.ZIP y\r\n",
                    log1 = "Jane UL UP\\GAME.ZIP 1, d t\r\n",
                    log2 = "John UL UP\\OTHER.ZIP 1, e t\r\n";
  for (const Case& c : cases) {
    std::string when = std::string(" when ") + c.name;
    Scratch s;
    LoopExt4 disk(s);  // where the host cannot, on its own disk
    s.write("UP/FILES.BBS", list);
    s.write("UL1.LOG", log1);
    s.write("UL2.LOG", log2);
    Overlap runs = overlap(s, c.a, "UL1.LOG", c.b, "UL2.LOG");
    // A made its temporary first: it is never the one to stop.
    EXPECT_EQ(banner + success(1, 1), runs.a.output) << when;
    expect_done_or_redone(s, runs.b, "UL2.LOG", log2, {"UP"}, when);
    EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "d") + "OTHER.ZIP y\r\n" +
                  annotation("John", "e"),
              s.read("UP/FILES.BBS"))
        << when;
    EXPECT_EQ("*" + log1, s.read("UL1.LOG")) << when;
    EXPECT_EQ("*" + log2, s.read("UL2.LOG")) << when;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP")) << when;
    EXPECT_EQ((std::vector<std::string>{"UL1.LOG", "UL2.LOG", "UP"}), s.names()) << when;
  }
}

TEST(Nodes, ARunOverManyAreasUnderALowOpenFileLimitKeepsItsTemporariesFromAnother) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  if (run_command({"prlimit", "--version"}, "/").status != 0)
    GTEST_SKIP() << "prlimit is not installed";
  // A has more lists to put in place than it may hold open: it keeps its
  // first 30 open and puts the others aside, closed, under names with its
  // log's tag. B's log names the first, a middle and the last of A's areas;
  // or sixty of those that A put aside, and B, under the same limit,
  // puts aside its own beyond its first 30: under its own log's tag, or it
  // would take A's for stale ones and remove them.
  const Hold a_waits = {"write", 800000, "UL.LOG.JNL.TMP", write_call};
  const std::vector<std::string> limit = {"prlimit", "--nofile=64:64"};
  std::vector<int> put_aside;
  for (int area = 100; area < 160; ++area) put_aside.push_back(area);
  struct Case {
    const char* name;
    Hold b;
    std::vector<int> shared;  // the areas that B's log names
    bool b_limited;           // B runs under the limit too
  } cases[] = {
      {"B runs while A's lists wait to be put in place", free_run, {0, 150, 299}, false},
      {"both runs' lists wait, A's the shorter",
       {"write", 1600000, "UL2.LOG.JNL.TMP", write_call},
       {0, 150, 299},
       false},
      {"B, under the limit too, puts aside lists of areas that A put aside", free_run, put_aside,
       true},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" when ") + c.name;
    const std::vector<int>& shared = c.shared;
    ManyAreas bbs(300);
    LoopExt4 disk(bbs);  // where the host cannot, on its own disk
    std::string log2;
    std::vector<std::string> directories;
    for (int area : shared) {
      directories.push_back("A" + std::to_string(area));
      log2 += "John UL " + directories.back() + "\\OTHER.ZIP 1, e t\r\n";
    }
    bbs.write("UL2.LOG", log2);
    Overlap runs = overlap(bbs, a_waits, "UL.LOG", c.b, "UL2.LOG", limit,
                           c.b_limited ? limit : std::vector<std::string>{});
    EXPECT_EQ(banner + success(bbs.areas, bbs.areas), runs.a.output) << when;
    expect_done_or_redone(bbs, runs.b, "UL2.LOG", log2, directories, when);
    for (int area : shared) {
      std::string n = std::to_string(area);
      EXPECT_EQ("F" + n + ".ZIP x\r\n" + annotation("Jane", "d") + "OTHER.ZIP y\r\n" +
                    annotation("John", "e"),
                bbs.read("A" + n + "/FILES.BBS"))
          << "A" << n << when;
    }
    EXPECT_EQ("", bbs.first_unfinished(shared)) << when;
    EXPECT_EQ(std::string::npos, bbs.read("UL2.LOG").find("\nJohn")) << when;
    EXPECT_EQ('*', bbs.read("UL2.LOG")[0]) << when;
    for (const char* stray :
         {"UL.TMP", "UL2.TMP", "UL.LOG.JNL", "UL2.LOG.JNL", "UL.LOG.JNL.TMP", "UL2.LOG.JNL.TMP"})
      EXPECT_FALSE(bbs.exists(stray)) << stray << when;
  }
}

// The BBS's upload number n (from 1): its file's name and its caller.
std::string upload_file(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "F%04d.ZIP", n);
  return name;
}
std::string uploader(int n) { return "Caller" + std::to_string(n); }

// Appends line as the BBS does, or, as a line that the BBS is still
// writing, in two writes a moment apart through one opening.
void append_line(const std::string& path, const std::string& line, bool in_two) {
  if (!in_two) return append_as_the_bbs(path, line);
  int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_LE(0, handle) << path;
  std::size_t half = line.size() / 2;
  ASSERT_EQ(static_cast<ssize_t>(half), write(handle, line.data(), half));
  std::this_thread::sleep_for(std::chrono::microseconds(500));
  ASSERT_EQ(static_cast<ssize_t>(line.size() - half),
            write(handle, line.data() + half, line.size() - half));
  close(handle);
}

// What went wrong with some of the uploads: how many, and the first.
struct Wrong {
  int uploads = 0;
  int first = 0;
};

void note(std::map<std::string, Wrong>& wrong, const std::string& what, bool is_wrong, int n) {
  if (!is_wrong) return;
  Wrong& w = wrong[what];
  if (w.uploads++ == 0) w.first = n;
}

TEST(Nodes, ALiveBbsDuringManyRunsHasEachLineOnceAndEachUploadAnnotatedOnce) {
  Scratch s;
  const std::string old_list = "OLD.ZIP old\r\n";
  s.write("UP/FILES.BBS", old_list);
  s.write("UL.LOG", "");
  // Hundreds of uploads a second, up to a bound: the file, its log line,
  // then its line in the list, as the BBS writes them once the caller typed
  // a description.
  std::atomic<bool> stop{false};
  int uploads = 0;
  std::thread bbs([&] {
    while (!stop && uploads < 2000) {
      int n = ++uploads;
      s.write("UP/" + upload_file(n), "zip");
      append_line(s.path("UL.LOG"), log_of(s, {{upload_file(n), uploader(n)}}), n % 5 == 2);
      append_line(s.path("UP/FILES.BBS"), upload_file(n) + "  description\r\n", n % 7 == 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::map<int, int> statuses;
  std::string other;  // what a run that did not succeed printed
  for (int run = 0; run < 100; ++run) {
    Outcome done = run_twk(s, {"UL.LOG"});
    ++statuses[done.status];
    if (done.status != 0) other = done.output;
  }
  stop = true;
  bbs.join();
  // The next nights see the last uploads.
  for (int run = 0; run < 2; ++run) ++statuses[run_twk(s, {"UL.LOG"}).status];

  std::string said;
  for (const auto& [status, runs] : statuses)
    said += " " + std::to_string(runs) + " with status " + std::to_string(status);
  EXPECT_EQ((std::map<int, int>{{0, 102}}), statuses) << said << "; one printed:\n" << other;
  std::string log = s.read("UL.LOG"), list = s.read("UP/FILES.BBS");
  std::size_t log_size = 0, list_size = old_list.size();
  std::map<std::string, Wrong> wrong;
  for (int n = 1; n <= uploads; ++n) {
    std::string line = log_of(s, {{upload_file(n), uploader(n)}});
    std::string entry = upload_file(n) + "  description\r\n";
    std::string annotated = annotation(uploader(n), "01-02-94");
    note(wrong, "log lines that are not there once", count(log, line) != 1, n);
    note(wrong, "log lines not marked", count(log, "*" + line) != 1, n);
    note(wrong, "list lines that are not there once", count(list, entry) != 1, n);
    note(wrong, "uploads not annotated once", count(list, annotated) != 1, n);
    note(wrong, "annotations not below their line", count(list, entry + annotated) != 1, n);
    log_size += line.size() + 1;
    list_size += entry.size() + annotated.size();
  }
  for (const auto& [what, w] : wrong)
    ADD_FAILURE() << w.uploads << " of " << uploads << " " << what << ", the first "
                  << upload_file(w.first);
  EXPECT_EQ(log_size, log.size()) << "the log holds other lines";
  EXPECT_EQ(list_size, list.size()) << "the list holds other lines";
  EXPECT_EQ(0u, list.find(old_list));
}

// The user's extended attribute that the BBS's files carry in the rights
// cases.
const char* const origin = "user.origin";

// Two areas and a log, owned by the BBS's user and group, each file with
// the ACL entry that lets the BBS's user in or with an attribute of the
// user's.
void lay_out_owned(const Scratch& s, bool acl) {
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("GAMES/FILES.BBS", "DOOM.ZIP y\r\n");
  s.write("UL.LOG", "Jane UL " + s.dos("UP") + "\\GAME.ZIP 1, d t\r\nJohn UL " + s.dos("GAMES") +
                        "\\DOOM.ZIP 1, e t\r\n");
  for (const char* file : {"UP/FILES.BBS", "GAMES/FILES.BBS", "UL.LOG"}) {
    ASSERT_EQ(0, chown(s.path(file).c_str(), 65534, 4242));
    ASSERT_EQ(0, chmod(s.path(file).c_str(), 0664));
    if (acl) {
      ASSERT_EQ(0, run_command({"setfacl", "-m", "u:nobody:rw", s.path(file)}, "/").status);
    } else {
      ASSERT_EQ(0, setxattr(s.path(file).c_str(), origin, "node 2", 6, 0));
    }
  }
}

TEST(Nodes, RightsThatCannotBeGivenToTheNewFileChangeNothing) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "keeping another user's owner needs root";
  struct Case {
    const char* call;
    const char* error;
    std::string temporary;  // whose call fails
    bool acl;               // or an attribute of the user's
  } cases[] = {
      {"fchown", "EDQUOT", "UP/FILES.TMP", true},
      {"fchown", "EDQUOT", "UL.TMP", true},
      // EPERM, which would leave the new file root's, is in rights_posix_e2e.
      {"fchmod", "EIO", "UP/FILES.TMP", true},
      {"fchmod", "EIO", "UL.TMP", true},
      {"fsetxattr", "ENOSPC", "UP/FILES.TMP", true},
      {"fsetxattr", "ENOSPC", "UL.TMP", true},
      {"fsetxattr", "ENOSPC", "UP/FILES.TMP", false},
      {"fsetxattr", "ENOSPC", "UL.TMP", false},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" with ") + c.error + " from " + c.call + " on " + c.temporary +
                       (c.acl ? " (ACL)" : " (user's attribute)");
    Scratch s, traces;
    lay_out_owned(s, c.acl);
    Files before = snapshot(s);
    std::map<std::string, std::string> rights = rights_of(s);
    std::vector<std::string> options = on_file(s, c.temporary);
    options.insert(options.end(),
                   {"-y", "-o", traces.path("trace"), "-e", std::string("trace=") + c.call, "-e",
                    std::string("inject=") + c.call + ":error=" + c.error});
    Outcome run = run_command(traced_twk(options, {s.dos("UL.LOG")}), s.root);
    EXPECT_NE(std::string::npos, traces.read("trace").find("(INJECTED)"))
        << "nothing was injected" << when;
    EXPECT_EQ(banner + "Error writing: " + s.dos(c.temporary) + "\n" +
                  fatal("Disk full or write error.", 4),
              run.output)
        << when;
    EXPECT_EQ(4, run.status) << when;
    EXPECT_EQ(before, snapshot(s)) << when;
    EXPECT_EQ(rights, rights_of(s)) << when;
    char value[16];
    for (const char* file : {"UP/FILES.BBS", "GAMES/FILES.BBS", "UL.LOG"})
      EXPECT_EQ(c.acl ? -1 : 6, getxattr(s.path(file).c_str(), origin, value, sizeof value))
          << file << when;
  }
}

TEST(Nodes, ARunThatIsNotRootKeepsTheGroupOnlyWhereItMay) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of another user and group needs root";
  // The runner owns the files and may write them, but is not in their
  // group, which may only read them: the new files have the runner's
  // group, and the run succeeds. (A group that may write them would lose
  // that: rights_posix_e2e.)
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  for (const char* file : {"UP/FILES.BBS", "UL.LOG"}) {
    ASSERT_EQ(0, chown(s.path(file).c_str(), 65534, 4242));
    ASSERT_EQ(0, chmod(s.path(file).c_str(), 0644));
  }
  for (const char* directory : {"", "UP"}) chmod(s.path(directory).c_str(), 0777);
  Outcome run = run_command(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TWK_BINARY, "UL.LOG"},
      s.root);
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94"), s.read("UP/FILES.BBS"));
  EXPECT_EQ('*', s.read("UL.LOG")[0]);
  for (const char* file : {"UP/FILES.BBS", "UL.LOG"}) {
    struct stat st;
    ASSERT_EQ(0, stat(s.path(file).c_str(), &st)) << file;
    EXPECT_EQ(65534u, st.st_uid) << file;
    EXPECT_EQ(65534u, st.st_gid) << file;
    EXPECT_EQ(0644u, st.st_mode & 07777) << file;
  }
}

TEST(Nodes, AListWithANameInTwoAreasShowsBothAreasAnnotationsUnderBoth) {
  // A sysop's one list for two areas: UP/FILES.BBS and GAMES/FILES.BBS are
  // one file, and each area had an upload.
  Scratch s;
  const std::string list = "A.ZIP one\r\nB.ZIP two\r\n";
  s.write("UP/FILES.BBS", list);
  fs::create_directory(s.path("GAMES"));
  ASSERT_EQ(0, link(s.path("UP/FILES.BBS").c_str(), s.path("GAMES/FILES.BBS").c_str()));
  const std::string log = "Jane UL " + s.dos("UP") + "\\A.ZIP 1, d t\r\nJohn UL " + s.dos("GAMES") +
                          "\\B.ZIP 1, e t\r\n";
  s.write("UL.LOG", log);
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(2, 2), run.output);
  const std::string both = "A.ZIP one\r\n" + annotation("Jane", "d") + "B.ZIP two\r\n" +
                           annotation("John", "e");
  for (const char* area : {"UP", "GAMES"}) {
    EXPECT_EQ(both, s.read(std::string(area) + "/FILES.BBS")) << area;
    EXPECT_EQ(list, s.read(std::string(area) + "/FILES.ORG")) << area;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names(area)) << area;
  }
  EXPECT_EQ("*Jane UL " + s.dos("UP") + "\\A.ZIP 1, d t\r\n*John UL " + s.dos("GAMES") +
                "\\B.ZIP 1, e t\r\n",
            s.read("UL.LOG"));
}

// Which file relative is below s, by device and inode; "" where none.
std::string inode_of(const Scratch& s, const std::string& relative) {
  struct stat st;
  if (lstat(s.path(relative).c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(Nodes, AListWithNamesInAreasThatTheRunDoesNotVisitStaysOneList) {
  // UP/FILES.BBS has another name: GAMES's list, or its own backup, where a
  // run was stopped between making the backup and the rename.
  const std::string list = "A.ZIP one\r\nB.ZIP two\r\n";
  const std::string up_line = "Jane UL UP\\A.ZIP 1, d t\r\n",
                    games_line = "Joan UL GAMES\\B.ZIP 1, e t\r\n";
  const std::string split_reason =
      ": has 2 names (hard links), 1 of them in this run's areas; not replaced, so that it stays "
      "one list: make the other names symbolic links to it, or wait for a night with an upload "
      "into each area that shares it\n";
  struct Case {
    const char* name;
    const char* other_name;  // the list's other name
    std::string log;
    std::string output, errors;
    std::string up;  // UP's list after the run, and the other name's
    std::string marked;
  } cases[] = {
      {"an upload into GAMES alone", "GAMES/FILES.BBS", games_line,
       banner + "Error saving updated GAMES\\FILES.BBS\n" +
           "   1 new log entries found.\n   0 updates completed.\nTWK(1) - Non-fatal error\n",
       "twk: GAMES/FILES.BBS" + split_reason, list, games_line},
      {"uploads into both areas", "GAMES/FILES.BBS", up_line + games_line, banner + success(2, 2),
       "", "A.ZIP one\r\n" + annotation("Jane", "d") + "B.ZIP two\r\n" + annotation("Joan", "e"),
       "*" + up_line + "*" + games_line},
      {"its backup that a stopped run left", "UP/FILES.ORG", up_line, banner + success(1, 1), "",
       "A.ZIP one\r\n" + annotation("Jane", "d") + "B.ZIP two\r\n", "*" + up_line},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("UP/FILES.BBS", list);
    fs::create_directories(s.path("GAMES"));
    ASSERT_EQ(0, link(s.path("UP/FILES.BBS").c_str(), s.path(c.other_name).c_str())) << c.name;
    s.write("UL.LOG", c.log);
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(c.output, run.output) << c.name;
    EXPECT_EQ(c.errors, run.errors) << c.name;
    EXPECT_EQ(c.up, s.read("UP/FILES.BBS")) << c.name;
    EXPECT_EQ(c.marked, s.read("UL.LOG")) << c.name;
    if (std::string(c.other_name) == "UP/FILES.ORG") {
      EXPECT_EQ(list, s.read("UP/FILES.ORG")) << c.name;
      EXPECT_NE(inode_of(s, "UP/FILES.BBS"), inode_of(s, "UP/FILES.ORG")) << c.name;
    } else {
      EXPECT_EQ(inode_of(s, "UP/FILES.BBS"), inode_of(s, c.other_name)) << c.name;
      EXPECT_EQ(c.up, s.read(c.other_name)) << c.name;
    }
    // Nothing is made in an area whose list stays as it was.
    if (c.errors.empty()) continue;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("GAMES")) << c.name;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP")) << c.name;
  }
}

// A new file put in the place of a list by a program other than twk (a
// sysop's tool), by a rename over it.
void replace_by_another_program(const Scratch& s, const std::string& list,
                                const std::string& bytes) {
  s.write(list + ".NEW", bytes);
  ASSERT_EQ(0, rename(s.path(list + ".NEW").c_str(), s.path(list).c_str())) << list;
}

TEST(Nodes, AListWithANameInTwoAreasGivesTheOtherNameNothingButItsOwnNewList) {
  if (std::string why = cannot_hold(); !why.empty()) GTEST_SKIP() << why;
  // GAMES/FILES.BBS and UP/FILES.BBS are one list, and run A has an upload
  // for each area. A puts its new list in place under GAMES's name, which it
  // visits first, and then gives it UP's name. While A waits, a name of the
  // list is given another file: A must not put its new list over that file
  // under UP's name, nor give UP's name any other file than its new list.
  // Another twk run on another log with an upload into UP alone gives UP's
  // name no file of its own: the list has a name in GAMES too.
  const std::string list = "A.ZIP one\r\nB.ZIP two\r\n";
  struct Case {
    const char* name;
    Hold hold;
    void (*meanwhile)(const Scratch& s);
    std::string up;  // UP's list once A's log is run again
    bool up_given;   // UP's name finds A's new list, with the others
  } cases[] = {
      {"another twk run on another log tries UP's list while A puts GAMES's in place",
       {"rename,renameat2", 800000, "GAMES/FILES.TMP", rename_call},
       [](const Scratch& s) {
         s.write("UL2.LOG", "Bob UL UP\\B.ZIP 1, f t\r\n");
         Outcome other = run_twk(s, {"UL2.LOG"});
         EXPECT_EQ(1, other.status) << other.output;
         EXPECT_EQ("Bob UL UP\\B.ZIP 1, f t\r\n", s.read("UL2.LOG"));
       },
       "A.ZIP one\r\n" + annotation("Jane", "d") + "B.ZIP two\r\n" + annotation("Joan", "e"),
       true},
      {"another program replaces GAMES's list while A links its new one into UP",
       {"link", 800000, "UP/FILES.TMP", link_call},
       [](const Scratch& s) {
         replace_by_another_program(s, "GAMES/FILES.BBS", "A.ZIP one\r\nB.ZIP two\r\nC.ZIP\r\n");
       },
       "A.ZIP one\r\n" + annotation("Jane", "d") + "B.ZIP two\r\n",
       false},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" when ") + c.name;
    Scratch s;
    s.write("UP/FILES.BBS", list);
    fs::create_directory(s.path("GAMES"));
    ASSERT_EQ(0, link(s.path("UP/FILES.BBS").c_str(), s.path("GAMES/FILES.BBS").c_str()));
    const std::string up_line = "Jane UL UP\\A.ZIP 1, d t\r\n",
                      games_line = "Joan UL GAMES\\B.ZIP 1, e t\r\n";
    s.write("UL.LOG", up_line + games_line);
    HeldRun a(s, held_command(s, c.hold, "UL.LOG"));
    bool a_held = held(a, c.hold);
    if (a_held) c.meanwhile(s);
    Outcome first = a.end();
    ASSERT_TRUE(a_held) << "run A never waited in " << c.hold.calls << when;
    if (c.up_given) {
      EXPECT_EQ(banner + success(2, 2), first.output) << when;
      EXPECT_EQ("*" + up_line + "*" + games_line, s.read("UL.LOG")) << when;
      EXPECT_EQ(c.up, s.read("UP/FILES.BBS")) << when;
      EXPECT_EQ(inode_of(s, "UP/FILES.BBS"), inode_of(s, "GAMES/FILES.BBS")) << when;
      continue;
    }
    // UP's name is not given the new list: one non-fatal error, and UP's
    // upload stays unmarked for the next run.
    EXPECT_EQ(banner + "Error saving updated UP\\FILES.BBS\n" +
                  "   2 new log entries found.\n   2 updates completed.\n"
                  "TWK(1) - Non-fatal error\n",
              first.output)
        << when;
    EXPECT_EQ(up_line + "*" + games_line, s.read("UL.LOG")) << when;
    EXPECT_FALSE(s.exists("UP/FILES.TMP")) << when;
    // The list that UP's name finds is GAMES's backup too: running A's log
    // again leaves it so. An upload into GAMES gives GAMES a backup of its
    // own, and from the run after it UP's list is annotated.
    const std::string next_games = "Joan UL GAMES\\C.ZIP 1, g t\r\n";
    s.write("UL.LOG", s.read("UL.LOG") + next_games);
    Outcome again = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(1, again.status) << again.output << when;
    EXPECT_EQ(list, s.read("UP/FILES.BBS")) << when;
    Outcome next = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(banner + success(1, 1), next.output) << when;
    EXPECT_EQ(c.up, s.read("UP/FILES.BBS")) << when;
    EXPECT_EQ("*" + up_line + "*" + games_line + "*" + next_games, s.read("UL.LOG")) << when;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP")) << when;
  }
}

// chattr +a on a directory for as long as it lives, where the host lets
// it; taken off again so that the tree can be removed.
struct AppendOnly {
  explicit AppendOnly(const std::string& path)
      : path(path), set(run_command({"chattr", "+a", path}, "/").status == 0) {}
  ~AppendOnly() {
    if (set) run_command({"chattr", "-a", path}, "/");
  }
  std::string path;
  bool set;
};

TEST(Nodes, AnAppendOnlyAreaIsItsListsRenameFailureNightAfterNight) {
  Scratch s;
  LoopExt4 disk(s);
  if (!disk.unavailable.empty()) GTEST_SKIP() << disk.unavailable;
  const std::string games = "DOOM.ZIP d\r\n";
  s.write("UP/FILES.BBS", "A.ZIP a\r\nB.ZIP b\r\n");
  s.write("GAMES/FILES.BBS", games);
  AppendOnly held(s.path("GAMES"));
  if (!held.set) GTEST_SKIP() << "chattr +a is refused here";
  const std::string doom = "Ann UL " + s.dos("GAMES") + "\\DOOM.ZIP 1, d t\r\n";
  s.write("UL.LOG", doom);
  // Each night a new upload into UP; GAMES's stays unmarked.
  struct Night {
    std::string file, caller;
  } nights[] = {{"A.ZIP", "Jane"}, {"B.ZIP", "John"}};
  std::string up = s.read("UP/FILES.BBS"), marked = doom;
  for (const Night& night : nights) {
    std::string when = " on the night of " + night.caller + "'s upload";
    std::string line = night.caller + " UL " + s.dos("UP") + "\\" + night.file + " 1, e t\r\n";
    s.write("UL.LOG", s.read("UL.LOG") + line);
    marked += "*" + line;
    std::string old_up = s.read("UP/FILES.BBS");
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(1, run.status) << run.output << when;
    EXPECT_EQ(0u,
              run.output.find(banner + "Error saving updated " + s.dos("GAMES") + "\\FILES.BBS\n"))
        << run.output << when;
    EXPECT_NE(std::string::npos, run.output.find("TWK(1) - Non-fatal error\n")) << when;
    EXPECT_EQ(games, s.read("GAMES/FILES.BBS")) << when;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("GAMES")) << when;
    std::size_t at = up.find(night.file);
    up.insert(up.find('\n', at) + 1, annotation(night.caller, "e"));
    EXPECT_EQ(up, s.read("UP/FILES.BBS")) << when;
    EXPECT_EQ(old_up, s.read("UP/FILES.ORG")) << when;
    EXPECT_EQ(marked, s.read("UL.LOG")) << when;
    EXPECT_EQ((std::vector<std::string>{"GAMES", "UL.LOG", "UP"}), s.names()) << when;
  }
}

// One run over two nodes' logs with uploads into shared areas, one name
// uploaded by both into UP, killed at each of its renames in turn (the
// journals', the lists', the logs'), while node 1's BBS logs one more
// upload of that name meanwhile; then run again. Every upload gets its line
// once, every log is marked, and no journal stays.
TEST(Nodes, ARunOverTwoLogsKilledAtAnyRenameIsFinishedByTheNext) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  const std::string list = "SAME.ZIP a\r\nSAME.ZIP b\r\nSAME.ZIP c\r\nONE.ZIP d\r\n";
  bool finished = false;
  for (int when = 1; !finished && when < 20; ++when) {
    Scratch s;
    s.write("UP/FILES.BBS", list);
    s.write("GAMES/FILES.BBS", "TWO.ZIP e\r\n");
    s.write("UL01.LOG", "Ann UL UP\\SAME.ZIP 1, d1 t\r\nAnn UL UP\\ONE.ZIP 1, e1 t\r\n");
    s.write("UL02.LOG", "Bob UL UP\\SAME.ZIP 1, d2 t\r\nBob UL GAMES\\TWO.ZIP 1, d2 t\r\n");
    Outcome run = run_command(traced_twk({"-e", "trace=rename", "-e",
                                          "inject=rename:signal=KILL:when=" + std::to_string(when)},
                                         {"UL*.LOG"}),
                              s.root);
    finished = run.status == 0;
    if (!finished) {
      ASSERT_EQ(128 + 9, run.status) << when << run.output;
      append_as_the_bbs(s.path("UL01.LOG"), "Cy UL UP\\SAME.ZIP 1, d3 t\r\n");
      Outcome again = run_twk(s, {"UL*.LOG"});
      ASSERT_EQ(0, again.status) << when << again.output;
    }
    std::string up = s.read("UP/FILES.BBS");
    for (const char* caller : {"Ann", "Bob", "Cy"}) {
      std::string date = caller[0] == 'A' ? "d1" : caller[0] == 'B' ? "d2" : "d3";
      EXPECT_EQ(finished && caller[0] == 'C' ? 0 : 1, count(up, annotation(caller, date)))
          << caller << " killed at rename " << when << " in\n"
          << up;
    }
    EXPECT_EQ(1, count(up, annotation("Ann", "e1"))) << when;
    EXPECT_EQ(1, count(s.read("GAMES/FILES.BBS"), annotation("Bob", "d2"))) << when;
    for (const char* log : {"UL01.LOG", "UL02.LOG"}) {
      std::vector<std::string> lines;
      std::string text = s.read(log);
      for (std::size_t at = 0; at < text.size(); at = text.find("\r\n", at) + 2)
        EXPECT_EQ('*', text[at]) << log << " killed at rename " << when << ":\n" << text;
    }
    EXPECT_EQ((std::vector<std::string>{"GAMES", "UL01.LOG", "UL02.LOG", "UP"}), s.names()) << when;
  }
  EXPECT_TRUE(finished) << "the run was killed at every one of its renames";
}

}  // namespace
