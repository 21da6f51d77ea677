// A log's own files are named from the file the log is, however a run
// names it: the journal by the log's name on disk beside its real file, the
// tag of the put-aside temporaries by its real path. A rerun by hand under
// another spelling or through a link, two logs that share a stem, a log
// rotated while a journal stands, a rerun killed again, and the put-aside
// temporaries of stopped runs: each upload is annotated once, and nothing
// of twk's own is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

namespace fs = std::filesystem;

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// twk's own files below s's root, in any letter case: journals and
// temporaries, which a run that finished leaves none of.
std::vector<std::string> own_files_left(const Scratch& s) {
  std::vector<std::string> left;
  for (const auto& entry : snapshot(s)) {
    std::string upper = entry.first;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ends_with(upper, ".JNL") || ends_with(upper, ".TMP") || ends_with(upper, ".TWK-OLD") ||
        ends_with(upper, ".TWK-LATE"))
      left.push_back(entry.first);
  }
  return left;
}

// Whether every line of log is marked as handled.
bool all_marked(const std::string& log) {
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
    if (log[at] != '*') return false;
  return !log.empty();
}

// The put-aside temporaries (FILES.<tag>.TMP) in the areas A0 to A<areas - 1>
// below s, by name, with how many areas hold one of that name.
std::map<std::string, int> put_aside(const Scratch& s, int areas) {
  std::map<std::string, int> tagged;
  for (int area = 0; area < areas; ++area)
    for (const std::string& name : s.names("A" + std::to_string(area)))
      if (name.rfind("FILES.", 0) == 0 && ends_with(name, ".TMP") && name != "FILES.TMP")
        ++tagged[name];
  return tagged;
}

// twk run on arguments in directory below s's root ("" for the root), under
// prefix (such as a lower open-file limit), killed (kill -9) by strace as
// options say.
Outcome killed(const Scratch& s, const std::vector<std::string>& options,
               const std::vector<std::string>& arguments, const std::string& directory = "",
               std::vector<std::string> prefix = {}) {
  std::vector<std::string> traced = traced_twk(options, arguments);
  prefix.insert(prefix.end(), traced.begin(), traced.end());
  return run_command(prefix, s.path(directory));
}

// strace's options that kill twk at its rename numbered when: the journal's
// is the first, then one for each list put in place, and the log's last.
std::vector<std::string> at_rename(int when) {
  return {"-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=" + std::to_string(when)};
}

// strace's options that kill twk at its first write to relative below s's
// root, by either name of it.
std::vector<std::string> at_first_write(const Scratch& s, const std::string& relative) {
  std::vector<std::string> options = {"-P", relative, "-P", s.path(relative)};
  options.insert(options.end(), {"-e", "trace=write", "-e", "inject=write:signal=KILL:when=1"});
  return options;
}

const int killed_status = 128 + 9;

