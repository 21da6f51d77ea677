#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace platform {
namespace {

// The large page of x86-64 and of most ARM hosts; where the host has
// another size, or none, the advice below is only ignored.
const std::size_t large_page = 2 * 1024 * 1024;

}  // namespace

// A block smaller than a large page could not use one, and comes from the
// heap. A larger one is mapped a large page bigger than asked, so that its
// start can lie on a large page's boundary, and the host is asked to back
// it with large pages: it does when it has them free, at the first touch.
MemoryBlock::MemoryBlock(std::size_t size) {
  if (size < large_page) {
    data_ = static_cast<char*>(std::calloc(size == 0 ? 1 : size, 1));
    if (data_ == nullptr) throw std::bad_alloc();
    return;
  }
  if (size > SIZE_MAX - large_page) throw std::bad_alloc();
  std::size_t length = size + large_page;
  void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
  start = (start + large_page - 1) & ~(std::uintptr_t{large_page} - 1);
  data_ = reinterpret_cast<char*>(start);
  (void)madvise(data_, size, MADV_HUGEPAGE);  // advice: refused, it is small pages
  mapping_ = mapping;
  mapped_ = length;
}

MemoryBlock::~MemoryBlock() {
  if (mapping_ != nullptr)
    (void)munmap(mapping_, mapped_);
  else
    std::free(data_);
}

}  // namespace platform
