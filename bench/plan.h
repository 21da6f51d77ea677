// The plan that bench/floor_plan.py writes, as the floors read it, and the
// copy of one file with the plan's insertions: what the I/O floor and the
// guarantee floor share.
#pragma once

#include <stddef.h>

#include <cstdint>
#include <vector>

namespace plan {

// How much of a file is read at once.
constexpr size_t kBlock = 256 * 1024;

// One file that the run replaces: names, old size, and the bytes inserted into it.
struct FilePlan {
  const char* source;         // the file replaced, relative to the BBS
  const char* temporary;      // where its new contents are written first
  const char* backup;         // where a list's old contents stay; empty for the log
  const char* directory;      // the directory that holds all three
  uint64_t size;              // the source's size when the plan was made
  uint32_t insertions;        // how many runs of bytes are inserted
  const unsigned char* at;    // each insertion's offset (8 bytes) and length (4 bytes)
  const unsigned char* text;  // the inserted bytes, one run after the other
};

// Ends the program over a call that failed.
[[noreturn]] void fail(const char* what, const char* name);

// Ends the program over a plan that does not hold together.
[[noreturn]] void bad_plan(const char* why);

// The files of the plan file name, the log first, the lists in the order
// twk replaces them. The plan is mapped rather than read: the inserted
// bytes go to the files straight from its pages, as twk, which makes them
// in memory, reads nothing for them.
std::vector<FilePlan> read_plan(const char* name);

// Copies the open source into the open temporary with the plan's
// insertions, through block (kBlock bytes): a read of a block, then one
// write of it with its insertions, until a read finds the end, or, given
// known_size (the source's size when it was opened), until that much was
// read, where a later read is to look for what was appended since.
void copy_with_insertions(const FilePlan& file, int in, int out, char* block,
                          uint64_t known_size = UINT64_MAX);

// A block of kBlock bytes on a page's boundary, where the kernel copies
// into it and out of it faster.
char* new_block();

}  // namespace plan
