/*
 * Tries the text routines on short literals; calls that must end the run go through status_of,
 * which yields the exit status and, where asked, the printed text.
 */
#include "uploadlog/text_scan.h"

#include <gtest/gtest.h>

#include "tests/status_of.h"

TEST(FindText, FindsTheFirstPlaceAtOrAfterStart) {
  struct Case {
    std::string text, needle;
    std::size_t start, at;
  } cases[] = {
      {"abc UL x\n", " UL ", 0, 3},
      {"ab, \n", ", ", 0, 2},
      {"ab,c", ",c", 0, 2},  // ends on the last byte: still found
      {"a b c", " ", 2, 3},
      {"01-02-94 ", " ", 0, 8},
  };
  // The row that starts at 2 passes over the space at 1 and gets 3.
  for (const Case& c : cases)
    EXPECT_EQ(c.at, find_text(c.text, c.needle, c.start)) << c.text;
}

TEST(FindText, MissingNeedleStopsTheRunWithStatus10) {
  std::string printed;
  EXPECT_EQ(10, status_of([] { find_text("abc", " UL ", 0); }, &printed));
  EXPECT_EQ("Error in Log file.\n", printed);
  // The only space is at 1, before start.
  EXPECT_EQ(10, status_of([] { find_text("a b", " ", 2); }));
  // A start past the end finds nothing: std::string::find returns npos for it and does not throw.
  EXPECT_EQ(10, status_of([] { find_text("ab", "b", 5); }));
}

TEST(CopyRange, CopiesTheHalfOpenRange) {
  EXPECT_EQ("CD", copy_range("ABCDEF", 2, 4));
  EXPECT_EQ("", copy_range("ABC", 1, 1));
  EXPECT_EQ(10, status_of([] { copy_range("ABC", 2, 1); }));
}

TEST(Case, OnlyAsciiLettersFold) {
  EXPECT_EQ("c:\\up\\game.zip", fold_case("C:\\UP\\Game.ZIP"));
  EXPECT_EQ("\xC4\xE4", fold_case("\xC4\xE4"));  // no case above 127
  EXPECT_TRUE(equal_ignoring_case("Files.Bbs", "FILES.BBS"));
  EXPECT_FALSE(equal_ignoring_case("\xC4.ZIP", "\xE4.ZIP"));
  EXPECT_FALSE(equal_ignoring_case("A.ZIP", "A.ZIP "));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));  // 0x5B and 0x7B differ by 32
}

TEST(WhiteSpace, IsExactlyTheSixCharacters) {
  std::string white = "\t\n\v\f\r ";
  // Bytes above 127 are tried too, negative where char is signed; c is an int because an 8-bit
  // char could not reach 256.
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(white.find(static_cast<char>(c)) != std::string::npos,
              is_white_space(static_cast<char>(c)))
        << c;
}
