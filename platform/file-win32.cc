// Files on Windows, where the file system has the conventions the program
// was made for: drive letters, backslashes, names matched without regard to
// case, and share modes. Names go to the system unchanged, through the C
// runtime's share-mode opens and the ANSI calls alike, so that a byte of the
// BBS's code page always names the same file.
//
// Sharing is the real thing: every open of twk denies other writers
// (_SH_DENYWR) and fails at once while another process has the file open
// for writing; the readability test of the pre-check denies nothing.
#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "base/run_end.h"

namespace platform {
namespace {

// Opens name with a share mode; -1, with errno set, when that fails.
int open_shared(const std::string& name, int flags, int share, int mode = 0) {
  int handle = -1;
  errno_t error = _sopen_s(&handle, name.c_str(), flags | _O_BINARY | _O_NOINHERIT,
                           share, mode);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return handle;
}

bool is_regular(int handle) {
  struct _stat64 st;
  return _fstat64(handle, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

// The volume and index that tell a file apart, whatever its name.
bool identity_of(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandle(handle, &info) != 0;
}

bool identity_of(const File& file, BY_HANDLE_FILE_INFORMATION& info) {
  return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle)), info);
}

// The name the system is given: a name on a mapped drive starts with that
// drive's host path instead; any other goes as the BBS wrote it.
std::string host_name(const FileSystem& fs, const std::string& name) {
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (!drive) return name;
  auto found = fs.drives.find(static_cast<char>(name[0] & ~0x20));
  if (found == fs.drives.end()) return name;
  std::string mapped = found->second;
  if (mapped.back() == '\\' || mapped.back() == '/') mapped.pop_back();
  std::string rest = name.substr(2);
  bool separated = rest.empty() || rest[0] == '\\' || rest[0] == '/';
  return mapped + (separated ? "" : "\\") + rest;
}

// The failure that the C runtime's errno names. Out of memory or of
// descriptors, a call says nothing about its file: the run ends as
// exhausted, whatever the call was for.
Result runtime_failure() {
  if (errno == ENOMEM || errno == EMFILE || errno == ENFILE) throw exhaustion();
  return Result{errno != 0 ? errno : EIO};
}

// The failure that the system's last error names; exhaustion as above.
Result system_failure() {
  DWORD code = GetLastError();
  if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
      code == ERROR_TOO_MANY_OPEN_FILES)
    throw exhaustion();
  return Result{code != 0 ? static_cast<int>(code) : EIO};
}

}  // namespace

Result open_for_reading(FileSystem& fs, File& file, const std::string& name) {
  std::string host_path = host_name(fs, name);
  int handle = open_shared(host_path, _O_RDONLY, _SH_DENYWR);
  if (handle < 0) return runtime_failure();
  File opened;
  opened.handle = handle;
  opened.host_path = host_path;
  if (!is_regular(handle)) return Result{EACCES};
  file = std::move(opened);
  return Result{};
}

Result reopen_for_reading(File& file, const std::string& host_path) {
  FileSystem none;
  return open_for_reading(none, file, host_path);
}

// A file that twk holds open cannot be replaced here: its open lets no one
// delete or rename it.
bool still_named(const File&) { return true; }

Result reopen_for_writing(File& file, const std::string& host_path) {
  int handle = open_shared(host_path, _O_WRONLY, _SH_DENYWR);
  if (handle < 0) return runtime_failure();
  File opened;
  opened.handle = handle;
  opened.host_path = host_path;
  if (_lseeki64(handle, 0, SEEK_END) < 0) return runtime_failure();
  file = std::move(opened);
  return Result{};
}

Result position_of(File& file, std::uint64_t& position) {
  __int64 at = _lseeki64(file.handle, 0, SEEK_CUR);
  if (at < 0) return runtime_failure();
  position = static_cast<std::uint64_t>(at);
  return Result{};
}

Result move_to(File& file, std::uint64_t position) {
  if (_lseeki64(file.handle, static_cast<__int64>(position), SEEK_SET) < 0)
    return runtime_failure();
  return Result{};
}

Result empty_file(File& file) {
  if (_chsize_s(file.handle, 0) != 0) return runtime_failure();
  if (_lseeki64(file.handle, 0, SEEK_SET) != 0) return runtime_failure();
  return Result{};
}

Result can_read(FileSystem& fs, const std::string& name, std::string& identity,
                std::string& host_path) {
  File probe;
  probe.host_path = host_name(fs, name);
  probe.handle = open_shared(probe.host_path, _O_RDONLY, _SH_DENYNO);
  if (probe.handle < 0) return runtime_failure();
  if (!is_regular(probe.handle)) return Result{EACCES};
  identity = file_identity(probe);
  host_path = probe.host_path;
  return Result{};
}