TEST(LogIdentity, ARerunByHandUnderAnotherNameOfTheLogAnnotatesEachUploadOnce) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // Cron's run on UL.LOG is killed with both lists in place and the log
  // unmarked; the sysop runs twk again by hand, naming the log otherwise.
  struct Case {
    const char* name;
    std::string directory;  // where the rerun runs, below the root
    bool absolute;          // the log given by its absolute path
    std::string log;        // or as given here
  } cases[] = {
      {"in lower case", "", false, "ul.log"},
      {"with ./ in front", "", false, "./UL.LOG"},
      {"by its absolute path", "", true, ""},
      {"through a link in another directory", "NODE", false, "UL.LOG"},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" when the rerun names the log ") + c.name;
    Bbs s;
    const std::string game = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t"),
                      doom = s.upload("John", "GAMES", "DOOM.ZIP", " 1, 01-03-94 t");
    s.write("UL.LOG", game + doom);
    fs::create_directory(s.path("NODE"));
    fs::create_symlink("../UL.LOG", s.path("NODE/UL.LOG"));
    ASSERT_EQ(killed_status, run_twk_stopped_before_the_log(s, {"UL.LOG"}, 2).status) << when;
    ASSERT_EQ(game + doom, s.read("UL.LOG")) << "the log was marked" << when;
    ASSERT_TRUE(s.exists("UL.LOG.JNL")) << when;

    Outcome rerun = run_twk(s, {c.absolute ? s.path("UL.LOG") : c.log}, s.path(c.directory));
    EXPECT_EQ(banner + success(2, 2), rerun.output) << when;
    EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "01-02-94") + "OTHER.ZIP  Other\r\n",
              s.read("UP/FILES.BBS"))
        << when;
    EXPECT_EQ("DOOM.ZIP Doom\r\n" + annotation("John", "01-03-94"), s.read("GAMES/FILES.BBS"))
        << when;
    EXPECT_EQ("GAME.ZIP  A game\r\nOTHER.ZIP  Other\r\n", s.read("UP/FILES.ORG")) << when;
    EXPECT_EQ("*" + game + "*" + doom, s.read("UL.LOG")) << when;
    EXPECT_TRUE(fs::is_symlink(s.path("NODE/UL.LOG"))) << when;
    EXPECT_EQ(std::vector<std::string>{}, own_files_left(s)) << when;
  }
}

TEST(LogIdentity, ALinkedLogsJournalAndTemporaryGoBesideTheLogItself) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // The node's UL.LOG is a link to the log in MAX; twk is given the link.
  Bbs s;
  const std::string game = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t");
  s.write("MAX/UL.LOG", game);
  fs::create_directory(s.path("NODE"));
  fs::create_symlink("../MAX/UL.LOG", s.path("NODE/UL.LOG"));
  ASSERT_EQ(killed_status, run_twk_stopped_before_the_log(s, {"NODE/UL.LOG"}, 1).status);
  // Stopped at the log's rename: the log has its second name for it.
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UL.LOG.JNL", "UL.LOG.twk-old", "UL.TMP"}),
            s.names("MAX"));
  EXPECT_EQ(std::vector<std::string>{"UL.LOG"}, s.names("NODE"));
  EXPECT_EQ(game, s.read("MAX/UL.LOG"));

  // Run again through the link from the node's directory, as cron does.
  Outcome rerun = run_twk(s, {"UL.LOG"}, s.path("NODE"));
  EXPECT_EQ(banner + success(1, 1), rerun.output);
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "01-02-94") + "OTHER.ZIP  Other\r\n",
            s.read("UP/FILES.BBS"));
  EXPECT_EQ(std::vector<std::string>{"UL.LOG"}, s.names("MAX"));
  EXPECT_EQ(std::vector<std::string>{"UL.LOG"}, s.names("NODE"));
  EXPECT_TRUE(fs::is_symlink(s.path("NODE/UL.LOG")));
  EXPECT_EQ("*" + game, s.read("MAX/UL.LOG"));
  EXPECT_EQ(std::vector<std::string>{}, own_files_left(s));
}

// A log whose temporary would be the log itself, however it is named: a
// link to a log named UL.TMP ends the run with status 5 before anything is
// made, and the log stays as it was.
TEST(LogIdentity, ALinkToALogNamedLikeItsTemporaryIsStatus5) {
  for (const char* target : {"LOGS/UL.TMP", "LOGS/ul.tmp"}) {
    Scratch s;
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
    const std::string log = log_of(s, {{"GAME.ZIP", "Jane"}});
    s.write(target, log);
    fs::create_symlink(target, s.path("UL.LOG"));
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(5, run.status) << target << run.output;
    EXPECT_EQ("twk: UL.LOG: its temporary copy would be the log itself\n", run.errors) << target;
    EXPECT_EQ(log, s.read(target)) << target;
    EXPECT_EQ("GAME.ZIP x\r\n", s.read("UP/FILES.BBS")) << target;
    EXPECT_EQ(std::vector<std::string>{fs::path(target).filename().string()}, s.names("LOGS"))
        << target;
  }
}

