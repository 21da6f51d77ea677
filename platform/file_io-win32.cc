// Reading, writing and flushing open files on Windows.
#include "platform/file_io.h"

#include <sys/stat.h>

#include <climits>

#include "platform/runtime-win32.h"

namespace platform {
namespace {

// Whether the byte before at in file is a line break, or there is none.
// Where reading stands is kept.
bool line_ends_before(File& file, __int64 at) {
  if (at <= 0) return true;
  __int64 was = _lseeki64(file.handle(), 0, SEEK_CUR);
  char last = '\n';
  bool read = _lseeki64(file.handle(), at - 1, SEEK_SET) == at - 1 &&
              _read(file.handle(), &last, 1) == 1;
  _lseeki64(file.handle(), was, SEEK_SET);
  return !read || last == '\n';
}

}  // namespace

Result<std::uint64_t> position_of(File& file) {
  __int64 at = _lseeki64(file.handle(), 0, SEEK_CUR);
  if (at < 0) return runtime_failure();
  return static_cast<std::uint64_t>(at);
}

Result<std::uint64_t> size_of(File& file) {
  struct _stat64 st;
  if (_fstat64(file.handle(), &st) != 0) return runtime_failure();
  return static_cast<std::uint64_t>(st.st_size);
}

Result<> move_to(File& file, std::uint64_t position) {
  if (_lseeki64(file.handle(), static_cast<__int64>(position), SEEK_SET) < 0)
    return runtime_failure();
  return {};
}

Result<> empty_file(File& file) {
  if (_chsize_s(file.handle(), 0) != 0) return runtime_failure();
  if (_lseeki64(file.handle(), 0, SEEK_SET) != 0) return runtime_failure();
  return {};
}

Result<File> open_for_appending(const std::string& host_path) {
  int handle = open_shared(host_path, FILE_APPEND_DATA | SYNCHRONIZE, share_all, OPEN_EXISTING,
                           _O_APPEND);
  if (handle < 0) return runtime_failure();
  return File(handle, host_path);
}

Result<std::size_t> read_some(File& file, char* buffer, std::size_t size) {
  unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  int read_now = _read(file.handle(), buffer, chunk);
  if (read_now < 0) return runtime_failure();
  return static_cast<std::size_t>(read_now);
}

Result<> write_all(File& file, const char* data, std::size_t size) {
  while (size > 0) {
    unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int put = _write(file.handle(), data, chunk);
    if (put < 0) return runtime_failure();
    if (put == 0) return HostError{ENOSPC};
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return {};
}

// The C runtime has no write from two places.
Result<> write_both(File& file, std::string_view first, std::string_view second) {
  if (Result<> written = write_all(file, first.data(), first.size()); !written) return written;
  return write_all(file, second.data(), second.size());
}

Result<> flush_to_disk(File& file) {
  if (_commit(file.handle()) != 0) return runtime_failure();
  return {};
}

// The system's lazy writer starts on written pages within a second anyway.
void start_writing_back(File&) {}

bool has_unread(File& file) {
  __int64 at = _lseeki64(file.handle(), 0, SEEK_CUR);
  Result<std::uint64_t> size = size_of(file);
  return at >= 0 && size && size.value > static_cast<std::uint64_t>(at);
}

bool ends_a_line(File& file) {
  Result<std::uint64_t> size = size_of(file);
  return !size || line_ends_before(file, static_cast<__int64>(size.value));
}

// Renames here are written through by the call that makes them.
Result<> flush_directory_of(const HostNames&, const File&) { return {}; }

}  // namespace platform
