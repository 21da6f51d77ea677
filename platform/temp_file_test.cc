#include "platform/temp_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text_file.h"

namespace {

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A list in a scratch directory, about to be replaced by a copy of itself.
struct Replacement {
  Replacement() {
    char name[] = "/tmp/twk-temp-XXXXXX";
    directory = mkdtemp(name);
    list = directory + "/FILES.BBS";
    temp_path = directory + "/FILES.TMP";
    std::ofstream(list, std::ios::binary) << "A.ZIP  first\r\n";
    platform::Result<platform::File> source = platform::open_for_reading(names, list);
    EXPECT_TRUE(source);
    EXPECT_TRUE(temp.create(names, temp_path, std::move(source.value)));
    EXPECT_TRUE(temp.write(copy));
  }
  ~Replacement() { std::filesystem::remove_all(directory); }

  // Copies the source as it is, counting the copies made anew.
  platform::CopyLines copy = [this](platform::File& source, platform::File& target, bool anew) {
    copies_anew += anew;
    return platform::copy_text(source, target);
  };
  int copies_anew = 0;
  std::string directory, list, temp_path;
  platform::HostNames names;
  platform::TempFile temp;
};

TEST(TempFile, CopiesAnewWhereAnotherProgramReplacedTheSource) {
  Replacement replacement;
  // Another twk puts its own new list in place meanwhile.
  std::string other = replacement.directory + "/other";
  std::ofstream(other, std::ios::binary) << "A.ZIP  first\r\nB.ZIP  second\r\n";
  ASSERT_EQ(0, std::rename(other.c_str(), replacement.list.c_str()));
  ASSERT_TRUE(
      replacement.temp.put_in_place(replacement.copy, replacement.directory + "\\FILES.ORG"));
  EXPECT_EQ(1, replacement.copies_anew);
  EXPECT_EQ("A.ZIP  first\r\nB.ZIP  second\r\n", bytes_of(replacement.list));
  EXPECT_EQ("A.ZIP  first\r\nB.ZIP  second\r\n", bytes_of(replacement.directory + "/FILES.ORG"));
}

TEST(TempFile, ATemporaryPutAsideThatAnotherRunReplacedIsNotTouched) {
  Replacement replacement;
  ASSERT_TRUE(replacement.temp.put_aside());
  // Another twk took it for a stale one and made its own. The first stays
  // open elsewhere, so the new one cannot get its identity back.
  std::string kept = replacement.directory + "/kept";
  ASSERT_EQ(0, std::rename(replacement.temp_path.c_str(), kept.c_str()));
  std::ofstream(replacement.temp_path, std::ios::binary) << "the other run's list\r\n";
  platform::Replaced replaced = replacement.temp.put_in_place(
      replacement.copy, replacement.directory + "\\FILES.ORG");
  EXPECT_EQ(platform::Stage::temporary_lost, replaced.stage);
  EXPECT_EQ("A.ZIP  first\r\n", bytes_of(replacement.list));
  EXPECT_EQ("the other run's list\r\n", bytes_of(replacement.temp_path));
}

}  // namespace