// A list reached by a link to a file named like its own temporary or
// backup (SHARED/UP.TMP, SHARED/UP.ORG): that file is the list, no file of
// twk's, and is neither removed nor written over. Its temporary is refused
// before anything is made (status 2); its backup is, where the new list
// stands written beside it, as a backup that could not be made, leaving
// the list as it was.
TEST(LogIdentity, AListLinkedToAFileNamedLikeItsTemporaryOrBackupStays) {
  struct Case {
    const char* target;
    int status;
    std::vector<std::string> after;  // in SHARED
  } cases[] = {
      {"SHARED/UP.TMP", 2, {"UP.TMP"}},
      {"SHARED/up.tmp", 2, {"up.tmp"}},
      {"SHARED/UP.ORG", 2, {"UP.ORG", "UP.TMP"}},
  };
  for (const Case& c : cases) {
    Scratch s;
    const std::string list = "GAME.ZIP x\r\n";
    s.write(c.target, list);
    fs::create_directories(s.path("UP"));
    fs::create_symlink("../" + std::string(c.target), s.path("UP/FILES.BBS"));
    const std::string log = log_of(s, {{"GAME.ZIP", "Jane"}});
    s.write("UL.LOG", log);
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(c.status, run.status) << c.target << run.output;
    EXPECT_EQ(list, s.read(c.target)) << c.target;
    EXPECT_EQ(c.after, s.names("SHARED")) << c.target;
    EXPECT_EQ(log, s.read("UL.LOG")) << c.target;
  }
}

// A name of twk's own that finds a file of the run's, the log or a list,
// is no leftover of twk's, and that file is neither removed nor written
// over: a FILES.ORG or FILES.TMP that is a hard link to the log, a list
// reached by a link to the log's journal. An area's backup ends as a
// backup that could not be made (two non-fatal errors, the new list left
// as FILES.TMP), its temporary as one that could not be created (status
// 2), the log's journal with status 5 before any list is put in place.
TEST(LogIdentity, AFileOfTheRunsAtANameOfTwksOwnStays) {
  struct Case {
    const char* name;
    void (*make)(const Scratch& s);
    int status;
    std::string errors;
    const char* kept;  // the file of the run's at twk's name, as it was
  } cases[] = {
      {"UP's FILES.ORG a hard link to the log",
       [](const Scratch& s) { fs::create_hard_link(s.path("UL.LOG"), s.path("UP/FILES.ORG")); }, 2,
       "twk: @/UP/FILES.ORG: File exists\n", "UP/FILES.ORG"},
      {"UP's FILES.TMP a hard link to the log",
       [](const Scratch& s) { fs::create_hard_link(s.path("UL.LOG"), s.path("UP/FILES.TMP")); }, 2,
       "twk: @/UP/FILES.TMP: File exists\n", "UP/FILES.TMP"},
      {"GAMES's list a link to the log's journal",
       [](const Scratch& s) {
         fs::rename(s.path("GAMES/FILES.BBS"), s.path("UL.LOG.JNL"));
         fs::create_symlink("../UL.LOG.JNL", s.path("GAMES/FILES.BBS"));
       },
       5, "twk: UL.LOG: its journal UL.LOG.JNL is a file of this run, not twk's\n", "UL.LOG.JNL"},
  };
  for (const Case& c : cases) {
    Bbs s;
    const std::string log = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t") +
                            s.upload("John", "GAMES", "DOOM.ZIP", " 1, 01-03-94 t");
    s.write("UL.LOG", log);
    c.make(s);
    const std::string kept = s.read(c.kept);
    Outcome run = run_twk(s, {"-W0", "UL.LOG"});
    EXPECT_EQ(c.status, run.status) << c.name << run.output;
    std::string errors = c.errors;
    if (std::size_t at = errors.find('@'); at != std::string::npos) errors.replace(at, 1, s.root);
    EXPECT_EQ(errors, run.errors) << c.name;
    EXPECT_EQ(kept, s.read(c.kept)) << c.name;
    EXPECT_FALSE(fs::is_symlink(s.path(c.kept))) << c.name;
  }
}

