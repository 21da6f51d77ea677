// The command line as the sysop types it.
#include <gtest/gtest.h>

#include "tests/e2e/scratch.h"
#include "tests/help_text.h"

namespace {

// Runs a table of command lines in one scratch directory that starts empty, since none of them
// gets as far as a log. An invalid switch is reported but parsing goes on, so a later bad value
// decides the status: -X then -C20 prints the complaint about -X and ends with 11, while -X then
// /Y ends with 13.
TEST(CommandLine, EveryEndOfTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string printed;
  } cases[] = {
      {{}, 0, help_text},
      {{"-?"}, 0, help_text},
      {{"UL.LOG", "/?"}, 0, help_text},
      {{"--help"}, 0, help_text + more_help_text},
      {{"--version"}, 0, ""},
      {{"-S0"}, 6, fatal("Invalid spacing parameter!", 6)},
      {{"-S60"}, 6, fatal("Invalid spacing parameter!", 6)},
      {{"-C16"}, 11, fatal("Invalid color selection", 11)},
      {{"-C1", "-C2", "-C3", "-C4", "-C5"}, 12, fatal("Too many colors selected", 12)},
      {{"-X", "-C20"}, 11, "Invalid switch: -X\n" + fatal("Invalid color selection", 11)},
      {{"-X", "/Y"},
       13,
       "Invalid switch: -X\nInvalid switch: /Y\n" + fatal("Ending: Invalid parameters!\n", 13)},
  };
  Scratch s;
  for (const Case& c : cases) {
    Outcome run = run_twk(s, c.arguments);
    EXPECT_EQ(c.status, run.status) << (c.arguments.empty() ? "" : c.arguments[0]);
    EXPECT_EQ(banner + c.printed, run.output);
  }
  EXPECT_TRUE(s.names().empty());  // no default UL.LOG looked for or made
}

// On a POSIX host the absolute log path starts with a slash just as /S2 and /C3 do, and it must
// still be taken as the log.
TEST(CommandLine, SwitchesWithASlashAndAbsolutePaths) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UL.LOG", "Jane UL UP\\GAME.ZIP 1, d t\r\n");
  Outcome run = run_twk(s, {"/S2", "/C3", s.path("UL.LOG")});
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("GAME.ZIP x\r\n  \x16\x01\x10\x83Uploaded by: Jane on d\r\n", s.read("UP/FILES.BBS"));
}

}  // namespace
