#include "base/ascii.h"

#include <gtest/gtest.h>

TEST(Case, OnlyAsciiLettersFold) {
  EXPECT_EQ("c:\\up\\game.zip", fold_case("C:\\UP\\Game.ZIP"));
  EXPECT_EQ("\xC4\xE4", fold_case("\xC4\xE4"));  // no case above 127
  EXPECT_EQ("C:\\UP\\GAME.ZIP\xE4", upper_case("c:\\up\\Game.zip\xE4"));
  EXPECT_TRUE(equal_ignoring_case("Files.Bbs", "FILES.BBS"));
  EXPECT_FALSE(equal_ignoring_case("\xC4.ZIP", "\xE4.ZIP"));
  EXPECT_FALSE(equal_ignoring_case("A.ZIP", "A.ZIP "));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));  // 0x5B and 0x7B differ by 32
}

TEST(WhiteSpace, IsExactlyTheSixCharacters) {
  std::string white = "\t\n\v\f\r ";
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(white.find(static_cast<char>(c)) != std::string::npos,
              is_white_space(static_cast<char>(c)))
        << c;
}

// A difference at every place of names of every length either side of
// eight bytes is found; a difference in case is not.
TEST(Case, EveryByteOfANameCounts) {
  EXPECT_TRUE(equal_ignoring_case("", ""));
  for (std::size_t size = 1; size <= 20; ++size) {
    std::string name(size, 'n');
    for (std::size_t place = 0; place < size; ++place) {
      std::string other = name;
      other[place] = 'N';
      EXPECT_TRUE(equal_ignoring_case(name, other)) << size << " " << place;
      for (auto [mine, theirs] : {std::pair{'@', '`'}, {'\xc1', '\xe1'}, {'n', 'o'}}) {
        std::string left = name, right = name;
        left[place] = mine;
        right[place] = theirs;
        EXPECT_FALSE(equal_ignoring_case(left, right)) << size << " " << place;
      }
    }
  }
}

// Every length either side of the two words' sizes: each byte lands where it
// belongs, and none beyond.
TEST(CopyShort, CopiesEveryByteAndNoMore) {
  std::string text = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t size = 0; size < text.size(); ++size) {
    std::string to(size + 4, '#');
    copy_short(to.data() + 2, std::string_view(text).substr(1, size));
    EXPECT_EQ("##" + text.substr(1, size) + "##", to) << size;
  }
}