TEST(LogIdentity, TwoLogsWhoseNamesShareAStemKeepTheirJournalsApart) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // UL.1 and UL.2, the logs of two nodes, both have an upload into UP.
  // UL.1's run is killed before its log; UL.2's run then finishes; only
  // then is UL.1's log run again. (Their temporaries are both UL.TMP, so
  // runs on the two never overlap.)
  Bbs s;
  const std::string game = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t"),
                    other = s.upload("John", "UP", "OTHER.ZIP", " 1, 01-03-94 t");
  s.write("UL.1", game);
  s.write("UL.2", other);
  ASSERT_EQ(killed_status, run_twk_stopped_before_the_log(s, {"UL.1"}, 1).status);
  ASSERT_TRUE(s.exists("UL.1.JNL"));

  Outcome second = run_twk(s, {"UL.2"});
  EXPECT_EQ(banner + success(1, 1), second.output);
  EXPECT_TRUE(s.exists("UL.1.JNL")) << "UL.2's run removed UL.1's journal";
  EXPECT_FALSE(s.exists("UL.2.JNL"));
  EXPECT_EQ("*" + other, s.read("UL.2"));

  Outcome rerun = run_twk(s, {"UL.1"});
  EXPECT_EQ(banner + success(1, 1), rerun.output);
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "01-02-94") + "OTHER.ZIP  Other\r\n" +
                annotation("John", "01-03-94"),
            s.read("UP/FILES.BBS"));
  EXPECT_EQ("*" + game, s.read("UL.1"));
  EXPECT_EQ("*" + other, s.read("UL.2"));
  EXPECT_EQ(std::vector<std::string>{}, own_files_left(s));
}

// The inode number of relative below s; 0 where there is none.
ino_t inode_number(const Scratch& s, const std::string& relative) {
  struct stat st;
  return lstat(s.path(relative).c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(LogIdentity, ARotatedLogWithTheSameFirstUploadIsANewLog) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // The run on Jane's upload is killed with the list in place and the
  // journal standing. The sysop rotates the log, and the BBS starts a new
  // UL.LOG whose first line is Jane's second upload of GAME.ZIP that day:
  // the very bytes of the old log. On a fresh ext4, which hands a freed
  // inode number out again at once, the new log may even get the old log's
  // inode number; only its birth time tells the two apart then.
  struct Case {
    const char* name;
    bool copied;  // the old log copied to UL.OLD and removed, or moved there
  } cases[] = {
      {"moved to UL.OLD", false},
      {"copied to UL.OLD and removed, its inode number free again", true},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" when the old log is ") + c.name;
    Scratch s;
    LoopExt4 disk(s);
    if (!disk.unavailable.empty()) GTEST_SKIP() << disk.unavailable;
    const std::string jane = log_of(s, {{"GAME.ZIP", "Jane"}});
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\nOTHER.ZIP y\r\n");
    s.write("UL.LOG", jane);
    ASSERT_EQ(killed_status, run_twk_stopped_before_the_log(s, {"UL.LOG"}, 1).status) << when;
    ASSERT_TRUE(s.exists("UL.LOG.JNL")) << when;
    const std::string once = "GAME.ZIP x\r\n" + annotation("Jane", "01-02-94") + "OTHER.ZIP y\r\n";
    ASSERT_EQ(once, s.read("UP/FILES.BBS")) << when;
    const ino_t old_inode = inode_number(s, "UL.LOG");
    if (c.copied) {
      s.write("UL.OLD", s.read("UL.LOG"));
      fs::remove(s.path("UL.LOG"));
    } else {
      fs::rename(s.path("UL.LOG"), s.path("UL.OLD"));
    }
    // The rotation comes a while after the run: the two logs' birth times
    // differ.
    usleep(20000);
    s.write("UL.LOG", jane);
    std::string inode = inode_number(s, "UL.LOG") == old_inode ? " (the old log's inode number)"
                                                               : " (a new inode number)";
    if (c.copied) RecordProperty("inode_number_reused", inode);

    Outcome rerun = run_twk(s, {"UL.LOG"});
    when += inode;
    EXPECT_EQ(banner + success(1, 1), rerun.output) << when;
    EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94") + annotation("Jane", "01-02-94") +
                  "OTHER.ZIP y\r\n",
              s.read("UP/FILES.BBS"))
        << "2 lines for 2 uploads" << when;
    EXPECT_EQ(once, s.read("UP/FILES.ORG")) << when;
    EXPECT_EQ("*" + jane, s.read("UL.LOG")) << when;
    EXPECT_EQ(jane, s.read("UL.OLD")) << when;
    EXPECT_EQ(std::vector<std::string>{}, own_files_left(s)) << when;
  }
}

