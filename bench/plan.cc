#include "plan.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace plan {
namespace {

// How many pieces of a block are written one by one at most.
constexpr size_t kJoinAbove = 256;

// The plan's first bytes, which name its layout.
constexpr char kMagic[8] = {'T', 'W', 'K', 'F', 'L', 'O', 'O', 'R'};

// The plan file's bytes, from first to last.
struct Bytes {
  const unsigned char* begin;  // the first
  const unsigned char* end;    // just past the last
};

// The plan file's whole contents, mapped.
Bytes map_plan(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) fail("open", name);
  void* at = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (st.st_size == 0 || at == MAP_FAILED) fail("map", name);
  close(fd);
  const unsigned char* begin = static_cast<const unsigned char*>(at);
  return Bytes{begin, begin + st.st_size};
}

// Takes a little-endian number of n bytes at *p and moves past it.
uint64_t take_number(const unsigned char*& p, const unsigned char* end, int n) {
  if (end - p < n) bad_plan("ends early");
  uint64_t value = 0;
  for (int i = n - 1; i >= 0; --i) value = value << 8 | p[i];
  p += n;
  return value;
}

// Takes a name (2-byte length, the bytes, a zero byte) at *p and moves past it.
const char* take_name(const unsigned char*& p, const unsigned char* end) {
  uint64_t length = take_number(p, end, 2);
  if (static_cast<uint64_t>(end - p) < length + 1 || p[length] != 0) bad_plan("has a bad name");
  const char* name = reinterpret_cast<const char*>(p);
  p += length + 1;
  return name;
}

// Takes one file's plan at *p and moves past it.
FilePlan take_file(const unsigned char*& p, const unsigned char* end) {
  FilePlan file;
  file.source = take_name(p, end);
  file.temporary = take_name(p, end);
  file.backup = take_name(p, end);
  file.directory = take_name(p, end);
  file.size = take_number(p, end, 8);
  file.insertions = static_cast<uint32_t>(take_number(p, end, 4));
  file.at = p;
  uint64_t text = 0;
  for (uint32_t i = 0; i < file.insertions; ++i) {
    take_number(p, end, 8);
    text += take_number(p, end, 4);
  }
  if (static_cast<uint64_t>(end - p) < text) bad_plan("ends early");
  file.text = p;
  p += text;
  return file;
}

// Where the copy of one file stands: the next insertion and its bytes.
struct Cursor {
  uint32_t next = 0;                    // the next insertion to make
  const unsigned char* text = nullptr;  // its bytes
};

// The offset of the insertion that the cursor is at.
uint64_t offset_of(const FilePlan& file, const Cursor& cursor) {
  const unsigned char* p = file.at + cursor.next * 12u;
  return take_number(p, p + 12, 8);
}

// The length of the insertion that the cursor is at.
uint32_t length_of(const FilePlan& file, const Cursor& cursor) {
  const unsigned char* p = file.at + cursor.next * 12u + 8;
  return static_cast<uint32_t>(take_number(p, p + 4, 4));
}

// Copies the pieces, one after the other, into joined, and makes them one.
void join_pieces(std::vector<iovec>& pieces, std::vector<char>& joined) {
  size_t total = 0;
  for (const iovec& piece : pieces) total += piece.iov_len;
  if (joined.size() < total) joined.resize(total);
  char* to = joined.data();
  for (const iovec& piece : pieces)
    to = static_cast<char*>(mempcpy(to, piece.iov_base, piece.iov_len));
  pieces.assign(1, iovec{joined.data(), total});
}

// Writes the pieces gathered so far to fd, and forgets them. Many short
// pieces cost the kernel more one by one than copied together first.
void write_pieces(int fd, std::vector<iovec>& pieces, std::vector<char>& joined, const char* name) {
  if (pieces.size() > kJoinAbove) join_pieces(pieces, joined);
  size_t total = 0;
  for (const iovec& piece : pieces) total += piece.iov_len;
  for (size_t from = 0; from < pieces.size(); from += IOV_MAX) {
    int n = static_cast<int>(pieces.size() - from < IOV_MAX ? pieces.size() - from : IOV_MAX);
    ssize_t wrote = writev(fd, pieces.data() + from, n);
    if (wrote < 0) fail("write", name);
    total -= wrote;
  }
  if (total != 0) fail("short write to", name);
  pieces.clear();
}

// Adds a piece of n bytes at data, unless it is empty.
void add_piece(std::vector<iovec>& pieces, const void* data, size_t n) {
  if (n != 0) pieces.push_back(iovec{const_cast<void*>(data), n});
}

// Gathers the block of got bytes at offset `from` of the source, with the
// insertions that fall before its end (before or at it, for the last).
void gather_block(const FilePlan& file, Cursor& cursor, const char* block, uint64_t from,
                  size_t got, std::vector<iovec>& pieces) {
  size_t done = 0;
  bool last = got == 0;
  while (cursor.next < file.insertions) {
    uint64_t at = offset_of(file, cursor);
    if (at > from + got || (at == from + got && !last)) break;
    if (at < from + done) bad_plan("has insertions out of order");
    add_piece(pieces, block + done, at - from - done);
    uint32_t length = length_of(file, cursor);
    add_piece(pieces, cursor.text, length);
    cursor.text += length;
    cursor.next++;
    done = at - from;
  }
  add_piece(pieces, block + done, got - done);
}

}  // namespace

void fail(const char* what, const char* name) {
  fprintf(stderr, "%s: %s %s: %s\n", program_invocation_short_name, what, name, strerror(errno));
  exit(1);
}

void bad_plan(const char* why) {
  fprintf(stderr, "%s: the plan %s\n", program_invocation_short_name, why);
  exit(1);
}

std::vector<FilePlan> read_plan(const char* name) {
  Bytes bytes = map_plan(name);
  const unsigned char* p = bytes.begin;
  const unsigned char* end = bytes.end;
  if (end - p < 8 || memcmp(p, kMagic, sizeof kMagic) != 0) bad_plan("is not one");
  p += sizeof kMagic;
  uint64_t count = take_number(p, end, 4);
  std::vector<FilePlan> files;
  for (uint64_t i = 0; i < count; ++i) files.push_back(take_file(p, end));
  if (files.empty() || p != end) bad_plan("has no log or bytes beyond its end");
  return files;
}

void copy_with_insertions(const FilePlan& file, int in, int out, char* block, uint64_t known_size) {
  Cursor cursor{0, file.text};
  std::vector<iovec> pieces;
  std::vector<char> joined;
  uint64_t from = 0;
  for (;;) {
    ssize_t got = from == known_size ? 0 : read(in, block, kBlock);
    if (got < 0) fail("read", file.source);
    gather_block(file, cursor, block, from, got, pieces);
    write_pieces(out, pieces, joined, file.temporary);
    if (got == 0) break;
    from += got;
  }
  if (from != file.size || cursor.next != file.insertions) bad_plan("was made for other files");
}

char* new_block() {
  char* block = static_cast<char*>(aligned_alloc(4096, kBlock));
  if (block == nullptr) fail("allocate", "the block");
  return block;
}

}  // namespace plan
