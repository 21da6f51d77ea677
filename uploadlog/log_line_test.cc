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
    EXPECT_EQ(c.no_directory ? LineFault::no_directory : LineFault::missing_separator,
              parse_log_line(c.line, record))
        << c.what;
  }
}

TEST(IsHandled, OnlyAFirstStarCounts) {
  EXPECT_TRUE(is_handled("*Jane UL x"));
  EXPECT_TRUE(is_handled("*"));
  EXPECT_FALSE(is_handled(" *Jane"));
  EXPECT_FALSE(is_handled(""));
}

}  // namespace
