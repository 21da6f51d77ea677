#include "pending/pending_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void add(PendingList& list, const std::string& directory,
         const std::string& file, const std::string& caller = "Jane") {
  select_or_add_directory(list, directory);
  add_file(list, UploadRecord{file, directory, caller, "01-02-94"});
  rewind_cursor(list);
}

std::vector<std::string> visit_order(PendingList& list) {
  std::vector<std::string> paths;
  std::string path;
  for (rewind_cursor(list); current_path(list, path); advance_cursor(list))
    paths.push_back(path);
  return paths;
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

TEST(PendingList, TakesTheLaterUploadOfANameFirst) {
  PendingList list;
  add(list, "UP", "X.ZIP", "First");
  add(list, "UP", "x.zip", "Second");
  add(list, "UP", "Y.ZIP", "Other");
  rewind_cursor(list);
  EXPECT_EQ("Second", take_file(list, "x.zip")->caller);
  EXPECT_EQ("First", take_file(list, "X.ZIP")->caller);
  EXPECT_FALSE(take_file(list, "x.zip"));
  EXPECT_EQ("Y.ZIP", take_file(list, "y.ZIP")->file_name);
  EXPECT_FALSE(take_file(list, "y.zip"));  // an emptied list has none
}

TEST(PendingList, AddingAfterATakeKeepsWhatWasTaken) {
  PendingList list;
  add(list, "UP", "X.ZIP", "First");
  rewind_cursor(list);
  EXPECT_EQ("First", take_file(list, "X.ZIP")->caller);
  add(list, "UP", "X.ZIP", "Second");
  rewind_cursor(list);
  EXPECT_EQ("Second", take_file(list, "X.ZIP")->caller);
  EXPECT_FALSE(take_file(list, "X.ZIP"));
}

TEST(PendingList, CurrentPathWithoutDirectories) {
  PendingList list;
  std::string path = "unchanged";
  rewind_cursor(list);
  EXPECT_FALSE(current_path(list, path));
  EXPECT_EQ("unchanged", path);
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
  rewind_cursor(list);
  for (advance_cursor(list); list.cursor->next; advance_cursor(list)) {
  }
  ASSERT_EQ("D0", list.cursor->path);
  for (const char* caller : {"last", "2", "1", "0"})
    EXPECT_EQ(caller, take_file(list, "f.zip")->caller);
}

}  // namespace
