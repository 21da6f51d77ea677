// Files on Windows.
//
// Sharing is the real thing: every open of twk denies other writers
// (_SH_DENYWR) and fails at once while another process has the file open
// for writing; the readability test of the pre-check denies nothing.
#include "platform/file.h"

#include <sys/stat.h>

#include <climits>
#include <utility>

#include "platform/file_io.h"
#include "platform/runtime-win32.h"

namespace platform {
namespace {

bool is_regular(int handle) {
  struct _stat64 st;
  return _fstat64(handle, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

// The volume and index that tell a file apart, whatever its name.
bool identity_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

bool identity_of(const File& file, BY_HANDLE_FILE_INFORMATION& info) {
  return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())), info);
}

std::string identity_text(const BY_HANDLE_FILE_INFORMATION& info) {
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
}

// What the host path names, opened for nothing but its identity.
HANDLE open_for_identity(const std::string& host_path) {
  return CreateFileA(host_path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Result<File> open_regular(const std::string& host_path, int share) {
  int handle = open_shared(host_path, _O_RDONLY, share);
  if (handle < 0) return runtime_failure();
  File opened(handle, host_path);
  if (!is_regular(handle)) return HostError{EACCES};
  return opened;
}

}  // namespace

Result<> File::close() {
  if (handle_ < 0) return {};
  identity_.clear();
  if (_close(std::exchange(handle_, -1)) != 0) return runtime_failure();
  return {};
}

Result<File> open_for_reading(HostNames& names, const std::string& name) {
  return open_regular(names.host_form(name), _SH_DENYWR);
}

Result<File> reopen_for_reading(const std::string& host_path) {
  return open_regular(host_path, _SH_DENYWR);
}

// Names here are blind to letter case.
Result<File> open_preferring(HostNames& names, const std::string& name, const std::string&) {
  return open_for_reading(names, name);
}

// A file that twk holds open cannot be replaced here: its open lets no one
// delete or rename it.
bool still_named(const File&) { return true; }

bool is_same_file(HostNames& names, const std::string& name, const File& file) {
  HANDLE named = open_for_identity(names.host_form(name));
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = identity_of(named, a) && identity_of(file, b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return same;
}

std::string file_identity(const File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!identity_of(file, info)) return file.host_path();
  return identity_text(info);
}

std::string directory_identity(HostNames& names, const std::string& name) {
  HANDLE directory = open_for_identity(names.find_directory(name));
  BY_HANDLE_FILE_INFORMATION info;
  bool found = identity_of(directory, info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
  if (!found) return "";
  return identity_text(info);
}

Result<std::uint64_t> position_of(File& file) {
  __int64 at = _lseeki64(file.handle(), 0, SEEK_CUR);
  if (at < 0) return runtime_failure();
  return static_cast<std::uint64_t>(at);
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

bool is_there(HostNames& names, const std::string& name) {
  return GetFileAttributesA(names.host_form(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every lookup here asks the system.
bool is_listed(HostNames& names, const std::string& name) { return is_there(names, name); }

// Nothing here tells ahead whether a directory takes new files.
Result<> can_create_beside(const std::string&) { return {}; }

const char null_device[] = "NUL";

Result<File> open_null_device() {
  int handle = open_shared(null_device, _O_WRONLY, _SH_DENYNO);
  if (handle < 0) return runtime_failure();
  return File(handle, null_device);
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

// The BBS's share modes keep twk from writing while it does, and twk closes
// a file before it replaces it here, so nothing reaches it after.
bool has_unread(File&) { return false; }
bool ends_a_line(File&) { return true; }
bool keep_others_out(File&) { return true; }
void let_others_in(File&) {}

// Nothing here tells who else has a file open.
Writers writers_of(File&) { return Writers::unknown; }
Writers writers_from_now_of(File&) { return Writers::unknown; }

}  // namespace platform
