// The file lists: what goes below which line, and what is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e/scratch.h"

namespace {

TEST(Annotate, WhatGoesBelowWhichLine) {
  const std::string a = annotation("Jane Doe", "01-02-94");
  const std::string big(2000, 'd');
  const std::string colours = std::string(21, ' ') + "\x16\x01\x10\x81" +
                              "Uploaded by: \x16\x01\x10\x82Jane Doe on 01-02-94\r\n";
  struct Case {
    const char* name;
    std::string list;
    std::vector<Upload> uploads;
    std::vector<std::string> switches;
    std::string annotated;
    int updates;
  } cases[] = {
      {"case-blind match",
       "game.zip  A fine game\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "game.zip  A fine game\r\n" + a,
       1},
      {"leading space", " GAME.ZIP x\r\n", {{"GAME.ZIP", "Jane Doe"}}, {}, " GAME.ZIP x\r\n", 0},
      {"an upload without a name",
       "A.ZIP x\r\n continued\r\n",
       {{"", "Jane Doe"}},
       {},
       "A.ZIP x\r\n continued\r\n",
       0},
      {"tab after the name",
       "GAME.ZIP\tx\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP\tx\r\n" + a,
       1},
      {"byte-order mark",
       "\xEF\xBB\xBFGAME.ZIP x\r\nB.ZIP\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "\xEF\xBB\xBFGAME.ZIP x\r\n" + a + "B.ZIP\r\n",
       1},
      {"not listed", "OTHER.ZIP x\r\n", {{"GAME.ZIP", "Jane Doe"}}, {}, "OTHER.ZIP x\r\n", 0},
      {"name alone",
       "A.ZIP x\r\nGAME.ZIP\r\nB.ZIP\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "A.ZIP x\r\nGAME.ZIP\r\n" + a + "B.ZIP\r\n",
       1},
      {"last line without break",
       "A.ZIP x\r\nFOO.ZIP",
       {{"FOO.ZIP", "Jane Doe"}},
       {},
       "A.ZIP x\r\nFOO.ZIP\r\n" + a,
       1},
      {"long line",
       "BIG.ZIP " + big + "\r\nC.ZIP\r\n",
       {{"BIG.ZIP", "Jane Doe"}},
       {},
       "BIG.ZIP " + big + "\r\n" + a + "C.ZIP\r\n",
       1},
      {"long name",
       "A_VERY_LONG_NAME.TAR.GZ x\r\n",
       {{"a_very_long_name.tar.gz", "Jane Doe"}},
       {},
       "A_VERY_LONG_NAME.TAR.GZ x\r\n" + a,
       1},
      {"two uploads, three lines",
       "X.ZIP a\r\nX.ZIP b\r\nX.ZIP c\r\n",
       {{"X.ZIP", "First"}, {"X.ZIP", "Second"}},
       {},
       "X.ZIP a\r\n" + annotation("Second", "01-02-94") + "X.ZIP b\r\n" +
           annotation("First", "01-02-94") + "X.ZIP c\r\n",
       2},
      {"one upload, two lines",
       "X.ZIP a\r\nX.ZIP b\r\n",
       {{"X.ZIP", "Jane Doe"}},
       {},
       "X.ZIP a\r\n" + a + "X.ZIP b\r\n",
       1},
      {"colours 1 and 2",
       "GAME.ZIP x\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {"-C1", "-C2"},
       "GAME.ZIP x\r\n" + colours,
       1},
      {"spacing",
       "GAME.ZIP x\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {"-S1"},
       "GAME.ZIP x\r\n Uploaded by: Jane Doe on 01-02-94\r\n",
       1},
      {"bare LF and Ctrl-Z",
       "GAME.ZIP x\nB.ZIP\n\x1a",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP x\r\n" + a + "B.ZIP\r\n",
       1},
      {"empty list", "", {{"GAME.ZIP", "Jane Doe"}}, {}, "", 0},
      // The BBS joins the lines after an entry that begin with a blank or
      // "+" and hold "|" or "+" after their blanks into its description.
      {"continuation lines",
       "GAME.ZIP  A fine game\r\n | with a second line\r\n\t+ and a third\r\nB.ZIP\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP  A fine game\r\n | with a second line\r\n\t+ and a third\r\n" + a + "B.ZIP\r\n",
       1},
      {"a continuation line after an earlier annotation",
       "GAME.ZIP x\r\n" + annotation("Old", "01-01-90") + "| later\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP x\r\n" + a + annotation("Old", "01-01-90") + "| later\r\n",
       1},
      // A "|" in the first column is an entry of its own: the annotation
      // goes before it, under the uploaded file's block.
      {"an entry that begins with a bar",
       "GAME.ZIP  A fine game\r\n   | more\r\n+ more\r\n| NOT A CONTINUATION\r\nB.ZIP\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP  A fine game\r\n   | more\r\n+ more\r\n" + a + "| NOT A CONTINUATION\r\nB.ZIP\r\n",
       1},
      {"a bar in the first column right after the entry",
       "GAME.ZIP x\r\n|later\r\n",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP x\r\n" + a + "|later\r\n",
       1},
      {"a last continuation line without a break",
       "GAME.ZIP x\r\n+ more",
       {{"GAME.ZIP", "Jane Doe"}},
       {},
       "GAME.ZIP x\r\n+ more\r\n" + a,
       1},
      {"an entry the BBS appended after a DOS editor's Ctrl-Z",
       "A.ZIP a\r\n\x1aNEW.ZIP new\r\n",
       {{"NEW.ZIP", "Jane Doe"}},
       {},
       "A.ZIP a\r\n\x1aNEW.ZIP new\r\n" + a,
       1},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("UP/FILES.BBS", c.list);
    s.write("UL.LOG", log_of(s, c.uploads));
    std::vector<std::string> arguments = c.switches;
    arguments.push_back("UL.LOG");
    expect_up_annotated(s, arguments, c.list, c.annotated, static_cast<int>(c.uploads.size()),
                        c.updates, c.name);
  }
}

TEST(Annotate, OnlyPendingDirectoriesAreTouchedAndTheOldListIsTheOnlyFilesOrg) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UP/FILES.ORG", "older\r\n");
  s.write("IDLE/FILES.BBS", "IDLE.ZIP x\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  EXPECT_EQ(0, run_twk(s, {"UL.LOG"}).status);
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("IDLE"));
  EXPECT_EQ("IDLE.ZIP x\n", s.read("IDLE/FILES.BBS"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP"));
  EXPECT_EQ("GAME.ZIP x\r\n", s.read("UP/FILES.ORG"));
}

}  // namespace

namespace {

TEST(Annotate, OrdersHoldOnALogWithManyDirectoriesAndRepeatedNames) {
  Scratch s;
  const int directories = 300;
  std::string log;
  for (int d = 0; d < directories; ++d)
    s.write("D" + std::to_string(d) + "/FILES.BBS", "X.ZIP a\r\nX.ZIP b\r\nX.ZIP c\r\n");
  // Three rounds; later rounds spell the directories in lower case.
  for (int round = 0; round < 3; ++round)
    for (int d = 0; d < directories; ++d)
      log += "r" + std::to_string(round) + " UL " + (round ? "d" : "D") + std::to_string(d) +
             "\\x.zip 1, d t\r\n";
  s.write("UL.LOG", log);
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(900, 900), run.output);
  for (int d = 0; d < directories; ++d)
    ASSERT_EQ("X.ZIP a\r\n" + annotation("r2", "d") + "X.ZIP b\r\n" + annotation("r1", "d") +
                  "X.ZIP c\r\n" + annotation("r0", "d"),
              s.read("D" + std::to_string(d) + "/FILES.BBS"))
        << d;
}

// The line of file i in a list of thousands, every third without a
// description.
std::string numbered_line(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%06d.ZIP", i);
  return name + (i % 3 ? "  File number " + std::to_string(i) : "") + "\r\n";
}

// So many uploads into one area that its names are asked for ahead of the
// copy, in no order the list follows, with names uploaded twice, spelled in
// another case, and lines that cross the copy's reads.
TEST(Annotate, OneAreaWithTensOfThousandsOfUploads) {
  Scratch s;
  const int lines = 60000, uploads = 40000, again = 2000;
  std::string list;
  for (int i = 0; i < lines; ++i) list += numbered_line(i);
  s.write("UP/FILES.BBS", list);
  std::vector<Upload> logged;
  std::vector<std::string> latest(lines);
  for (int k = 0; k < uploads + again; ++k) {
    int i = k % uploads * 7919 % lines;  // 7919 is prime: every k its own line
    std::string file = numbered_line(i).substr(0, 11);
    if (k % 5 == 0) file = "f" + file.substr(1, 6) + ".zip";
    std::string caller = (k < uploads ? "C" : "R") + std::to_string(k);
    logged.push_back({file, caller});
    latest[i] = caller;
  }
  s.write("UL.LOG", log_of(s, logged));
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(uploads + again, uploads), run.output);
  std::string expected;
  for (int i = 0; i < lines; ++i) {
    expected += numbered_line(i);
    if (!latest[i].empty()) expected += annotation(latest[i], "01-02-94");
  }
  EXPECT_TRUE(s.read("UP/FILES.BBS") == expected) << "the list differs";
  EXPECT_TRUE(s.read("UP/FILES.ORG") == list) << "the backup differs";
}

