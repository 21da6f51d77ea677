/*
 * Feeds argument lists to parse_command_line and checks either what it leaves in Settings or how
 * it ends the run. The tests go through parse, where -1 means that the parser returned and another
 * number is the exit status that ended the run. Table cases each get a fresh Settings, because the
 * parser appends log paths and colours to what it is handed, and one case would otherwise leak
 * into the next.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "tests/help_text.h"
#include "tests/status_of.h"

namespace {

int parse(const std::vector<std::string>& arguments, Settings& settings,
          std::string* printed = nullptr) {
  return status_of([&] { parse_command_line(settings, arguments); }, printed);
}

// The bytes add_colour builds, worked out separately: colour(3) ends in 0x83. Adding 0x80 also
// keeps colour(0) from ending in a NUL.
std::string colour(int n) { return std::string("\x16\x01\x10") + static_cast<char>(0x80 + n); }

TEST(CommandLine, SwitchesAndPath) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> log_paths;
    // 21 is the indent Settings starts with, expected where no -S is given. Of several -S the last
    // wins: "-s1" then "-S 7" leaves 7.
    std::size_t spaces;
    // In the order given. "-C" has no digits and counts as colour 0; "-C15x" stops at the x and
    // gives 15.
    std::vector<std::string> colours;
  } cases[] = {
      {{"C:\\MAX\\UL.LOG"}, {"C:\\MAX\\UL.LOG"}, 21, {}},
      {{"-S10"}, {"UL.LOG"}, 10, {}},
      {{"-S59"}, {"UL.LOG"}, 59, {}},
      {{"-s1", "-S 7"}, {"UL.LOG"}, 7, {}},
      {{"-c3", "/C3", "-C"}, {"UL.LOG"}, 21, {colour(3), colour(3), colour(0)}},
      {{"-C15x", "-C +2", "-C\t-0"}, {"UL.LOG"}, 21, {colour(15), colour(2), colour(0)}},
      // Every path is a log: a shell expands UL*.LOG into one for each node.
      {{"B.LOG", "-S3", "A.LOG"}, {"B.LOG", "A.LOG"}, 3, {}},
      {{"C:\\MAX\\UL*.LOG"}, {"C:\\MAX\\UL*.LOG"}, 21, {}},
      {{""}, {""}, 21, {}},
      {{"/var/max/ul.log"}, {"/var/max/ul.log"}, 21, {}},
      {{"//ul.log"}, {"//ul.log"}, 21, {}},
      {{std::string(500, 'L')}, {std::string(500, 'L')}, 21, {}},
  };
  for (const Case& c : cases) {
    Settings settings;
    ASSERT_EQ(-1, parse(c.arguments, settings)) << c.arguments[0];
    EXPECT_EQ(c.log_paths, settings.log_paths);
    EXPECT_EQ(std::string(c.spaces, ' '), settings.style.indent);
    EXPECT_EQ(static_cast<int>(c.colours.size()), settings.colour_count);
    // Goes over all four slots, not just the filled ones, so that a colour written to a slot past
    // the count fails too.
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(i < c.colours.size() ? c.colours[i] : "", settings.style.colours[i]);
  }
}

TEST(CommandLine, DriveMapsAndThePreview) {
  Settings settings;
  ASSERT_EQ(
      -1, parse({"-DC=/srv/dosemu/drive_c", "-de=/mnt/os2/e", "-Dc=/x/c", "-N", "C:\\MAX\\UL.LOG"},
                settings));
  // The later "-Dc" replaces "-DC", as letters are put in upper case first. The extra parentheses
  // keep the macro from splitting its arguments at the map's comma.
  EXPECT_EQ((std::map<char, std::string>{{'C', "/x/c"}, {'E', "/mnt/os2/e"}}), settings.drives);
  EXPECT_TRUE(settings.preview);
  EXPECT_EQ(std::vector<std::string>{"C:\\MAX\\UL.LOG"}, settings.log_paths);
  Settings dry_run;
  ASSERT_EQ(-1, parse({"--dry-run"}, dry_run));
  EXPECT_TRUE(dry_run.preview);
  EXPECT_TRUE(dry_run.drives.empty());
  Settings plain;
  ASSERT_EQ(-1, parse({"UL.LOG"}, plain));
  EXPECT_FALSE(plain.preview);
  // The short form must be exactly two characters long, so "-Nx" is refused instead of being taken
  // for a preview.
  EXPECT_EQ(13, parse({"-Nx"}, plain));
}

// -P takes a code page the host knows; anything else is an invalid switch,
// as a -W out of range is, and leaves the BBS's code page the host's.
TEST(CommandLine, TheBbsCodePage) {
  struct Case {
    std::string argument;
    // 4294967733 is 2^32 + 437: cut to 32 bits it would pass for code page 437.
    unsigned code_page;  // 0 where refused
  } cases[] = {
      {"-P437", 437}, {"/p866", 866}, {"-P850", 850}, {"-P1252", 1252}, {"-P", 0},
      {"-P0", 0},     {"-P-437", 0},  {"-Px", 0},     {"-P12345", 0},   {"-P4294967733", 0},
  };
  for (const Case& c : cases) {
    Settings settings;
    std::string printed;
    int status = parse({c.argument, "UL.LOG"}, settings, &printed);
    EXPECT_EQ(c.code_page == 0 ? 13 : -1, status) << c.argument;
    EXPECT_EQ(c.code_page, settings.code_page) << c.argument;
    if (c.code_page == 0) {
      // Position 0, since the refused switch is reported ahead of the lines that end the run.
      EXPECT_EQ(0u, printed.find("Invalid switch: " + c.argument + "\n")) << c.argument;
    }
  }
}

TEST(CommandLine, EndsTheRun) {
  struct Case {
    std::vector<std::string> arguments;
    // What ends the run at once wins over an invalid switch before it, which is only collected
    // until the loop is done: "-X" with "-?" gives 0, and with "-C20" gives 11, not 13.
    int status;
  } cases[] = {
      {{}, 0},
      {{"-?"}, 0},
      {{"/?"}, 0},
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{"-X", "-?"}, 0},
      {{"-S"}, 6},
      {{"-S0"}, 6},
      {{"-S60"}, 6},
      {{"-S4294967306"}, 6},  // would wrap to 10 in 32 bits
      {{"-C16"}, 11},
      {{"-C-1"}, 11},
      {{"-C4294967299"}, 11},  // would wrap to 3
      {{"-C1", "-C2", "-C3", "-C4", "-C5"}, 12},
      {{"-C1", "-C2", "-C3", "-C4", "-C99"}, 12},  // the count is checked first
      {{"-X"}, 13},
      {{"-"}, 13},
      {{"/"}, 13},
      {{"-X", "-C20"}, 11},
  };
  for (const Case& c : cases) {
    Settings settings;
    EXPECT_EQ(c.status, parse(c.arguments, settings))
        << (c.arguments.empty() ? "(none)" : c.arguments.back());
  }
}

TEST(CommandLine, InvalidSwitchesAreEachReportedThenTheRunEnds) {
  Settings settings;
  std::string printed;
  EXPECT_EQ(13, parse({"-X", "UL.LOG", "/Z"}, settings, &printed));
  // The message brings a line feed of its own, hence the blank line before "TWK(13)".
  EXPECT_EQ(
      "Invalid switch: -X\nInvalid switch: /Z\n"
      "\a\nEnding: Invalid parameters!\n\nTWK(13) - abnormal termination.",
      printed);
}

TEST(CommandLine, HelpText) {
  struct Case {
    std::string argument, printed;
  } cases[] = {
      {"-?", help_text},
      {"--help", help_text + more_help_text},
  };
  for (const Case& c : cases) {
    Settings settings;
    std::string printed;
    EXPECT_EQ(0, parse({c.argument}, settings, &printed)) << c.argument;
    EXPECT_EQ(c.printed, printed) << c.argument;
  }
}

}  // namespace
