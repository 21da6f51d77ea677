// Files on a POSIX host.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/host_error-posix.h"
#include "platform/host_path-posix.h"
#include "platform/lock-posix.h"

namespace platform {
namespace {

// Made in one piece, with no strings in between: every list's files are
// told apart by it several times a run.
std::string identity_of(const struct stat& st) {
  const std::size_t digits = 20;  // of a 64-bit number at most
  char text[2 * digits + 1];
  char* end = std::to_chars(text, text + digits, st.st_dev).ptr;
  *end = ':';
  end = std::to_chars(end + 1, text + sizeof text, st.st_ino).ptr;
  return std::string(text, end);
}

// Where path leads: path itself when it is no symbolic link, otherwise the
// whole path of the file its links end at. A dangling link is a missing
// file. Run as root, twk follows a link only when root or the owner of that
// file owns the link: one that another user planted must not make root copy
// a file that user may not read into a directory that user may.
Result<std::string> follow_links(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return failure();
  if (!S_ISLNK(st.st_mode)) return path;
  char* whole = realpath(path.c_str(), nullptr);
  if (whole == nullptr) return failure();
  std::string target = whole;
  std::free(whole);
  struct stat end;
  if (stat(target.c_str(), &end) != 0) return failure();
  if (geteuid() != 0) return target;
  std::string link = path;
  for (int hops = 0; hops < 40 && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    if (st.st_uid != 0 && st.st_uid != end.st_uid) return HostError{EACCES};
    std::vector<char> next(static_cast<std::size_t>(st.st_size) + 1);
    ssize_t size = readlink(link.c_str(), next.data(), next.size());
    if (size < 0 || static_cast<std::size_t>(size) >= next.size()) return HostError{EACCES};
    std::string step(next.data(), static_cast<std::size_t>(size));
    link = step[0] == '/' ? step : joined(directory_of(link), step);
  }
  return target;
}

// Opens what host_path names now for reading, never through a symbolic
// link; the file keeps its identity.
Result<File> open_regular(const std::string& host_path) {
  int handle = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (handle < 0) return failure();
  File opened(handle, host_path);
  struct stat st;
  if (fstat(handle, &st) != 0) return failure();
  if (!S_ISREG(st.st_mode)) return HostError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  // O_NONBLOCK kept a FIFO from holding the open up; on a regular file it
  // changes nothing, so it may stay.
  if (!lock(handle, LOCK_SH)) return failure();
  return File(opened.release(), host_path, identity_of(st));
}

}  // namespace

Result<> File::close() {
  if (handle_ < 0) return {};
  int handle = std::exchange(handle_, -1);
  identity_.clear();
  // Linux releases the descriptor even when close reports an error, so a
  // retry could close someone else's file.
  if (::close(handle) != 0 && errno != EINTR) return failure();
  return {};
}

// The name as spelled is opened first, and looked up without regard to
// case only when it is not there; the open refuses a link, and only then
// are links followed: a plain file costs no lookup of its own.
Result<File> open_for_reading(HostNames& names, const std::string& name) {
  std::string host_path = names.find_as_named(name);
  Result<File> opened = open_regular(host_path);
  if (!opened && opened.error == ENOENT) {
    std::string found = names.find(name);
    if (found == host_path) return opened;
    host_path = found;
    opened = open_regular(host_path);
  }
  if (opened || opened.error != ELOOP) return opened;
  Result<std::string> target = follow_links(host_path);
  if (!target) return HostError{target.error};
  return open_regular(target.value);
}

Result<File> reopen_for_reading(const std::string& host_path) { return open_regular(host_path); }

// The directory's listing says whether preferred is there: it is read once
// for the other names that the run looks for there.
Result<File> open_preferring(HostNames& names, const std::string& name,
                             const std::string& preferred) {
  std::string directory = directory_of(names.find_as_named(name));
  std::string wanted = joined(directory, preferred);
  if (names.find_listed(directory, preferred) == wanted) {
    Result<File> opened = open_regular(wanted);
    if (opened || opened.error != ENOENT) return opened;
  }
  return open_for_reading(names, name);
}

bool still_named(const File& file) {
  struct stat named;
  return stat(file.host_path().c_str(), &named) == 0 && identity_of(named) == file_identity(file);
}

bool is_same_file(HostNames& names, const std::string& name, const File& file) {
  std::string host_path = names.find(name);
  if (host_path == file.host_path()) return true;
  struct stat named;
  return stat(host_path.c_str(), &named) == 0 && identity_of(named) == file_identity(file);
}

std::string file_identity(const File& file) {
  if (!file.known_identity().empty()) return file.known_identity();
  struct stat st;
  if (fstat(file.handle(), &st) != 0) return file.host_path();
  return identity_of(st);
}

std::string directory_identity(HostNames& names, const std::string& name) {
  struct stat st;
  std::string host_path = names.find_directory(name);
  if (stat(host_path.empty() ? "/" : host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "";
  return identity_of(st);
}

Result<std::uint64_t> position_of(File& file) {
  off_t at = lseek(file.handle(), 0, SEEK_CUR);
  if (at < 0) return failure();
  return static_cast<std::uint64_t>(at);
}

Result<> move_to(File& file, std::uint64_t position) {
  if (lseek(file.handle(), static_cast<off_t>(position), SEEK_SET) < 0) return failure();
  return {};
}

Result<> empty_file(File& file) {
  if (ftruncate(file.handle(), 0) != 0 || lseek(file.handle(), 0, SEEK_SET) != 0) return failure();
  return {};
}

// The lookup of the last component says so itself.
bool is_there(HostNames& names, const std::string& name) {
  std::string as_named = names.find_as_named(name);
  return !names.find_entry(directory_of(as_named), base_of(as_named)).empty();
}

bool is_listed(HostNames& names, const std::string& name) {
  std::string as_named = names.find_as_named(name);
  return !names.find_listed(directory_of(as_named), base_of(as_named)).empty();
}

Result<> can_create_beside(const std::string& host_path) {
  std::string directory = directory_of(host_path);
  struct statvfs volume;
  if (statvfs(directory.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
    return HostError{EROFS};
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return failure();
  return {};
}

const char null_device[] = "/dev/null";

Result<File> open_null_device() {
  int handle = open(null_device, O_WRONLY | O_CLOEXEC);
  if (handle < 0) return failure();
  return File(handle, null_device);
}

Result<std::size_t> read_some(File& file, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t read_now = read(file.handle(), buffer, size);
    if (read_now >= 0) return static_cast<std::size_t>(read_now);
    if (errno != EINTR) return failure();
  }
}

Result<> write_all(File& file, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(file.handle(), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failure();
    if (put == 0) return HostError{ENOSPC};
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

Result<> write_both(File& file, std::string_view first, std::string_view second) {
  struct iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
  ssize_t put;
  do put = writev(file.handle(), parts, 2);
  while (put < 0 && errno == EINTR);
  if (put < 0) return failure();
  // What a short write left goes on a piece at a time.
  std::size_t done = static_cast<std::size_t>(put);
  if (done < first.size()) {
    if (Result<> rest = write_all(file, first.data() + done, first.size() - done); !rest)
      return rest;
    done = first.size();
  }
  done -= first.size();
  return write_all(file, second.data() + done, second.size() - done);
}

Result<> flush_to_disk(File& file) {
  if (fsync(file.handle()) != 0) return failure();
  return {};
}

// Pages already on their way are left as they are; what it says is only
// advice, so is its failure (a pipe, a file system without pages).
void start_writing_back(File& file) {
  (void)sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

namespace {

// Whether the byte before at in file is a line break, or there is none.
bool line_ends_before(File& file, off_t at) {
  char last = '\n';
  return at <= 0 || pread(file.handle(), &last, 1, at - 1) != 1 || last == '\n';
}

}  // namespace

// Asked of nearly every list once it is replaced, where nothing was
// appended: one read that finds the end answers it. A byte found is put
// back.
bool has_unread(File& file) {
  char byte;
  ssize_t got = read(file.handle(), &byte, 1);
  return got == 1 && lseek(file.handle(), -1, SEEK_CUR) >= 0;
}

bool ends_a_line(File& file) {
  struct stat st;
  return fstat(file.handle(), &st) != 0 || line_ends_before(file, st.st_size);
}

// A write lease is granted only while no one else has the file open; whoever
// opens it meanwhile waits until it is given up.
bool keep_others_out(File& file) { return fcntl(file.handle(), F_SETLEASE, F_WRLCK) == 0; }

void let_others_in(File& file) { (void)fcntl(file.handle(), F_SETLEASE, F_UNLCK); }

// A read lease is granted only while no one has the file open for writing.
Writers writers_from_now_of(File& file) {
  if (fcntl(file.handle(), F_SETLEASE, F_RDLCK) == 0) return Writers::none;
  return errno == EAGAIN || errno == EBUSY ? Writers::some : Writers::unknown;
}

// The lease is given up at once, so that a writer that opens the file in
// between waits no longer than that.
Writers writers_of(File& file) {
  Writers writers = writers_from_now_of(file);
  if (writers == Writers::none) (void)fcntl(file.handle(), F_SETLEASE, F_UNLCK);
  return writers;
}

// The lock's handle stays open through the rename.
Result<> open_to_append(File&, const std::string&) { return {}; }

}  // namespace platform