TEST(LogIdentity, ARerunKilledAtItsJournalAndThenBeforeItsLogLeavesEachUploadOnce) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // Run 1 is killed before its log, with both lists in place. The BBS
  // logs John's upload; run 2 is killed as it puts its journal in place,
  // which names John's line too. The BBS logs Late's upload; run 3 is
  // killed before its log, with UP's list in place. Run 4 finishes.
  struct Case {
    const char* name;
    std::vector<std::string> (*kill)(const Scratch& s);
  } cases[] = {
      {"as it writes its journal",
       [](const Scratch& s) { return at_first_write(s, "UL.LOG.JNL.TMP"); }},
      {"as it renames its journal into place", [](const Scratch&) { return at_rename(1); }},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" when run 2 is killed ") + c.name;
    Bbs s;
    s.write("UP/FILES.BBS", "GAME.ZIP g\r\nOTHER.ZIP o\r\nLATE.ZIP l\r\n");
    const std::string jane = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t"),
                      ann = s.upload("Ann", "GAMES", "DOOM.ZIP", " 1, 01-02-94 t"),
                      john = s.upload("John", "UP", "OTHER.ZIP", " 1, 01-03-94 t"),
                      late = s.upload("Late", "UP", "LATE.ZIP", " 1, 01-04-94 t");
    s.write("UL.LOG", jane + ann);
    ASSERT_EQ(killed_status, run_twk_stopped_before_the_log(s, {"UL.LOG"}, 2).status) << when;
    const std::string journal = s.read("UL.LOG.JNL");
    append_as_the_bbs(s.path("UL.LOG"), john);
    ASSERT_EQ(killed_status, killed(s, c.kill(s), {"UL.LOG"}).status) << when;
    EXPECT_EQ(journal, s.read("UL.LOG.JNL")) << "run 2's journal took the place of run 1's" << when;
    append_as_the_bbs(s.path("UL.LOG"), late);
    ASSERT_EQ(killed_status, run_twk_stopped_before_the_log(s, {"UL.LOG"}, 1).status) << when;
    EXPECT_EQ(jane + ann + john + late, s.read("UL.LOG")) << when;

    Outcome last = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(banner + success(4, 4), last.output) << when;
    EXPECT_EQ("GAME.ZIP g\r\n" + annotation("Jane", "01-02-94") + "OTHER.ZIP o\r\n" +
                  annotation("John", "01-03-94") + "LATE.ZIP l\r\n" +
                  annotation("Late", "01-04-94"),
              s.read("UP/FILES.BBS"))
        << when;
    EXPECT_EQ("DOOM.ZIP Doom\r\n" + annotation("Ann", "01-02-94"), s.read("GAMES/FILES.BBS"))
        << when;
    EXPECT_EQ("*" + jane + "*" + ann + "*" + john + "*" + late, s.read("UL.LOG")) << when;
    EXPECT_EQ(std::vector<std::string>{}, own_files_left(s)) << when;
  }
}

// prlimit's command for a run that may hold few files open: one over many
// areas keeps its first lists open and puts the rest aside under its tag.
const std::vector<std::string> low_limit = {"prlimit", "--nofile=64:64"};

bool have_prlimit() { return run_command({"prlimit", "--version"}, "/").status == 0; }

