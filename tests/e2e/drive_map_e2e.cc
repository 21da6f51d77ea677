// Drive maps: a BBS whose drives are elsewhere on this host, under an
// emulator, in a virtual machine or on a machine that shares its disk.
#include <gtest/gtest.h>

#include "tests/e2e/scratch.h"

namespace {

// Each case runs on a fresh tree with three lists: one on each drive and one under the scratch
// root, outside both. The outside list starts with the same bytes as drive C's, so an annotation
// that lands in the wrong place shows up in two comparisons.
TEST(DriveMap, NamesOnAMappedDriveAreFoundThere) {
  const std::string up = "GAME.ZIP x\r\n", games = "DOOM.ZIP y\r\n";
  const std::string jane = "Jane UL C:\\MAX\\FILE\\UP\\GAME.ZIP 1, d t\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> switches;  // @C and @E stand for the drives' places
    std::string log_path;               // C:\MAX\UL.LOG is on drive C
    std::string log;                    // @ stands for the scratch root in DOS form
    int updates;
    std::string on_c, on_e, outside;  // what the three lists become
  } cases[] = {
      {"mapped drive", {"-DC=@C"}, "UL.LOG", jane, 1, up + annotation("Jane", "d"), games, up},
      {"lower-case letters",
       {"-dc=@C"},
       "UL.LOG",
       "Jane UL c:\\max\\file\\up\\game.zip 1, d t\r\n",
       1,
       up + annotation("Jane", "d"),
       games,
       up},
      {"two maps",
       {"-DC=@C", "-DE=@E"},
       "UL.LOG",
       jane + "John UL E:\\GAMES\\DOOM.ZIP 1, e t\r\n",
       2,
       up + annotation("Jane", "d"),
       games + annotation("John", "e"),
       up},
      {"a later map for a letter wins",
       {"-DC=@E", "-DC=@C"},
       "UL.LOG",
       jane,
       1,
       up + annotation("Jane", "d"),
       games,
       up},
      {"the log path mapped",
       {"-DC=@C"},
       "C:\\MAX\\UL.LOG",
       jane,
       1,
       up + annotation("Jane", "d"),
       games,
       up},
      {"an unmapped drive",
       {"-DE=@E"},
       "UL.LOG",
       "Jane UL @\\UP\\GAME.ZIP 1, d t\r\n",
       1,
       up,
       games,
       up + annotation("Jane", "d")},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("drive_c/MAX/FILE/UP/FILES.BBS", up);
    s.write("drive_e/GAMES/FILES.BBS", games);
    s.write("UP/FILES.BBS", up);
    std::string log = s.with_root(c.log);
    // log_path is the name that twk is given, log_file the place where the host keeps that log:
    // C:\MAX\UL.LOG is written to and read back from drive_c/MAX/UL.LOG.
    std::string log_file = c.log_path == "UL.LOG" ? "UL.LOG" : "drive_c/MAX/UL.LOG";
    s.write(log_file, log);
    std::vector<std::string> arguments;
    // The option is a copy, so the table keeps its placeholders. Each switch must contain an @,
    // since replace throws at npos. In "-DC=@C" it is at 4, and the letter at 5 picks drive_c for
    // those two characters.
    for (std::string option : c.switches) {
      std::size_t at = option.find('@');
      option.replace(at, 2, s.path(option[at + 1] == 'C' ? "drive_c" : "drive_e"));
      arguments.push_back(option);
    }
    arguments.push_back(c.log_path);
    Outcome run = run_twk(s, arguments);
    // Both counts are the same because each log line in the table leads to one update.
    EXPECT_EQ(banner + success(c.updates, c.updates), run.output) << c.name;
    EXPECT_EQ(c.on_c, s.read("drive_c/MAX/FILE/UP/FILES.BBS")) << c.name;
    EXPECT_EQ(c.on_e, s.read("drive_e/GAMES/FILES.BBS")) << c.name;
    EXPECT_EQ(c.outside, s.read("UP/FILES.BBS")) << c.name;
    EXPECT_EQ('*', s.read(log_file)[0]) << c.name;
  }
}

TEST(DriveMap, AMalformedMapIsAnInvalidSwitch) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  // This upload matches the list, so a run that went on past the bad switch would change the log
  // or UP.
  std::string log = "Jane UL " + s.dos("UP") + "\\GAME.ZIP 1, d t\r\n";
  s.write("UL.LOG", log);
  // In turn: no letter, no equals sign, no path, an equals sign for the letter, a digit, a colon,
  // two letters, and a byte outside ASCII.
  for (std::string map : {"-D", "-DC", "-DC=", "-D=x", "-D1=x", "-D:=x", "-DCC=x", "-d\xC4=x"}) {
    Outcome run = run_twk(s, {map, "UL.LOG"});
    EXPECT_EQ(13, run.status) << map;
    EXPECT_EQ(banner + "Invalid switch: " + as_shown(map) + "\n" +
                  fatal("Ending: Invalid parameters!\n", 13),
              run.output)
        << map;
  }
  // All the runs share one tree, so checking once after the loop covers every one of them.
  EXPECT_EQ(log, s.read("UL.LOG"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP"));
}

}  // namespace
