#include "pending/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "pending/pending_list.h"

namespace {

// Files an upload of name by caller in the list's one directory, UP, which
// the host does not find: the list keeps the uploads the index is built on.
void add(PendingList& list, const std::string& name, const std::string& caller = "Jane") {
  if (!list.knows("UP")) list.add_directory("UP", "");
  list.add_file(UploadRecord{name, "UP", caller, "01-02-94"});
}

// The uploads of the list's one directory, in the order of the log.
const platform::LargeArray<FileEntry*>& uploads(PendingList& list) {
  return list.visiting_order().at(0)->uploads;
}

std::vector<std::string> callers(const std::vector<FileEntry*>& found) {
  std::vector<std::string> named;
  for (const FileEntry* upload : found) named.emplace_back(upload->caller());
  return named;
}

// Names are folded eight bytes at a time: every length either side of a
// word, a letter at every place, and the bytes that lie next to the letters
// or have a letter's low seven bits, which have no case.
TEST(NameIndex, NamesMatchWhateverTheCaseOfTheirLettersOnly) {
  for (std::size_t size = 1; size <= 20; ++size) {
    for (std::size_t place = 0; place < size; ++place) {
      std::string name(size, '_');
      PendingList list;
      NameIndex index;
      for (char letter : {'a', 'q', 'z'}) {
        name[place] = letter;
        std::string other = name;
        other[place] = static_cast<char>(letter - 'a' + 'A');
        add(list, name);
        index.build(uploads(list));
        EXPECT_TRUE(index.has_pending(other)) << size << " " << place;
        EXPECT_TRUE(index.may_be_pending(other)) << size << " " << place;
      }
      for (auto [in_log, in_list] : {std::pair{'@', '`'},
                                     {'[', '{'},
                                     {'\xc1', '\xe1'},
                                     {'\xc1', 'A'},
                                     {'\xc1', 'a'},
                                     {'Z', 'z' + 1}}) {
        std::string logged = name, listed = name;
        logged[place] = in_log;
        listed[place] = in_list;
        PendingList apart;
        add(apart, logged);
        NameIndex apart_index;
        apart_index.build(uploads(apart));
        EXPECT_FALSE(apart_index.has_pending(listed)) << size << " " << place << " " << in_log;
      }
    }
  }
}

// Enough names for the copy of a list to prefetch them, every seventh
// uploaded again in another case, looked up in an order of their own and in yet another
// case, each batch prefetched first as the copy of a list does.
TEST(NameIndex, FindsEachOfManyNamesInAnyOrder) {
  const int count = 40000;
  PendingList list;
  for (int n = 0; n < count; ++n) add(list, "F" + std::to_string(n) + ".ZIP", std::to_string(n));
  for (int n = 0; n < count; n += 7)
    add(list, "f" + std::to_string(n) + ".zip", "again " + std::to_string(n));
  NameIndex index;
  index.build(uploads(list));
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const std::size_t batch = 32;
  for (std::size_t from = 0; from < order.size(); from += batch) {
    std::vector<std::string> names;
    for (std::size_t at = from; at < std::min(from + batch, order.size()); ++at)
      names.push_back("f" + std::to_string(order[at]) + ".Zip");
    std::vector<NameKey> words;
    for (const std::string& name : names) words.push_back(key_of(name));
    index.prefetch(words.data(), words.size());
    for (std::size_t at = from; at < std::min(from + batch, order.size()); ++at) {
      int n = order[at];
      const std::string& name = names[at - from];
      ASSERT_TRUE(index.may_be_pending(name)) << name;
      if (n % 7 == 0) {
        EXPECT_EQ("again " + std::to_string(n), index.take(name)->caller());
      }
      const FileEntry* upload = index.take(name);
      ASSERT_NE(nullptr, upload) << name;
      EXPECT_EQ(std::to_string(n), upload->caller());
      EXPECT_EQ(nullptr, index.take(name)) << name;
      EXPECT_FALSE(index.has_pending("G" + std::to_string(n) + ".ZIP"));
    }
  }
  // With nothing pending, no name gets past the filter.
  EXPECT_FALSE(index.may_be_pending("F1.ZIP"));
}

// The run that wrote a later upload's annotation gave the earlier ones
// lines further down, or had none left.
TEST(NameIndex, AnUploadFoundAnnotatedHoldsBackTheEarlierOnes) {
  PendingList list;
  for (const char* caller : {"1", "2", "3"}) add(list, "X.ZIP", caller);
  add(list, "Y.ZIP", "Y");
  NameIndex index;
  index.build(uploads(list));
  std::vector<FileEntry*> named = index.pending_uploads("x.zip");
  ASSERT_EQ((std::vector<std::string>{"3", "2", "1"}), callers(named));
  index.take_annotated(*named[1]);
  EXPECT_EQ((std::vector<std::string>{"3", "1"}), callers(index.pending_uploads("X.ZIP")));
  EXPECT_EQ(1u, index.found_annotated());
  EXPECT_EQ("3", index.take("X.ZIP")->caller());
  EXPECT_EQ(nullptr, index.take("X.ZIP"));
  // Built again on the same uploads, it keeps what was taken and what was
  // found annotated.
  index.build(uploads(list));
  EXPECT_EQ(1u, index.found_annotated());
  EXPECT_EQ((std::vector<std::string>{"1"}), callers(index.pending_uploads("X.ZIP")));
  EXPECT_EQ(nullptr, index.take("X.ZIP"));
  EXPECT_EQ("Y", index.take("y.zip")->caller());
}

// A place found for a line ahead of the copy stays the name's, and says
// whether any of its uploads is left, as the takes in between go on.
TEST(NameIndex, APlaceIsPendingUntilItsLastUploadIsTaken) {
  PendingList list;
  for (const char* caller : {"1", "2"}) add(list, "X.ZIP", caller);
  add(list, "Y.ZIP", "Y");
  NameIndex index;
  index.build(uploads(list));
  std::size_t x = index.pending_place(key_of("x.zip"));
  ASSERT_NE(NameIndex::nowhere, x);
  EXPECT_EQ(NameIndex::nowhere, index.pending_place(key_of("Z.ZIP")));
  EXPECT_FALSE(index.pending_at(NameIndex::nowhere));
  for (const char* caller : {"2", "1"}) {
    EXPECT_TRUE(index.pending_at(x)) << caller;
    index.prefetch_take(x);
    EXPECT_EQ(caller, index.take_at(x)->caller());
  }
  EXPECT_FALSE(index.pending_at(x));
  EXPECT_EQ(nullptr, index.take_at(x));
  EXPECT_TRUE(index.pending_at(index.pending_place(key_of("Y.ZIP"))));
}

// A list line that begins with a space has an empty first word, and so
// has an upload whose path ends in a separator: neither names anything.
TEST(NameIndex, NamesNothingBeforeItsBuildNorByAnEmptyName) {
  NameIndex unbuilt;
  std::string_view name = "A.ZIP";
  NameKey key = key_of(name);
  unbuilt.prefetch(&key, 1);
  EXPECT_FALSE(unbuilt.may_be_pending(name));
  EXPECT_FALSE(unbuilt.has_pending(name));
  EXPECT_TRUE(unbuilt.pending_uploads(name).empty());
  EXPECT_EQ(nullptr, unbuilt.take(name));
  EXPECT_FALSE(unbuilt.worth_prefetching());
  PendingList list;
  add(list, "");
  add(list, "A.ZIP");
  NameIndex index;
  index.build(uploads(list));
  EXPECT_FALSE(index.may_be_pending(""));
  EXPECT_FALSE(index.has_pending(""));
  EXPECT_TRUE(index.pending_uploads("").empty());
  EXPECT_EQ(nullptr, index.take(""));
  EXPECT_EQ("A.ZIP", index.take("a.zip")->file_name());
}

}  // namespace
