#include "uploadlog/log_line.h"

#include <gtest/gtest.h>

#include "tests/malformed_log_lines.h"

namespace {

struct Parsed {
  std::string line;
  std::string caller, directory, file_name, date;
};

TEST(ParseLogLine, CutsBothFormsIntoFields) {
  std::string long_name(300, 'N');
  Parsed cases[] = {
      {"Jane Doe UL C:\\MAX\\FILE\\UP\\GAME.ZIP (51234b), Dec-22-26 12:13:05\n", "Jane Doe",
       "C:\\MAX\\FILE\\UP", "GAME.ZIP", "Dec-22-26"},
      {"Jane Doe UL C:\\UP\\GAME.ZIP 512, 01-02-94 10:15\n", "Jane Doe", "C:\\UP", "GAME.ZIP",
       "01-02-94"},
      {"Jane Doe UL /var/max/file/up/GAME.ZIP (51234b), Dec-22-26 12:13:05\n", "Jane Doe",
       "/var/max/file/up", "GAME.ZIP", "Dec-22-26"},
      {" \t Jane UL C:\\UP\\A.ZIP 1, 01-02-94 x\n", "Jane", "C:\\UP", "A.ZIP", "01-02-94"},
      // A last line without a line break, ending in the space after the date.
      {"Jane UL C:\\UP\\A.ZIP 1, 01-02-94 ", "Jane", "C:\\UP", "A.ZIP", "01-02-94"},
      // The file name search finds the space of ", " first.
      {"Jane UL C:\\UP\\A.ZIP, 01-02-94 x\n", "Jane", "C:\\UP", "A.ZIP,", "01-02-94"},
      // Separators after the last ", " do not move the directory's end.
      {"Jane UL C:\\UP\\A.ZIP 1, 01/02/94 10\\15\n", "Jane", "C:\\UP", "A.ZIP", "01/02/94"},
      {"Jane UL C:\\UP/sub\\A.ZIP 1, d t\n", "Jane", "C:\\UP/sub", "A.ZIP", "d"},
      // Ctrl-Z bytes a DOS editor left at the end before the BBS went on.
      {"\x1a\x1aJane UL C:\\UP\\A.ZIP 1, d t\n", "Jane", "C:\\UP", "A.ZIP", "d"},
      // Leading space, then "*": a new entry whose caller begins with "*".
      {" *Jane UL C:\\UP\\A.ZIP 1, d t\n", "*Jane", "C:\\UP", "A.ZIP", "d"},
      // Fields of any length, none cut short.
      {long_name + " UL C:\\" + long_name + "\\" + long_name + ".ZIP 1, " + long_name + " t\n",
       long_name, "C:\\" + long_name, long_name + ".ZIP", long_name},
      // Separators are found whole, however much of one comes first.
      {"Paul UUL U UL C:\\UP\\A,B.ZIP 1,2, d t\n", "Paul UUL U", "C:\\UP", "A,B.ZIP", "d"},
      {"ULF UL UL C:\\UP\\A.ZIP 1, d t\n", "ULF", "UL C:\\UP", "A.ZIP", "d"},
      // The root directory: the directory path is empty.
      {"Jane UL \\A.ZIP 1, d t\n", "Jane", "", "A.ZIP", "d"},
  };
  for (const Parsed& c : cases) {
    UploadRecord record;
    ASSERT_EQ(LineFault::none, parse_log_line(c.line, record)) << c.line;
    EXPECT_EQ(c.caller, record.caller) << c.line;
    EXPECT_EQ(c.directory, record.directory) << c.line;
    EXPECT_EQ(c.file_name, record.file_name) << c.line;
    EXPECT_EQ(c.date, record.date) << c.line;
  }
}

TEST(ParseLogLine, SaysWhatIsWrongWithAMalformedLine) {
  for (const MalformedLogLine& c : malformed_log_lines) {
    UploadRecord record;
    LineFault fault = parse_log_line(c.line, record);
    EXPECT_EQ(c.fault, fault_text(fault)) << c.what;
    EXPECT_EQ(c.no_directory, fault == LineFault::no_directory) << c.what;
  }
}

TEST(ShownLine, ShowsPrintableAsciiOnlyAndCutsALongLine) {
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"Jane UL C:\\UP\\A.ZIP 1, d t\n", "Jane UL C:\\UP\\A.ZIP 1, d t"},
      {"\n", ""},
      {"", ""},
      // Control bytes and the bytes past ASCII, a lone CR among them.
      {std::string("\x1a\x1b[2J\0\x7f\xff\xe9 UL\r\t", 14),
       "\\x1A\\x1B[2J\\x00\\x7F\\xFF\\xE9 UL\\x0D\\x09"},
      // Sixty bytes fit; one more is cut to fifty-seven and "...".
      {std::string(60, 'a') + "\n", std::string(60, 'a')},
      {std::string(61, 'a'), std::string(57, 'a') + "..."},
      {std::string(5000, 'a') + "\n", std::string(57, 'a') + "..."},
      // A byte shown as four is never cut in half.
      {std::string(52, 'a') + "\x01\x02", std::string(52, 'a') + "\\x01\\x02"},
      {std::string(52, 'a') + "\x01\x02"
                              "b",
       std::string(52, 'a') + "\\x01..."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, shown_line(c.line)) << c.line;
}

TEST(IsHandled, OnlyAFirstStarCounts) {
  EXPECT_TRUE(is_handled("*Jane UL x"));
  EXPECT_TRUE(is_handled("*"));
  EXPECT_FALSE(is_handled(" *Jane"));
  EXPECT_FALSE(is_handled(""));
}

}  // namespace