TEST(Annotate, DirectoriesAreVisitedFromTheLastNew) {
  // Met in the order X, Y, X, Z: checked (and reported) Z, Y, X.
  Scratch s;
  s.write("UL.LOG",
          "a UL X\\A.ZIP 1, d t\r\nb UL Y\\A.ZIP 1, d t\r\n"
          "c UL x\\A.ZIP 1, d t\r\nd UL Z\\A.ZIP 1, d t\r\n");
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner +
                "Z\\Files.Bbs not found or access denied!\n"
                "Y\\Files.Bbs not found or access denied!\n"
                "X\\Files.Bbs not found or access denied!\n" +
                fatal("0 changes made. Please correct error and rerun.", 10),
            run.output);
}

}  // namespace

namespace {

TEST(Annotate, AnUploadTheBbsHasNotListedYetWaitsForItsLine) {
  // The BBS logs an upload, then waits for the caller's description, and
  // only then lists it. A run in between leaves its log line for the next.
  Scratch s;
  s.write("UP/FILES.BBS", "OLD.ZIP x\r\n");
  s.write("UP/NEW.ZIP", "the upload itself");
  s.write("UP/OLD.ZIP", "uploaded twice, listed once");
  s.write(
      "UL.LOG",
      log_of(s,
             {{"OLD.ZIP", "Ann"}, {"OLD.ZIP", "Bob"}, {"NEW.ZIP", "Jane"}, {"GONE.ZIP", "John"}}));
  EXPECT_EQ(banner + success(4, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ("OLD.ZIP x\r\n" + annotation("Bob", "01-02-94"), s.read("UP/FILES.BBS"));
  // Done: both of OLD.ZIP, whose name is listed, and GONE.ZIP, neither
  // listed nor there. Waiting: NEW.ZIP.
  EXPECT_EQ("*" + log_of(s, {{"OLD.ZIP", "Ann"}}) + "*" + log_of(s, {{"OLD.ZIP", "Bob"}}) +
                log_of(s, {{"NEW.ZIP", "Jane"}}) + "*" + log_of(s, {{"GONE.ZIP", "John"}}),
            s.read("UL.LOG"));
  s.write("UP/FILES.BBS", s.read("UP/FILES.BBS") + "NEW.ZIP A new file\r\n");
  EXPECT_EQ(banner + success(1, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ("OLD.ZIP x\r\n" + annotation("Bob", "01-02-94") + "NEW.ZIP A new file\r\n" +
                annotation("Jane", "01-02-94"),
            s.read("UP/FILES.BBS"));
  EXPECT_EQ(std::string::npos, s.read("UL.LOG").find("\nJane")) << "Jane's line is not marked";
}

TEST(Annotate, ACallersFileNamedLikeTwksOwnIsLeftAlone) {
  // The BBS takes uploads named FILES.ORG or FILES.TMP. Named by the list or
  // by the log, such a file is the area's: its list is left as it is, said
  // as a rename that failed, and its uploads wait in the log.
  struct Case {
    const char* name;
    std::string list, file;  // file: UP/<file> holds a caller's bytes
    std::vector<Upload> uploads;
    std::string said;  // the lines before the summary, with @ for UP's DOS path
  } cases[] = {
      {"a FILES.TMP the list names",
       "GAME.ZIP x\r\nfiles.tmp a caller's file\r\n",
       "FILES.TMP",
       {{"GAME.ZIP", "Jane"}},
       "Error saving updated @\\FILES.BBS\n"},
      {"a FILES.ORG the list names",
       "GAME.ZIP x\r\nFILES.ORG a caller's file\r\n",
       "FILES.ORG",
       {{"GAME.ZIP", "Jane"}},
       "Error saving @\\FILES.ORG\nError saving updated @\\FILES.BBS\n"},
      {"a FILES.ORG the log names",
       "GAME.ZIP x\r\n",
       "FILES.ORG",
       {{"GAME.ZIP", "Jane"}, {"FILES.ORG", "Mallory"}},
       "Error saving @\\FILES.ORG\nError saving updated @\\FILES.BBS\n"},
      {"the first of two the log names",
       "GAME.ZIP x\r\n",
       "FILES.TMP",
       {{"GAME.ZIP", "Jane"}, {"files.tmp", "Mallory"}, {"FILES.ORG", "Mallory"}},
       "Error saving updated @\\FILES.BBS\n"},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("UP/FILES.BBS", c.list);
    s.write("UP/" + c.file, "a caller's bytes\r\n");
    s.write("UL.LOG", log_of(s, c.uploads));
    Files before = snapshot(s);
    Outcome run = run_twk(s, {"UL.LOG"});
    std::string said = c.said + "@\\" + c.file +
                       " is a file of the area, not twk's: rename it, then run twk again\n";
    for (std::size_t at; (at = said.find('@')) != std::string::npos;)
      said.replace(at, 1, s.dos("UP"));
    int errors = c.file == "FILES.ORG" ? 2 : 1;
    EXPECT_EQ(errors, run.status) << c.name;
    EXPECT_EQ(banner + said + "   " + std::to_string(c.uploads.size()) +
                  " new log entries found.\n   0 updates completed.\nTWK(1) - Non-fatal error\n",
              run.output)
        << c.name;
    EXPECT_EQ(before, snapshot(s)) << c.name;
  }
  // A FILES.TMP that nothing names is a run's leftover, and goes.
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UP/FILES.TMP", "left by a run that was stopped");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  EXPECT_EQ(banner + success(1, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP"));
}

TEST(Annotate, AnUploadLikeOneAnEarlierRunAnnotatedGetsALineOfItsOwn) {
  // The same caller uploads the same file again on the same day: the line
  // it gets stands below the file's line already, from a run that
  // finished, and is no proof that this upload was written.
  Scratch s;
  std::string list = "GAME.ZIP x\r\n" + annotation("Jane", "01-02-94") + "B.ZIP\r\n";
  s.write("UP/FILES.BBS", list);
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  EXPECT_EQ(banner + success(1, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94") + annotation("Jane", "01-02-94") +
                "B.ZIP\r\n",
            s.read("UP/FILES.BBS"));
}

}  // namespace