TEST(LogIdentity, PutAsideTemporariesOfAKilledRunGoWithARerunThatPutsNoneAside) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  if (!have_prlimit()) GTEST_SKIP() << "prlimit is not installed";
  // Cron's run under a low open-file limit is killed with its lists put
  // aside; the sysop's rerun by hand has no such limit, and names its own
  // temporaries FILES.TMP.
  struct Case {
    const char* name;
    int rename;  // the rename it is killed at
  } cases[] = {
      {"at its journal, before any list is in place", 1},
      {"with 100 of its lists in place", 102},
  };
  for (const Case& c : cases) {
    std::string when = std::string(" when the run is killed ") + c.name;
    ManyAreas bbs(120);
    ASSERT_EQ(killed_status, killed(bbs, at_rename(c.rename), {"UL.LOG"}, "", low_limit).status)
        << when;
    std::map<std::string, int> tagged = put_aside(bbs, bbs.areas);
    ASSERT_EQ(1u, tagged.size()) << when;
    ASSERT_LT(10, tagged.begin()->second) << "few lists were put aside" << when;

    Outcome rerun = run_twk(bbs, {"UL.LOG"});
    EXPECT_EQ(banner + success(bbs.areas, bbs.areas), rerun.output) << when;
    EXPECT_EQ("", bbs.first_unfinished()) << when;
    EXPECT_EQ(std::vector<std::string>{}, own_files_left(bbs)) << when;
  }
}

TEST(LogIdentity, TwoNodesWhoseLogsHaveOneNamePutAsideUnderTwoTags) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  if (!have_prlimit()) GTEST_SKIP() << "prlimit is not installed";
  // Each node runs `cd NODEn && twk UL.LOG` under a low open-file limit,
  // over the same many areas; both are killed with their lists put aside.
  // Each area beyond those kept open holds one put-aside temporary of
  // each; then each node's rerun finishes its own log.
  const int areas = 80;
  Scratch s;
  for (int area = 0; area < areas; ++area) {
    std::string n = std::to_string(area);
    s.write("A" + n + "/FILES.BBS", "F" + n + ".ZIP x\r\nG" + n + ".ZIP y\r\n");
  }
  for (const char* node : {"NODE1", "NODE2"}) {
    std::string log;
    for (int area = 0; area < areas; ++area) {
      std::string n = std::to_string(area);
      log += std::string(node) + " UL " + s.dos("A" + n) + "\\" + (node[4] == '1' ? "F" : "G") + n +
             ".ZIP 1, d t\r\n";
    }
    s.write(std::string(node) + "/UL.LOG", log);
    ASSERT_EQ(killed_status, killed(s, at_rename(1), {"UL.LOG"}, node, low_limit).status) << node;
  }
  // Each area of those beyond the first lists that a run keeps open holds
  // one of each node's put-aside temporaries.
  std::map<std::string, int> tagged = put_aside(s, areas);
  ASSERT_EQ(2u, tagged.size()) << "the two nodes' put-aside temporaries have one name";
  EXPECT_EQ(tagged.begin()->second, tagged.rbegin()->second);
  EXPECT_LT(10, tagged.begin()->second);

  for (const char* node : {"NODE1", "NODE2"}) {
    Outcome rerun = run_twk(s, {"UL.LOG"}, s.path(node));
    EXPECT_EQ(banner + success(areas, areas), rerun.output) << node;
    EXPECT_TRUE(all_marked(s.read(std::string(node) + "/UL.LOG"))) << node;
  }
  for (int area = 0; area < areas; ++area) {
    std::string n = std::to_string(area);
    EXPECT_EQ("F" + n + ".ZIP x\r\n" + annotation("NODE1", "d") + "G" + n + ".ZIP y\r\n" +
                  annotation("NODE2", "d"),
              s.read("A" + n + "/FILES.BBS"))
        << "A" << n;
  }
  EXPECT_EQ(std::vector<std::string>{}, own_files_left(s));
}

}  // namespace
