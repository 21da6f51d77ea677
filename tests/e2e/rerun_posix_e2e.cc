// Running twk again after a run that was stopped or failed: it changes only
// what is still undone, and takes nothing a finished run wrote for proof
// that a new upload was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/scratch.h"

namespace {

namespace fs = std::filesystem;

// Every file below s's root, with the root in the log's lines as "@".
Files relative(const Scratch& s) {
  std::string root = s.dos("UP");
  root.resize(root.size() - 2);
  Files files = snapshot(s);
  for (auto& [path, bytes] : files)
    for (std::size_t at; (at = bytes.find(root)) != std::string::npos;)
      bytes.replace(at, root.size(), "@");
  return files;
}

// The device and inode of path below s's root: which file it is.
std::string identity_of(const Scratch& s, const std::string& path) {
  struct stat st;
  if (stat((s.root + "/" + path).c_str(), &st) != 0) return "<missing>";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// A run stopped after it put the lists in place but not the log, followed
// by one more run (with uploads the BBS logged meanwhile, if any), leaves
// each list, its backup and the log as two runs that both finished would
// have: the first on the log, the second on the uploads logged meanwhile.
TEST(Rerun, AnnotationsOfAStoppedRunAreNotWrittenAgain) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<Upload> uploads, meanwhile;
    std::vector<std::string> switches;
  } cases[] = {
      {"one upload", "GAME.ZIP x\r\nB.ZIP\r\n", {{"GAME.ZIP", "Jane"}}, {}, {}},
      {"three uploads, two lines",
       "X.ZIP a\r\nY.ZIP\r\nX.ZIP b\r\n",
       {{"X.ZIP", "One"}, {"X.ZIP", "Two"}, {"X.ZIP", "Three"}},
       {},
       {}},
      {"a later upload of the name",
       "X.ZIP a\r\nX.ZIP b\r\nX.ZIP c\r\n",
       {{"X.ZIP", "One"}, {"X.ZIP", "Two"}},
       {{"X.ZIP", "Later"}},
       {}},
      {"another file meanwhile",
       "X.ZIP a\r\nY.ZIP b\r\n",
       {{"X.ZIP", "One"}},
       {{"Y.ZIP", "Two"}, {"X.ZIP", "Three"}},
       {}},
      {"last line without break", "A.ZIP\r\nFOO.ZIP", {{"FOO.ZIP", "Jane"}}, {}, {}},
      {"older annotations below",
       "X.ZIP a\r\n" + annotation("Old", "01-01-90") + "Y.ZIP\r\n",
       {{"X.ZIP", "New"}},
       {},
       {}},
      {"colours and spacing", "X.ZIP a\r\n", {{"X.ZIP", "Jane"}}, {}, {"-C1", "-C2", "-S3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.switches;
    arguments.push_back("UL.LOG");
    // Both runs finishing, one after the other.
    Scratch both;
    both.write("UP/FILES.BBS", c.list);
    both.write("UL.LOG", log_of(both, c.uploads));
    ASSERT_EQ(0, run_twk(both, arguments).status) << c.name;
    both.write("UL.LOG", both.read("UL.LOG") + log_of(both, c.meanwhile));
    ASSERT_EQ(0, run_twk(both, arguments).status) << c.name;
    // The first run's lists replaced, its log not.
    Scratch again;
    again.write("UP/FILES.BBS", c.list);
    again.write("UL.LOG", log_of(again, c.uploads));
    ASSERT_EQ(128 + 9, run_twk_stopped_before_the_log(again, arguments, 1).status) << c.name;
    again.write("UL.LOG", again.read("UL.LOG") + log_of(again, c.meanwhile));
    Outcome rerun = run_twk(again, arguments);
    EXPECT_EQ(0, rerun.status) << c.name;
    EXPECT_EQ(relative(both), relative(again)) << c.name;
  }
}

TEST(Rerun, AnEarlierNightsAnnotationIsNoProofForANewUpload) {
  // Jane's GAME.ZIP is annotated one night. The next day Bob uploads a
  // second GAME.ZIP, which the BBS lists below the first, and Jane uploads
  // GAME.ZIP again on the same day as before.
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP first\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  ASSERT_EQ(0, run_twk(s, {"UL.LOG"}).status);
  s.write("UP/FILES.BBS", s.read("UP/FILES.BBS") + "GAME.ZIP second\r\n");
  s.write("UL.LOG", s.read("UL.LOG") + log_of(s, {{"GAME.ZIP", "Bob"}, {"GAME.ZIP", "Jane"}}));
  EXPECT_EQ(banner + success(2, 2), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ("GAME.ZIP first\r\n" + annotation("Jane", "01-02-94") + annotation("Jane", "01-02-94") +
                "GAME.ZIP second\r\n" + annotation("Bob", "01-02-94"),
            s.read("UP/FILES.BBS"));
  EXPECT_EQ(std::string::npos, s.read("UL.LOG").find("\nBob")) << "Bob's line is marked";
}

// A run stopped before its log was in place had in flight only the lines
// it handled, not the start of one that the BBS was still writing: once
// whole, that line's upload is annotated even where an earlier night's
// annotation of its name, caller and date stands.
TEST(Rerun, ALineTheBbsWasWritingWasNotInFlight) {
  std::vector<std::string> arguments = {"UL.LOG"};
  Scratch both, again;
  // Jane's line, up to its date.
  auto jane = [](const Scratch& s) { return log_of(s, {{"GAME.ZIP", "Jane"}}); };
  auto half = [&jane](const Scratch& s) { return jane(s).find(", ") + 5; };
  for (Scratch* s : {&both, &again}) {
    s->write("UP/FILES.BBS", "GAME.ZIP first\r\n");
    s->write("UL.LOG", jane(*s));
    ASSERT_EQ(0, run_twk(*s, arguments).status);
    s->write("UP/FILES.BBS", s->read("UP/FILES.BBS") + "GAME.ZIP second\r\n");
    s->write("UL.LOG",
             s->read("UL.LOG") + log_of(*s, {{"GAME.ZIP", "Bob"}}) + jane(*s).substr(0, half(*s)));
  }
  ASSERT_EQ(0, run_twk(both, arguments).status);
  ASSERT_EQ(128 + 9, run_twk_stopped_before_the_log(again, arguments, 1).status);
  for (Scratch* s : {&both, &again}) {
    s->write("UL.LOG", s->read("UL.LOG") + jane(*s).substr(half(*s)));
    EXPECT_EQ(0, run_twk(*s, arguments).status);
  }
  EXPECT_EQ(relative(both), relative(again));
  EXPECT_EQ("GAME.ZIP first\r\n" + annotation("Jane", "01-02-94") + annotation("Bob", "01-02-94") +
                annotation("Jane", "01-02-94") + "GAME.ZIP second\r\n",
            again.read("UP/FILES.BBS"));
}

TEST(Rerun, WhatARunWouldNotChangeKeepsItsBytesAndItsIdentity) {
  struct Case {
    const char* name;
    std::string log;
  } cases[] = {
      {"nothing new in the log", "*Jane UL UP\\GAME.ZIP 1, 01-02-94 t\r\n"},
      {"an upload the list does not name", "Jane UL UP\\OTHER.ZIP 1, 01-02-94 t\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("UP/FILES.BBS", "GAME.ZIP x\n");
    s.write("UP/FILES.ORG", "an earlier backup\r\n");
    s.write("UL.LOG", c.log);
    Files before = snapshot(s);
    std::string list = identity_of(s, "UP/FILES.BBS"), backup = identity_of(s, "UP/FILES.ORG");
    std::string log = identity_of(s, "UL.LOG");
    ASSERT_EQ(0, run_twk(s, {"UL.LOG"}).status) << c.name;
    Files after = snapshot(s);
    EXPECT_EQ(list, identity_of(s, "UP/FILES.BBS")) << c.name;
    EXPECT_EQ(backup, identity_of(s, "UP/FILES.ORG")) << c.name;
    if (c.log[0] == '*') {
      EXPECT_EQ(before, after) << c.name;
      EXPECT_EQ(log, identity_of(s, "UL.LOG")) << c.name;
    } else {
      // Done all the same: the upload is not listed.
      EXPECT_EQ("*" + c.log.substr(0, c.log.size() - 1) + "\r\n", s.read("UL.LOG")) << c.name;
      after["UL.LOG"] = before["UL.LOG"];
      EXPECT_EQ(before, after) << c.name;
    }
  }
}

TEST(Rerun, OneAreaThatCannotBePutInPlaceHoldsBackOnlyItsOwnUploads) {
  // Night after night BAD's list cannot be put in place (its FILES.ORG is a
  // directory) while UP gets new uploads; then BAD is mended. The tree ends
  // as it would have had BAD been well all along.
  Scratch failing, well;
  for (Scratch* s : {&failing, &well}) {
    s->write("UP/FILES.BBS", "A.ZIP\r\nB.ZIP\r\nC.ZIP\r\n");
    s->write("BAD/FILES.BBS", "X.ZIP\r\n");
  }
  fs::create_directories(failing.root + "/BAD/FILES.ORG");
  const char* nightly[] = {"A.ZIP", "B.ZIP", "C.ZIP"};
  for (int night = 0; night < 3; ++night) {
    for (Scratch* s : {&failing, &well}) {
      std::string log = night == 0 ? "Ann UL " + s->dos("BAD") + "\\X.ZIP 1, 01-02-94 t\r\n" : "";
      log += log_of(*s, {{nightly[night], "N" + std::to_string(night)}});
      s->write("UL.LOG", (night == 0 ? "" : s->read("UL.LOG")) + log);
    }
    Outcome run = run_twk(failing, {"UL.LOG"});
    EXPECT_EQ(2, run.status) << night << run.output;
    // BAD's upload, and the night's own.
    EXPECT_NE(std::string::npos, run.output.find("   2 new log entries found.\n"))
        << night << run.output;
    EXPECT_EQ(0, run_twk(well, {"UL.LOG"}).status) << night;
    EXPECT_EQ(well.read("UP/FILES.BBS"), failing.read("UP/FILES.BBS")) << night;
    EXPECT_EQ(well.read("UP/FILES.ORG"), failing.read("UP/FILES.ORG")) << night;
  }
  fs::remove(failing.root + "/BAD/FILES.ORG");
  Outcome mended = run_twk(failing, {"UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), mended.output);
  EXPECT_EQ(0, run_twk(well, {"UL.LOG"}).status);
  EXPECT_EQ(relative(well), relative(failing));
}

}  // namespace
