// Memory for the large tables of a run.
//
// A lookup into a table of many megabytes, at a place no cache can foresee,
// costs a walk of the host's page tables nearly every time when the table
// lies in small pages; on a virtual machine that walk is longer than the
// lookup itself. Where the host can back a large block with large pages, it
// does so.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform {

// A block of memory, zeroed, that gives itself back to the host when it
// goes. Throws std::bad_alloc when the host has no more.
class MemoryBlock {
 public:
  MemoryBlock() = default;
  explicit MemoryBlock(std::size_t size);
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        mapping_(std::exchange(other.mapping_, nullptr)),
        mapped_(std::exchange(other.mapped_, 0)) {}
  MemoryBlock& operator=(MemoryBlock&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(mapping_, other.mapping_);
    std::swap(mapped_, other.mapped_);
    return *this;
  }

  char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  void* mapping_ = nullptr;  // what the host mapped for it, if it did
  std::size_t mapped_ = 0;
};

// count plain structs in one block, each all zero bytes: their empty value.
template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "zero bytes must make a T");

 public:
  // count new elements in place of the old.
  void reset(std::size_t count) {
    block_ = MemoryBlock(count * sizeof(T));
    count_ = count;
  }
  T& operator[](std::size_t at) { return reinterpret_cast<T*>(block_.data())[at]; }
  const T& operator[](std::size_t at) const {
    return reinterpret_cast<const T*>(block_.data())[at];
  }
  std::size_t size() const { return count_; }

 private:
  MemoryBlock block_;
  std::size_t count_ = 0;
};

}  // namespace platform
