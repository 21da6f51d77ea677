#include "pending/pending_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// None of these directories is there: they are told apart by their paths.
void add(PendingList& list, const std::string& directory,
         const std::string& file, const std::string& caller = "Jane") {
  platform::HostNames fs;
  list.add_file(fs, UploadRecord{file, "no such place\\" + directory, caller, "01-02-94"});
}

std::vector<std::string> visit_order(PendingList& list) {
  std::vector<std::string> paths;
  for (DirectoryEntry* directory : list.visiting_order())
    paths.push_back(directory->path.substr(std::string("no such place\\").size()));
  return paths;
}

DirectoryEntry& only_directory(PendingList& list) {
  std::vector<DirectoryEntry*> order = list.visiting_order();
  EXPECT_EQ(1u, order.size());
  return *order.front();
}

TEST(PendingList, OneEntryPerDirectoryWhateverTheCase) {
  PendingList list;
  add(list, "C:\\UP", "A.ZIP");
  add(list, "c:\\up", "B.ZIP");
  EXPECT_EQ(std::vector<std::string>{"C:\\UP"}, visit_order(list));
}

TEST(PendingList, VisitsFromTheMostRecentlyAddedDirectory) {
  PendingList list;
  for (const char* d : {"X", "Y", "X", "Z"}) add(list, d, "A.ZIP");
  EXPECT_EQ((std::vector<std::string>{"Z", "Y", "X"}), visit_order(list));
}

TEST(PendingList, WholePathsDiffer) {
  PendingList list;
  add(list, "C:\\UP", "A.ZIP");
  add(list, "C:\\UP\\.", "A.ZIP");
  EXPECT_EQ((std::vector<std::string>{"C:\\UP\\.", "C:\\UP"}),
            visit_order(list));
}

TEST(PendingList, EachUploadGoesUnderItsOwnDirectory) {
  PendingList list;
  add(list, "X", "A.ZIP", "in X");
  add(list, "Y", "A.ZIP", "in Y");
  add(list, "x", "B.ZIP", "in x");
  std::vector<DirectoryEntry*> order = list.visiting_order();
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ("in Y", take_file(*order[0], "A.ZIP")->caller());
  EXPECT_FALSE(take_file(*order[0], "B.ZIP"));
  EXPECT_EQ("in X", take_file(*order[1], "A.ZIP")->caller());
  EXPECT_EQ("in x", take_file(*order[1], "B.ZIP")->caller());
}

TEST(PendingList, TakesTheLaterUploadOfANameFirst) {
  PendingList list;
  add(list, "UP", "X.ZIP", "First");
  add(list, "UP", "x.zip", "Second");
  add(list, "UP", "Y.ZIP", "Other");
  DirectoryEntry& up = only_directory(list);
  EXPECT_EQ("Second", take_file(up, "x.zip")->caller());
  EXPECT_EQ("First", take_file(up, "X.ZIP")->caller());
  EXPECT_FALSE(take_file(up, "x.zip"));
  EXPECT_EQ("Y.ZIP", take_file(up, "y.ZIP")->file_name());
  EXPECT_FALSE(take_file(up, "y.zip"));  // an emptied list has none
}

// Names are folded eight bytes at a time: every length either side of a
// word, a letter at every place, and the bytes that lie next to the letters
// or have a letter's low seven bits, which have no case.
TEST(PendingList, NamesMatchWhateverTheCaseOfTheirLettersOnly) {
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t place = 0; place < size; ++place) {
      std::string name(size, '_');
      PendingList list;
      for (char letter : {'a', 'q', 'z'}) {
        name[place] = letter;
        std::string other = name;
        other[place] = static_cast<char>(letter - 'a' + 'A');
        add(list, "UP", name);
        EXPECT_TRUE(has_pending(only_directory(list), other)) << size << " " << place;
      }
      for (auto [in_log, in_list] : {std::pair{'@', '`'}, {'[', '{'}, {'\xc1', '\xe1'},
                                      {'\xc1', 'A'}, {'\xc1', 'a'}, {'Z', 'z' + 1}}) {
        std::string logged = name, listed = name;
        logged[place] = in_log;
        listed[place] = in_list;
        PendingList apart;
        add(apart, "UP", logged);
        EXPECT_FALSE(has_pending(only_directory(apart), listed))
            << size << " " << place << " " << in_log;
      }
    }
  }
}

TEST(PendingList, AddingAfterATakeKeepsWhatWasTaken) {
  PendingList list;
  add(list, "UP", "X.ZIP", "First");
  EXPECT_EQ("First", take_file(only_directory(list), "X.ZIP")->caller());
  add(list, "UP", "X.ZIP", "Second");
  EXPECT_EQ("Second", take_file(only_directory(list), "X.ZIP")->caller());
  EXPECT_FALSE(take_file(only_directory(list), "X.ZIP"));
}

TEST(PendingList, NoDirectoriesToVisitWhenEmpty) {
  PendingList list;
  EXPECT_TRUE(list.visiting_order().empty());
}

TEST(PendingList, OrdersHoldOnALargeList) {
  // Many directories, each name uploaded three times: every directory is
  // visited once, newest first, and each name's uploads come latest first.
  PendingList list;
  const int directories = 2000;
  for (int round = 0; round < 3; ++round)
    for (int d = 0; d < directories; ++d)
      add(list, "D" + std::to_string(d), "F.ZIP", std::to_string(round));
  add(list, "d0", "F.ZIP", "last");  // moves nothing: D0 stays where it was
  std::vector<std::string> order = visit_order(list);
  ASSERT_EQ(static_cast<std::size_t>(directories), order.size());
  for (int d = 0; d < directories; ++d)
    EXPECT_EQ("D" + std::to_string(directories - 1 - d), order[d]);
  DirectoryEntry& first_added = *list.visiting_order().back();
  ASSERT_EQ("no such place\\D0", first_added.path);
  for (const char* caller : {"last", "2", "1", "0"})
    EXPECT_EQ(caller, take_file(first_added, "f.zip")->caller());
}

}  // namespace
