#include "platform/memory.h"

#include <cstdlib>
#include <new>

namespace platform {

// Large pages on Windows need a right that a sysop's account seldom has,
// and are taken from the host at once, whole: every block comes from the
// heap.
MemoryBlock::MemoryBlock(std::size_t size) {
  data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
  if (data_ == nullptr) throw std::bad_alloc();
}

MemoryBlock::~MemoryBlock() { std::free(data_); }

}  // namespace platform
