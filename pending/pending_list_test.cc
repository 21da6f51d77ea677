#include "pending/pending_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// None of these directories is there: they are told apart by their paths.
void add(PendingList& list, const std::string& directory, const std::string& file,
         const std::string& caller = "Jane") {
  std::string path = "no such place\\" + directory;
  if (!list.knows(path)) list.add_directory(path, "");
  list.add_file(UploadRecord{file, path, caller, "01-02-94"});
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

// The directories in visiting order, each with its names indexed, as the
// annotation pass has them for the copy of its list.
std::vector<DirectoryEntry*> indexed(PendingList& list) {
  std::vector<DirectoryEntry*> order = list.visiting_order();
  for (DirectoryEntry* directory : order) index_names(*directory);
  return order;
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
  EXPECT_EQ((std::vector<std::string>{"C:\\UP\\.", "C:\\UP"}), visit_order(list));
}

TEST(PendingList, EachUploadGoesUnderItsOwnDirectory) {
  PendingList list;
  add(list, "X", "A.ZIP", "in X");
  add(list, "Y", "A.ZIP", "in Y");
  add(list, "x", "B.ZIP", "in x");
  std::vector<DirectoryEntry*> order = indexed(list);
  ASSERT_EQ(2u, order.size());
  EXPECT_EQ("in Y", take_file(*order[0], key_of("A.ZIP"))->caller());
  EXPECT_FALSE(take_file(*order[0], key_of("B.ZIP")));
  EXPECT_EQ("in X", take_file(*order[1], key_of("A.ZIP"))->caller());
  EXPECT_EQ("in x", take_file(*order[1], key_of("B.ZIP"))->caller());
}

// UP, with X.ZIP uploaded by First, then as x.zip by Second, and Y.ZIP by
// Other; its names indexed.
DirectoryEntry& three_uploads(PendingList& list) {
  add(list, "UP", "X.ZIP", "First");
  add(list, "UP", "x.zip", "Second");
  add(list, "UP", "Y.ZIP", "Other");
  DirectoryEntry& up = only_directory(list);
  index_names(up);
  return up;
}

TEST(PendingList, TakesTheLaterUploadOfANameFirst) {
  PendingList list;
  DirectoryEntry& up = three_uploads(list);
  EXPECT_EQ("Second", take_file(up, key_of("x.zip"))->caller());
  EXPECT_EQ("First", take_file(up, key_of("X.ZIP"))->caller());
  EXPECT_FALSE(take_file(up, key_of("x.zip")));
  EXPECT_EQ("Y.ZIP", take_file(up, key_of("y.ZIP"))->file_name());
  EXPECT_FALSE(take_file(up, key_of("y.zip")));  // an emptied list has none
}

TEST(PendingList, AddingAfterATakeKeepsWhatWasTaken) {
  PendingList list;
  add(list, "UP", "X.ZIP", "First");
  index_names(only_directory(list));
  EXPECT_EQ("First", take_file(only_directory(list), key_of("X.ZIP"))->caller());
  add(list, "UP", "X.ZIP", "Second");
  index_names(only_directory(list));
  EXPECT_EQ("Second", take_file(only_directory(list), key_of("X.ZIP"))->caller());
  EXPECT_FALSE(take_file(only_directory(list), key_of("X.ZIP")));
}

// A copy made anew finds every upload pending again, whether the first copy
// took it or found its annotation, in the order the first copy found them.
TEST(PendingList, PutBackMakesEveryUploadPendingAgain) {
  PendingList list;
  DirectoryEntry& up = three_uploads(list);
  EXPECT_EQ("Second", take_file(up, key_of("X.ZIP"))->caller());
  take_annotated(up, *pending_uploads(up, pending_place(up, key_of("X.ZIP"))).at(0));
  EXPECT_EQ("Other", take_file(up, key_of("Y.ZIP"))->caller());
  EXPECT_FALSE(has_pending(up, key_of("X.ZIP")));
  put_back(up);
  for (const char* caller : {"Second", "First"})
    EXPECT_EQ(caller, take_file(up, key_of("x.zip"))->caller());
  EXPECT_EQ("Other", take_file(up, key_of("y.zip"))->caller());
  EXPECT_FALSE(has_pending(up, key_of("X.ZIP")));
}

// What each spelling finds on the host, as the log pass tells the list,
// and then an upload filed by each spelling, its caller the spelling.
TEST(PendingList, ADirectoryIsWhatItsSpellingFinds) {
  using Told = std::pair<std::string, std::string>;  // spelling, identity
  struct Case {
    std::vector<Told> told;
    std::vector<std::string> visited;  // each path, then its uploads' callers
  } cases[] = {
      // Two spellings of one directory are one, under the first spelling.
      {{{"C:\\X\\UP", "7:1"}, {"/X/UP", "7:1"}}, {"C:\\X\\UP C:\\X\\UP /X/UP"}},
      // Two real directories whose names differ in case only are two.
      {{{"UP", "7:1"}, {"up", "7:2"}}, {"up up", "UP UP"}},
      // Where the path finds none, case does not tell directories apart.
      {{{"UP", ""}, {"up", ""}, {"C:\\UP", ""}}, {"C:\\UP C:\\UP", "UP UP up"}},
      // Found and not found are two, whatever the case.
      {{{"UP", "7:1"}, {"up", ""}}, {"up up", "UP UP"}},
      // A spelling keeps the directory it found first.
      {{{"UP", "7:1"}, {"DOWN", "7:2"}, {"UP", "7:3"}}, {"DOWN DOWN", "UP UP UP"}},
  };
  for (const Case& c : cases) {
    PendingList list;
    std::vector<std::string> told_before;
    for (const auto& [spelling, identity] : c.told) {
      bool repeated = std::find(told_before.begin(), told_before.end(), spelling) !=
                      told_before.end();
      EXPECT_EQ(repeated, list.knows(spelling)) << spelling;
      list.add_directory(spelling, identity);
      EXPECT_TRUE(list.knows(spelling)) << spelling;
      told_before.push_back(spelling);
      list.add_file(UploadRecord{"A.ZIP", spelling, spelling, "d"});
    }
    std::vector<std::string> visited;
    for (DirectoryEntry* directory : list.visiting_order()) {
      std::string seen = directory->path;
      for (const FileEntry* upload : directory->uploads)
        seen += " " + std::string(upload->caller());
      visited.push_back(seen);
    }
    EXPECT_EQ(c.visited, visited) << c.told[0].first << " " << c.told[1].first;
  }
}

TEST(PendingList, AnUploadByASpellingNotToldIsRefused) {
  PendingList list;
  list.add_directory("UP", "");
  list.add_file(UploadRecord{"A.ZIP", "UP", "Jane", "d"});
  EXPECT_THROW(list.add_file(UploadRecord{"B.ZIP", "DOWN", "Jane", "d"}), std::logic_error);
  EXPECT_FALSE(list.knows("DOWN"));
  DirectoryEntry& up = only_directory(list);
  ASSERT_EQ(1u, up.uploads.size());
  EXPECT_EQ("A.ZIP", up.uploads[0]->file_name());
}

// Two nodes' logs, each with a stopped run's journal naming its first new
// line: node 1's X.ZIP of that run, then one logged since; node 2's X.ZIP
// of that run, whose annotation stands. The upload logged since comes after
// both of that run's, and so is no earlier upload that the standing line
// stands for: it gets a line of its own.
TEST(PendingList, UploadsThatJournalsNameComeFirst) {
  PendingList list;
  const std::string up = "no such place\\UP";
  list.add_directory(up, "");
  const char* callers[] = {"Stopped1", "Since1", "Stopped2"};
  const std::uint32_t lines[] = {0, 1, 0}, logs[] = {0, 0, 1};
  for (int at = 0; at < 3; ++at)
    list.add_file(UploadRecord{"X.ZIP", up, callers[at], "01-02-94"}, lines[at], 1, logs[at]);
  put_journaled_first(list, {1, 1});
  DirectoryEntry& directory = only_directory(list);
  std::vector<std::string> order;
  for (const FileEntry* upload : directory.uploads)
    order.push_back(std::string(upload->caller()) + " " + std::to_string(upload->order));
  EXPECT_EQ((std::vector<std::string>{"Stopped1 1", "Stopped2 2", "Since1 3"}), order);
  index_names(directory);
  take_annotated(directory, *directory.uploads[1]);
  const FileEntry* taken = take_file(directory, key_of("X.ZIP"));
  ASSERT_TRUE(taken);
  EXPECT_EQ("Since1", taken->caller());
  EXPECT_FALSE(take_file(directory, key_of("X.ZIP")));  // Stopped1: the line stands for it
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
  DirectoryEntry& first_added = *indexed(list).back();
  ASSERT_EQ("no such place\\D0", first_added.path);
  for (const char* caller : {"last", "2", "1", "0"})
    EXPECT_EQ(caller, take_file(first_added, key_of("f.zip"))->caller());
}

}  // namespace
