// The I/O floor: what any correct run has to ask of the kernel, and nothing
// more, so that twk's time can be set against it.
//
// It finds nothing out. bench/floor_plan.py ran twk once on a copy of the
// same BBS and wrote down what twk's run changed: which files it replaced,
// in which order, under which temporary and backup names, and at which
// offsets of each old file it inserted which bytes. This program maps that
// plan in one call and then does twk's I/O in twk's order, with no parsing:
//
//   1. the log is read in large blocks and its marked copy written to a
//      temporary created exclusively, with the log's owner and mode;
//   2. each touched list is opened, locked shared, read, and copied with
//      its annotations into FILES.TMP, created exclusively, with the list's
//      owner and mode;
//   3. every temporary is flushed (each right after its copy, which asks
//      the same of the disk and holds one list's files open at a time);
//   4. each list's old FILES.ORG goes, FILES.BBS is linked to FILES.ORG and
//      FILES.TMP renamed over FILES.BBS; each list's directory is flushed;
//   5. the log's copy is renamed over the log and its directory flushed.
//
// usage: io_floor PLAN, in the BBS's directory (the plan's names are
// relative). Any failure ends it with status 1 and the call that failed.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

// How much of a file is read at once.
constexpr size_t kBlock = 256 * 1024;

// How many pieces of a block are written one by one at most.
constexpr size_t kJoinAbove = 256;

// The plan's first bytes, which name its layout.
constexpr char kMagic[8] = {'T', 'W', 'K', 'F', 'L', 'O', 'O', 'R'};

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
[[noreturn]] void fail(const char* what, const char* name) {
  fprintf(stderr, "io_floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

// Ends the program over a plan that does not hold together.
[[noreturn]] void bad_plan(const char* why) {
  fprintf(stderr, "io_floor: the plan %s\n", why);
  exit(1);
}

// The plan file's bytes, from first to last.
struct Bytes {
  const unsigned char* begin;  // the first
  const unsigned char* end;    // just past the last
};

// The plan file's whole contents, mapped rather than read: the inserted bytes
// go to the files straight from the plan's pages, as twk, which makes them in
// memory, reads nothing for them.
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

// The files of the plan, the log first, the lists in the order twk replaces them.
std::vector<FilePlan> parse_plan(Bytes plan) {
  const unsigned char* p = plan.begin;
  const unsigned char* end = plan.end;
  if (end - p < 8 || memcmp(p, kMagic, sizeof kMagic) != 0) bad_plan("is not one");
  p += sizeof kMagic;
  uint64_t count = take_number(p, end, 4);
  std::vector<FilePlan> files;
  for (uint64_t i = 0; i < count; ++i) files.push_back(take_file(p, end));
  if (files.empty() || p != end) bad_plan("has no log or bytes beyond its end");
  return files;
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

// Copies the open source into the open temporary with the plan's insertions.
void copy_with_insertions(const FilePlan& file, int in, int out, char* block) {
  Cursor cursor{0, file.text};
  std::vector<iovec> pieces;
  std::vector<char> joined;
  uint64_t from = 0;
  for (;;) {
    ssize_t got = read(in, block, kBlock);
    if (got < 0) fail("read", file.source);
    gather_block(file, cursor, block, from, got, pieces);
    write_pieces(out, pieces, joined, file.temporary);
    if (got == 0) break;
    from += got;
  }
  if (from != file.size || cursor.next != file.insertions) bad_plan("was made for other files");
}

// Who this process creates files as.
struct Identity {
  uid_t user;   // the effective user
  gid_t group;  // the effective group
};

// Creates the temporary beside the open source, with its owner and mode.
int create_temporary(const FilePlan& file, int in, Identity self) {
  struct stat st;
  if (fstat(in, &st) != 0) fail("stat", file.source);
  int out = open(file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) fail("create", file.temporary);
  if ((st.st_uid != self.user || st.st_gid != self.group) && fchown(out, st.st_uid, st.st_gid) != 0)
    fail("chown", file.temporary);
  if (fchmod(out, st.st_mode & 07777) != 0) fail("chmod", file.temporary);
  return out;
}

// Writes one file's new contents to its temporary and flushes them; a list
// is read under a shared lock.
void write_temporary(const FilePlan& file, bool lock, Identity self, char* block) {
  int in = open(file.source, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("open", file.source);
  if (lock && flock(in, LOCK_SH) != 0) fail("lock", file.source);
  int out = create_temporary(file, in, self);
  copy_with_insertions(file, in, out, block);
  if (fsync(out) != 0) fail("flush", file.temporary);
  close(out);
  close(in);
}

// Makes the renames in a directory reach the disk.
void flush_directory(const char* name) {
  int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) fail("flush", name);
  close(fd);
}

// Puts a list's temporary in place and keeps its old contents as the backup.
void put_list_in_place(const FilePlan& file) {
  if (unlink(file.backup) != 0 && errno != ENOENT) fail("remove", file.backup);
  if (link(file.source, file.backup) != 0) fail("link", file.backup);
  if (rename(file.temporary, file.source) != 0) fail("rename", file.temporary);
}

}  // namespace

// Does the plan's I/O: the log's copy, every list's, then the renames.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: io_floor PLAN\n");
    return 2;
  }
  std::vector<FilePlan> files = parse_plan(map_plan(argv[1]));
  // On a page's boundary, the kernel copies into it and out of it faster.
  char* block = static_cast<char*>(aligned_alloc(4096, kBlock));
  if (block == nullptr) fail("allocate", "the block");
  Identity self{geteuid(), getegid()};
  for (size_t i = 0; i < files.size(); ++i) write_temporary(files[i], i != 0, self, block);
  for (size_t i = 1; i < files.size(); ++i) put_list_in_place(files[i]);
  for (size_t i = 1; i < files.size(); ++i) flush_directory(files[i].directory);
  if (rename(files[0].temporary, files[0].source) != 0) fail("rename", files[0].temporary);
  flush_directory(files[0].directory);
  free(block);
  return 0;
}
