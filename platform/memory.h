// Memory for the large tables of a run.
//
// A lookup into a table of many megabytes, at a place no cache can foresee,
// costs a walk of the host's page tables nearly every time when the table
// lies in small pages; on a virtual machine that walk is longer than the
// lookup itself. Where the host can back a large block with large pages, it
// does so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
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

// A growing array of plain values, in a block as above: the arrays that a
// run fills with hundreds of thousands of uploads double as they grow, and
// each new block of a large page or more lies in large pages where the host
// grants them. A heap's array that size lands in fresh small pages at every
// step, each a fault of its own.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "values are moved as bytes");

 public:
  void push_back(const T& value) {
    if (count_ == capacity_) grow();
    begin()[count_++] = value;
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  T& operator[](std::size_t at) { return begin()[at]; }
  const T& operator[](std::size_t at) const { return begin()[at]; }
  T& back() { return begin()[count_ - 1]; }
  T* begin() { return reinterpret_cast<T*>(block_.data()); }
  T* end() { return begin() + count_; }
  const T* begin() const { return reinterpret_cast<const T*>(block_.data()); }
  const T* end() const { return begin() + count_; }

 private:
  // Twice the room, the values kept; from half a megabyte, four megabytes
  // at once. The sizes between lie in small pages and then in a first large
  // one, and each step would copy the array into fresh memory that the host
  // must clear. Throws std::bad_alloc where the host has no more, the values
  // as they were.
  void grow() {
    const std::size_t leap_from = (512 * 1024) / sizeof(T), leap_to = (4 * 1024 * 1024) / sizeof(T);
    std::size_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    if (capacity_ >= leap_from && capacity < leap_to) capacity = leap_to;
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    MemoryBlock bigger(capacity * sizeof(T));
    if (count_ > 0) std::memcpy(bigger.data(), block_.data(), count_ * sizeof(T));
    block_ = std::move(bigger);
    capacity_ = capacity;
  }

  MemoryBlock block_;
  std::size_t count_ = 0, capacity_ = 0;
};

}  // namespace platform
