#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Pair {
  const char* text = nullptr;
  std::uint32_t count = 0;
};

// Each size is either side of a large page, where the memory comes from
// the heap or from a mapping of its own: a table reset for another copy of
// a list must start empty again, whatever the last one left in it.
TEST(ZeroedArray, EveryResetStartsEmpty) {
  for (std::size_t count : {1u, 1000u, 3u << 20}) {
    platform::ZeroedArray<Pair> table;
    for (int round = 0; round < 2; ++round) {
      table.reset(count);
      ASSERT_EQ(table.size(), count);
      EXPECT_EQ(table[count - 1].count, 0u) << count;
      for (std::size_t at = 0; at < count; at += 4099) {
        EXPECT_EQ(table[at].text, nullptr) << count << " " << at;
        EXPECT_EQ(table[at].count, 0u) << count << " " << at;
        table[at] = Pair{"x", 7};
      }
      table[count - 1].count = 7;
    }
  }
}

// Growing from the heap into mappings of its own, across a large page and
// the leap from half a megabyte to four, every value stays where it was put.
TEST(LargeArray, KeepsEveryValueAsItGrows) {
  for (std::size_t count : {1u, 4u, 5u, 65536u, 65537u, 300000u}) {
    platform::LargeArray<std::uint64_t> values;
    for (std::uint64_t n = 0; n < count; ++n) values.push_back(n * 7919);
    ASSERT_EQ(count, values.size());
    std::uint64_t n = 0;
    for (std::uint64_t value : values) EXPECT_EQ(n++ * 7919, value) << count;
    EXPECT_EQ((count - 1) * 7919, values.back());
  }
}

}  // namespace