bool is_same_file(FileSystem& fs, const std::string& name, const File& file) {
  HANDLE named = CreateFileA(host_name(fs, name).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = identity_of(named, a) && identity_of(file, b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
              a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return same;
}

std::string file_identity(const File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!identity_of(file, info)) return file.host_path;
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
}

std::string directory_identity(FileSystem& fs, const std::string& name) {
  std::string host_path = name.empty() ? "\\" : host_name(fs, name);
  HANDLE directory = CreateFileA(host_path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  bool found = identity_of(directory, info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
  if (!found) return "";
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string(info.nFileIndexHigh) + ":" + std::to_string(info.nFileIndexLow);
}

Result create_exclusive(FileSystem& fs, File& file, const std::string& name, const File&) {
  // A stale file from a killed run goes; one that another twk has open
  // cannot be removed, and the open below fails for it.
  std::string host_path = host_name(fs, name);
  if (_unlink(host_path.c_str()) != 0 && errno != ENOENT) return runtime_failure();
  int handle = open_shared(host_path, _O_WRONLY | _O_CREAT | _O_EXCL, _SH_DENYWR,
                           _S_IREAD | _S_IWRITE);
  if (handle < 0) return runtime_failure();
  file.handle = handle;
  file.host_path = host_path;
  // The replacement calls give the new file the attributes of the old one.
  return Result{};
}

const char null_device[] = "NUL";

Result open_null_device(File& file) {
  int handle = open_shared(null_device, _O_WRONLY, _SH_DENYNO);
  if (handle < 0) return runtime_failure();
  (void)close_file(file);
  file.handle = handle;
  file.host_path = null_device;
  return Result{};
}

Result read_some(File& file, char* buffer, std::size_t size, std::size_t& got) {
  unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
  int read_now = _read(file.handle, buffer, chunk);
  if (read_now < 0) return runtime_failure();
  got = static_cast<std::size_t>(read_now);
  return Result{};
}

Result write_all(File& file, const char* data, std::size_t size) {
  while (size > 0) {
    unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int put = _write(file.handle, data, chunk);
    if (put < 0) return runtime_failure();
    if (put == 0) return Result{ENOSPC};
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return Result{};
}

// The C runtime has no write from two places.
Result write_both(File& file, std::string_view first, std::string_view second) {
  if (Result written = write_all(file, first.data(), first.size()); !written) return written;
  return write_all(file, second.data(), second.size());
}

Result flush_to_disk(File& file) {
  if (_commit(file.handle) != 0) return runtime_failure();
  return Result{};
}

Result close_file(File& file) {
  if (file.handle < 0) return Result{};
  if (_close(std::exchange(file.handle, -1)) != 0) return runtime_failure();
  return Result{};
}

// The share mode goes with the handle: there is no lock to keep.
Result close_keeping_lock(File& file, File&) { return close_file(file); }

void remove_host_path(FileSystem&, const std::string& host_path) {
  _unlink(host_path.c_str());
}

Committed replace_keeping_backup(FileSystem& fs, File& temp, File& list,
                                 const std::string& backup_name) {
  // The old list becomes the backup and the new one takes its name in one
  // call, which also gives it the old list's attributes. An older backup
  // goes first; that there is none is fine.
  std::string backup = host_name(fs, backup_name);
  _unlink(backup.c_str());
  (void)close_file(list);
  if (ReplaceFileA(list.host_path.c_str(), temp.host_path.c_str(),
                   backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr))
    return {Commit::done, 0};
  int error = system_failure().error;
  switch (error) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:  // the list kept its name
      return {Commit::not_replaced, error};
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:  // the list is the backup now
      MoveFileExA(backup.c_str(), list.host_path.c_str(), MOVEFILE_WRITE_THROUGH);
      return {Commit::not_replaced, error};
    default:
      return {Commit::no_backup, error};
  }
}

Result can_replace(const File& target) {
  DWORD attributes = GetFileAttributesA(target.host_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return system_failure();
  if (attributes & FILE_ATTRIBUTE_READONLY) return Result{ERROR_ACCESS_DENIED};
  return Result{};
}

Result replace_file(FileSystem&, File& temp, File& target) {
  (void)close_file(target);  // an open file cannot be replaced here
  if (!MoveFileExA(temp.host_path.c_str(), target.host_path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return system_failure();
  return Result{};
}

// MOVEFILE_WRITE_THROUGH and the file system's own journal make renames
// durable; a directory cannot be flushed here.
Result flush_directory_of(const File&) { return Result{}; }

}  // namespace platform
