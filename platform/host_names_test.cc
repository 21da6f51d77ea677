#include "platform/host_names.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A scratch directory, removed with everything in it at the end of the test.
struct ScratchDirectory {
  ScratchDirectory() {
    char name[] = "/tmp/twk-names-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path); }
  // Makes a file named base, behind the back of any HostNames.
  void make(const std::string& base) const { std::ofstream(path + "/" + base) << base; }
  std::string path;
};

TEST(HostNames, FindsWhatItCreatedInAListingItHadRead) {
  ScratchDirectory scratch;
  platform::HostNames names;
  // Looking for a name that is not there reads the directory's listing.
  EXPECT_EQ(scratch.path + "/new.txt", names.find(scratch.path + "/new.txt"));
  platform::Result<int> created = names.create(scratch.path + "/New.Txt");
  ASSERT_TRUE(created);
  close(created.value);
  EXPECT_EQ(scratch.path + "/New.Txt", names.find(scratch.path + "/new.txt"));
}

// twk's own names are looked up in the listing alone: what twk made since
// it read the listing is found, a stranger's file made since is not, but
// one that was there is, in its own spelling where that is there.
TEST(HostNames, FindsItsOwnNamesInTheListingAsTwkKeptItUp) {
  ScratchDirectory scratch;
  scratch.make("files.tmp");
  scratch.make("FILES.ORG");
  platform::HostNames names;
  EXPECT_EQ(scratch.path + "/files.tmp", names.find_listed(scratch.path, "FILES.TMP"));
  EXPECT_EQ(scratch.path + "/FILES.ORG", names.find_listed(scratch.path, "FILES.ORG"));
  scratch.make("UL.TMP");
  EXPECT_EQ("", names.find_listed(scratch.path, "UL.TMP"));
  EXPECT_EQ(scratch.path + "/UL.TMP", names.find_entry(scratch.path, "UL.TMP"));
  platform::Result<int> created = names.create(scratch.path + "/UL.JNL");
  ASSERT_TRUE(created);
  close(created.value);
  EXPECT_EQ(scratch.path + "/UL.JNL", names.find_listed(scratch.path, "ul.jnl"));
}

TEST(HostNames, ForgetsWhatItRemovedOrRenamedAway) {
  ScratchDirectory scratch;
  scratch.make("Old.Txt");
  scratch.make("Moved.Txt");
  platform::HostNames names;
  ASSERT_EQ(scratch.path + "/Old.Txt", names.find(scratch.path + "/old.txt"));
  ASSERT_EQ(scratch.path + "/Moved.Txt", names.find(scratch.path + "/moved.txt"));
  ASSERT_TRUE(names.remove(scratch.path + "/Old.Txt"));
  ASSERT_TRUE(names.rename(scratch.path + "/Moved.Txt", scratch.path + "/There.Txt",
                           platform::Replacing::no));
  // A name that matches nothing keeps its own spelling.
  EXPECT_EQ(scratch.path + "/old.txt", names.find(scratch.path + "/old.txt"));
  EXPECT_EQ(scratch.path + "/moved.txt", names.find(scratch.path + "/moved.txt"));
  EXPECT_EQ(scratch.path + "/There.Txt", names.find(scratch.path + "/there.txt"));
}

TEST(HostNames, TheFirstMatchInByteOrderWinsWhateverTheDirectoryLists) {
  // Every spelling of "name" but the lower-case one looked for, and the
  // upper-case one, which a lookup tries before any listing.
  ScratchDirectory scratch;
  std::vector<std::string> spellings;
  for (int bits = 1; bits < 15; ++bits) {
    std::string spelling = "name";
    for (int at = 0; at < 4; ++at)
      if (bits & (1 << at)) spelling[at] = static_cast<char>(spelling[at] - 'a' + 'A');
    spellings.push_back(spelling);
  }
  for (auto at = spellings.rbegin(); at != spellings.rend(); ++at) scratch.make(*at);
  std::string first = *std::min_element(spellings.begin(), spellings.end());
  DIR* dir = opendir(scratch.path.c_str());
  ASSERT_NE(nullptr, dir);
  std::string listed_first;
  while (dirent* entry = readdir(dir))
    if (listed_first.empty() && entry->d_name[0] != '.') listed_first = entry->d_name;
  closedir(dir);
  if (listed_first == first) GTEST_SKIP() << "this file system lists names in byte order";
  platform::HostNames names;
  EXPECT_EQ(scratch.path + "/" + first, names.find(scratch.path + "/name"));
  EXPECT_EQ(scratch.path + "/" + first, names.find_entry(scratch.path, "name"));
}

}  // namespace
