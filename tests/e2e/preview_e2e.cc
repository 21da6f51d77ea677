// The preview (-N, --dry-run): what a run would change, said, and nothing
// changed.
#include <gtest/gtest.h>

#include "tests/e2e/scratch.h"
#include "tests/malformed_log_lines.h"

namespace {

// The tree starts with stale temporaries of a killed run, one beside a list and one beside the
// log, so the snapshots also prove that a preview neither reuses nor removes them.
TEST(Preview, SaysWhatWouldChangeAndChangesNothing) {
  Bbs bbs;
  bbs.write("UP/FILES.TMP", "half a list from a killed run");
  bbs.write("UL.TMP", "half a log");
  // Four lines lead to two updates: the one already marked with * is not counted as new, which
  // leaves three entries, and no list has a line for NONE.ZIP.
  std::string log = "*Old UL " + bbs.dos("UP") + "\\OLD.ZIP 1, d t\r\n" +
                    bbs.upload("Jane Doe", "UP", "GAME.ZIP", " 1, 01-02-94 t") +
                    bbs.upload("John", "GAMES", "DOOM.ZIP", " 1, 01-03-94 t") +
                    bbs.upload("Ann", "UP", "NONE.ZIP", " 1, 01-04-94 t");
  bbs.write("UL.LOG", log);
  Files before = snapshot(bbs);
  // All three spellings run in one tree. This works only while each preview leaves the log
  // unmarked, since otherwise the next one would find fewer than 3 new entries.
  for (const char* option : {"-N", "--dry-run", "/n"}) {
    Outcome run = run_twk(bbs, {"-S2", option, "UL.LOG"});
    EXPECT_EQ(0, run.status) << option;
    EXPECT_EQ(banner + bbs.dos("GAMES") + "\\FILES.BBS\n" +
                  "  DOOM.ZIP Doom\n"
                  "+   Uploaded by: John on 01-03-94\n\n" +
                  bbs.dos("UP") + "\\FILES.BBS\n" +
                  "  GAME.ZIP  A game\n"
                  "+   Uploaded by: Jane Doe on 01-02-94\n\n"
                  "   3 new log entries found.\n   2 updates completed.\n"
                  "\nTWK(0) - Successful!\n",
              run.output)
        << option;
    EXPECT_EQ(before, snapshot(bbs)) << option;
  }
}

TEST(Preview, EndsAsTheRunWouldBeforeAnyChange) {
  struct Case {
    const char* name;
    std::string log;  // @ stands for the scratch root in DOS form
    int status;
    std::string printed;
  };
  std::vector<Case> cases = {
      {"a missing list", "Jane UL @\\NONE\\A.ZIP 1, d t\r\n", 10,
       "@\\NONE\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"nothing new", "*Jane UL @\\UP\\GAME.ZIP 1, d t\r\n", 0, success(0, 0)},
  };
  // Status and text come from the table entry itself, so an entry added there is tried here too. A
  // line still being written is no error: it counts as 0 new entries and ends with status 0.
  for (const MalformedLogLine& m : malformed_log_lines) {
    if (m.being_written)  // left for the next run
      cases.push_back({m.what, m.in_log(), 0, success(0, 0)});
    else
      cases.push_back({m.what, m.in_log(), m.status(), m.printed()});
  }
  for (const Case& c : cases) {
    Bbs bbs;
    std::string log = bbs.with_root(c.log);
    bbs.write("UL.LOG", log);
    // Taken after the log is written, so that a * put into the log would show as a difference.
    Files before = snapshot(bbs);
    Outcome run = run_twk(bbs, {"-N", "UL.LOG"});
    EXPECT_EQ(c.status, run.status) << c.name;
    EXPECT_EQ(banner + bbs.with_root(c.printed), run.output) << c.name;
    EXPECT_EQ(before, snapshot(bbs)) << c.name;
  }
}

}  // namespace
