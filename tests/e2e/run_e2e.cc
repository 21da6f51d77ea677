// A whole run: the log pass, the file lists, the summary and the status.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/scratch.h"
#include "tests/malformed_log_lines.h"

namespace {

const std::string old_line = "*Old Caller UL C:\\UP\\OLD.ZIP 12, 01-01-94 10:00\r\n";

TEST(Run, MoreAreasThanTheHostCouldHoldOpenAtOnce) {
  // With every list and its FILES.TMP open, 1,200 areas would need more
  // descriptors than the Windows C runtime has (2,048).
  ManyAreas bbs(1200);
  Outcome run = run_twk(bbs, {"UL.LOG"});
  EXPECT_EQ(banner + success(bbs.areas, bbs.areas), run.output);
  EXPECT_EQ("", bbs.first_unfinished());
}

TEST(Run, TypicalRun) {
  Bbs bbs;
  std::string jane = bbs.upload("Jane Doe", "UP", "GAME.ZIP", " (51234b), Dec-22-26 12:13:05");
  std::string john = bbs.upload("John Roe", "GAMES", "DOOM.ZIP", " 512, 01-02-94 10:15");
  bbs.write("MAX/UL.LOG", old_line + jane + john);

  Outcome run = run_twk(bbs, {bbs.dos("MAX/UL.LOG")});

  EXPECT_EQ(0, run.status);
  EXPECT_EQ(banner + success(2, 2), run.output);
  EXPECT_EQ(old_line + "*" + jane + "*" + john, bbs.read("MAX/UL.LOG"));
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane Doe", "Dec-22-26") + "OTHER.ZIP  Other\r\n",
            bbs.read("UP/FILES.BBS"));
  EXPECT_EQ("GAME.ZIP  A game\r\nOTHER.ZIP  Other\r\n", bbs.read("UP/FILES.ORG"));
  EXPECT_EQ("DOOM.ZIP Doom\r\n" + annotation("John Roe", "01-02-94"), bbs.read("GAMES/FILES.BBS"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG"}), bbs.names("MAX"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), bbs.names("UP"));

  // A second run finds nothing new and touches no directory.
  bbs.write("UP/FILES.ORG", "kept\r\n");
  Outcome again = run_twk(bbs, {bbs.dos("MAX/UL.LOG")});
  EXPECT_EQ(banner + success(0, 0), again.output);
  EXPECT_EQ("kept\r\n", bbs.read("UP/FILES.ORG"));
  EXPECT_EQ(old_line + "*" + jane + "*" + john, bbs.read("MAX/UL.LOG"));
}

TEST(Run, LogLinesKeepEveryByteButTheirLineEnds) {
  Bbs bbs;
  std::string line = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t");
  line.pop_back();
  line.pop_back();  // the BBS on Unix writes bare LF
  std::string handled = "*" + std::string(5000, 'x');
  bbs.write("UL.LOG", handled + "\n" + line + "\n\x1a");
  Outcome run = run_twk(bbs, {"UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ(handled + "\r\n*" + line + "\r\n", bbs.read("UL.LOG"));
}

TEST(Run, LongNewEntriesCanBeReadAgainAfterMarking) {
  Bbs bbs;
  // 98 characters: once marked, an old reader would have split it.
  std::string line = bbs.upload("J", "UP", "GAME.ZIP", " 1, d ");
  line.insert(0, 98 - (line.size() - 2), 'J');
  bbs.write("UL.LOG", line);
  EXPECT_EQ(0, run_twk(bbs, {"UL.LOG"}).status);
  Outcome again = run_twk(bbs, {"UL.LOG"});
  EXPECT_EQ(banner + success(0, 0), again.output);
}

TEST(Run, EveryLineHandledChangesNothing) {
  Bbs bbs;
  bbs.write("UL.LOG", old_line + old_line);
  Outcome run = run_twk(bbs, {"UL.LOG"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(banner + success(0, 0), run.output);
  EXPECT_EQ(old_line + old_line, bbs.read("UL.LOG"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), bbs.names("UP"));
}

TEST(Run, EmptyLog) {
  Bbs bbs;
  bbs.write("UL.LOG", "");
  EXPECT_EQ(banner + success(0, 0), run_twk(bbs, {"UL.LOG"}).output);
  EXPECT_EQ("", bbs.read("UL.LOG"));
}

TEST(Run, DefaultLogPathWithOnlySwitches) {
  Bbs bbs;
  bbs.write("UL.LOG", bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t"));
  Outcome run = run_twk(bbs, {"-S2"});
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("GAME.ZIP  A game\r\n  Uploaded by: Jane on d\r\nOTHER.ZIP  Other\r\n",
            bbs.read("UP/FILES.BBS"));
}

// Fatal errors: the message and status, with the log and every file list as
// they were and no temporary file left behind.
struct FatalCase {
  const char* name;
  std::string log_name;
  std::string log;  // the log's bytes; @ stands for the scratch root in DOS form
  int status;
  std::string printed;  // after the banner, @ as in log
};

void expect_fatal(const FatalCase& c) {
  Bbs bbs;
  std::string log = bbs.with_root(c.log);
  bbs.write(c.log_name, log);
  Outcome run = run_twk(bbs, {c.log_name});
  EXPECT_EQ(c.status, run.status) << c.name;
  EXPECT_EQ(banner + bbs.with_root(c.printed), run.output) << c.name;
  EXPECT_EQ(log, bbs.read(c.log_name)) << c.name;
  EXPECT_EQ((std::vector<std::string>{"GAMES", c.log_name, "UP"}), bbs.names()) << c.name;
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), bbs.names("UP")) << c.name;
}

TEST(Run, FatalErrorsChangeNothing) {
  const std::string game = "Jane UL @\\UP\\GAME.ZIP 1, d t\r\n";
  FatalCase cases[] = {
      {"missing list", "UL.LOG", game + "Jane UL @\\NONE\\A.ZIP 1, d t\r\n", 10,
       "@\\NONE\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"directory that is a file", "UL.LOG", "Jane UL @\\UP\\FILES.BBS\\A.ZIP 1, d t\r\n", 10,
       "@\\UP\\FILES.BBS\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"log that is a .TMP", "UL.TMP", game, 5,
       "Could not create: UL.TMP" + fatal("Locked file or invalid path", 5)},
  };
  for (const FatalCase& c : cases) expect_fatal(c);
  // A malformed new line after an upload that could be annotated; one the
  // BBS may still be writing is left for the next run (below).
  for (const MalformedLogLine& m : malformed_log_lines)
    if (!m.being_written)
      expect_fatal({m.what, "UL.LOG", game + m.in_log(), m.status(), m.printed()});
}

// The BBS appends its line without a lock, so a run may find the log ending
// in the first part of a line: the run annotates the uploads before it and
// leaves that part as it is, and the next run finds the line whole.
TEST(Run, ALineTheBbsIsStillWritingIsLeftForTheNextRun) {
  std::vector<std::string> halves;
  for (const MalformedLogLine& m : malformed_log_lines)
    if (m.being_written) halves.push_back(m.line);
  halves.push_back("");  // John's line, cut in its date
  for (const std::string& given : halves) {
    Bbs bbs;
    bbs.write("UP/NEW.ZIP", "listed once its caller describes it");
    std::string jane = bbs.upload("Jane Doe", "UP", "GAME.ZIP", " (51234b), Dec-22-26 12:13:05");
    std::string ann = bbs.upload("Ann", "UP", "NEW.ZIP", " 1, 01-02-94 t");  // waits for its line
    std::string john = bbs.upload("John Roe", "GAMES", "DOOM.ZIP", " 512, 01-02-94 10:15");
    std::string half = given.empty() ? john.substr(0, john.find(", ") + 5) : given;
    bbs.write("MAX/UL.LOG", old_line + jane + ann + half);

    Outcome run = run_twk(bbs, {bbs.dos("MAX/UL.LOG")});
    EXPECT_EQ(0, run.status) << half;
    EXPECT_EQ(banner + success(2, 1), run.output) << half;
    EXPECT_EQ(old_line + "*" + jane + ann + half, bbs.read("MAX/UL.LOG")) << half;
    EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane Doe", "Dec-22-26") + "OTHER.ZIP  Other\r\n",
              bbs.read("UP/FILES.BBS"))
        << half;
    EXPECT_EQ("DOOM.ZIP Doom\r\n", bbs.read("GAMES/FILES.BBS")) << half;
    EXPECT_EQ((std::vector<std::string>{"UL.LOG"}), bbs.names("MAX")) << half;
    if (!given.empty()) continue;

    bbs.write("MAX/UL.LOG", bbs.read("MAX/UL.LOG") + john.substr(half.size()));
    Outcome again = run_twk(bbs, {bbs.dos("MAX/UL.LOG")});
    EXPECT_EQ(banner + success(2, 1), again.output);
    EXPECT_EQ(old_line + "*" + jane + ann + "*" + john, bbs.read("MAX/UL.LOG"));
    EXPECT_EQ("DOOM.ZIP Doom\r\n" + annotation("John Roe", "01-02-94"),
              bbs.read("GAMES/FILES.BBS"));
  }
}

TEST(Run, MissingLogOrALogThatIsADirectory) {
  Bbs bbs;
  bbs.write("DIR.LOG/x", "");
  for (std::string log : {"NONE.LOG", "DIR.LOG", ""}) {
    Outcome run = run_twk(bbs, {log});
    EXPECT_EQ(3, run.status) << log;
    EXPECT_EQ(banner + "Error opening: " + log + "\n" + fatal("Locked or missing file.", 3),
              run.output);
  }
}

TEST(Run, NonFatalErrorsAreTheStatus) {
  Bbs bbs;
  // FILES.ORG cannot be removed: the old list stays, the new one is left
  // as FILES.TMP, and both failures are counted.
  bbs.write("UP/FILES.ORG/keep", "");
  bbs.write("GAMES/FILES.ORG/keep", "");
  bbs.write("UL.LOG", bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t") +
                          bbs.upload("John", "GAMES", "DOOM.ZIP", " 1, d t"));
  Outcome run = run_twk(bbs, {"UL.LOG"});
  std::string up = bbs.dos("UP"), games = bbs.dos("GAMES");
  EXPECT_EQ(4, run.status);
  EXPECT_EQ(banner + "Error saving " + games + "\\FILES.ORG\n" + "Error saving updated " + games +
                "\\FILES.BBS\n" + "Error saving " + up + "\\FILES.ORG\n" + "Error saving updated " +
                up + "\\FILES.BBS\n" +
                "   2 new log entries found.\n   2 updates completed.\n"
                "TWK(1) - Non-fatal error\n",
            run.output);
  EXPECT_EQ("GAME.ZIP  A game\r\nOTHER.ZIP  Other\r\n", bbs.read("UP/FILES.BBS"));
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "d") + "OTHER.ZIP  Other\r\n",
            bbs.read("UP/FILES.TMP"));
  // The log stays unmarked: once the cause is mended, running twk again
  // finishes the lists.
  std::string log = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t") +
                    bbs.upload("John", "GAMES", "DOOM.ZIP", " 1, d t");
  EXPECT_EQ(log, bbs.read("UL.LOG"));
  std::filesystem::remove_all(bbs.path("UP/FILES.ORG"));
  std::filesystem::remove_all(bbs.path("GAMES/FILES.ORG"));
  EXPECT_EQ(banner + success(2, 2), run_twk(bbs, {"UL.LOG"}).output);
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "d") + "OTHER.ZIP  Other\r\n",
            bbs.read("UP/FILES.BBS"));
  EXPECT_EQ("DOOM.ZIP Doom\r\n" + annotation("John", "d"), bbs.read("GAMES/FILES.BBS"));
  EXPECT_EQ("*" + bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t") + "*" +
                bbs.upload("John", "GAMES", "DOOM.ZIP", " 1, d t"),
            bbs.read("UL.LOG"));
}

TEST(Run, TheNonFatalCountStopsAt255) {
  // 130 directories whose FILES.ORG cannot be made: 260 errors, status 255.
  Scratch s;
  std::string log;
  for (int d = 0; d < 130; ++d) {
    std::string dir = "D" + std::to_string(d);
    s.write(dir + "/FILES.BBS", "A.ZIP\r\n");
    s.write(dir + "/FILES.ORG/keep", "");
    log += "Jane UL " + dir + "\\A.ZIP 1, d t\r\n";
  }
  s.write("UL.LOG", log);
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(255, run.status);
  EXPECT_NE(std::string::npos,
            run.output.find(" 130 updates completed.\nTWK(1) - Non-fatal error\n"));
}

}  // namespace
