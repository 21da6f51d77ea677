// Reading, writing and flushing open files on a POSIX host.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/host_error-posix.h"
#include "platform/host_path-posix.h"

namespace platform {

Result<std::uint64_t> position_of(File& file) {
  off_t at = lseek(file.handle(), 0, SEEK_CUR);
  if (at < 0) return failure();
  return static_cast<std::uint64_t>(at);
}

Result<std::uint64_t> size_of(File& file) {
  struct stat st;
  if (fstat(file.handle(), &st) != 0) return failure();
  return static_cast<std::uint64_t>(st.st_size);
}

Result<> move_to(File& file, std::uint64_t position) {
  if (lseek(file.handle(), static_cast<off_t>(position), SEEK_SET) < 0) return failure();
  return {};
}

Result<> empty_file(File& file) {
  if (ftruncate(file.handle(), 0) != 0 || lseek(file.handle(), 0, SEEK_SET) != 0) return failure();
  return {};
}

Result<File> open_for_appending(const std::string& host_path) {
  int handle = open(host_path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return failure();
  return File(handle, host_path);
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

Result<> flush_directory_of(const HostNames& names, const File& file) {
  std::string directory = directory_of(file.host_path());
  int kept = names.kept_directory(directory);
  int handle = kept >= 0 ? kept : open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return failure();
  // Some file systems cannot flush a directory and say so with EINVAL;
  // their renames are as durable as they get.
  Result<> flushed;
  if (fsync(handle) != 0 && errno != EINVAL && errno != EROFS) flushed = failure();
  if (kept < 0) close(handle);  // only read: what its close says changes nothing
  return flushed;
}

}  // namespace platform
