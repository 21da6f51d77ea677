// Files on Windows.
//
// Sharing is the real thing, and twk's opens for reading deny nothing: the
// BBS appends to the log and the lists whenever it likes, also while twk
// reads them, and the new file takes the old one's name while twk still has
// it open. Every open follows links, and the file keeps the path it was
// found at in the end, spelled as the disk spells it.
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
  return open_handle(host_path, 0, share_all, OPEN_EXISTING);
}

// The whole path of the open file, past every link, its last component as
// the disk spells it; host_path where the system cannot say.
std::string final_path(int handle, const std::string& host_path) {
  wchar_t path[32768];
  DWORD size = GetFinalPathNameByHandleW(handle_of(handle), path, 32768,
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  std::wstring whole = size == 0 || size >= 32768 ? wide_path(host_path) : std::wstring(path, size);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(whole.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return size == 0 || size >= 32768 ? host_path : narrow(whole);
  FindClose(search);
  return narrow(whole.substr(0, whole.find_last_of(L'\\') + 1) + found.cFileName);
}

Result<File> open_regular(const std::string& host_path) {
  int handle = open_shared(host_path, GENERIC_READ, share_all, OPEN_EXISTING, _O_RDONLY);
  if (handle < 0) return runtime_failure();
  File opened(handle, host_path);
  if (!is_regular(handle)) return HostError{EACCES};
  return File(opened.release(), final_path(handle, host_path));
}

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

__int64 size_of(File& file) {
  struct _stat64 st;
  return _fstat64(file.handle(), &st) == 0 ? st.st_size : -1;
}

// The processes that have a file open, as the system lists them; that
// ntdll call has no import library of its own.
struct ProcessIds {
  ULONG count;
  ULONG_PTR ids[64];
};
using QueryFile = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, ULONG);
const ULONG process_ids_using_file = 47;

}  // namespace

Result<> File::close() {
  if (handle_ < 0) return {};
  identity_.clear();
  if (_close(std::exchange(handle_, -1)) != 0) return runtime_failure();
  return {};
}

Result<File> open_for_reading(HostNames& names, const std::string& name) {
  return open_regular(names.host_form(name));
}

Result<File> reopen_for_reading(const std::string& host_path) { return open_regular(host_path); }

// Names here are blind to letter case.
Result<File> open_preferring(HostNames& names, const std::string& name, const std::string&) {
  return open_for_reading(names, name);
}

namespace {

// Whether host_path names the file that file is open on now.
bool names_file(const std::string& host_path, const File& file) {
  HANDLE named = open_for_identity(host_path);
  BY_HANDLE_FILE_INFORMATION info;
  bool same = identity_of(named, info) && identity_text(info) == file_identity(file);
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return same;
}

}  // namespace

// twk's open lets others rename the file and put another in its place.
bool still_named(const File& file) { return names_file(file.host_path(), file); }

bool is_same_file(HostNames& names, const std::string& name, const File& file) {
  return names_file(names.host_form(name), file);
}

std::string file_identity(const File& file) {
  if (!file.known_identity().empty()) return file.known_identity();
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
  return GetFileAttributesW(wide_path(names.host_form(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every lookup here asks the system.
bool is_listed(HostNames& names, const std::string& name) { return is_there(names, name); }

// Nothing here tells ahead whether a directory takes new files.
Result<> can_create_beside(const std::string&) { return {}; }

const char null_device[] = "NUL";

Result<File> open_null_device() {
  int handle = open_shared(null_device, GENERIC_WRITE, share_all, OPEN_EXISTING, 0);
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

// The system's lazy writer starts on written pages within a second anyway.
void start_writing_back(File&) {}

// With the right to append alone, every write lands at the file's end as
// the system finds it then, as the BBS's own appends do: the runtime's
// append, a seek to the end and then a write, could write over a line that
// the BBS appended in between.
Result<> open_to_append(File& placed, const std::string& host_path) {
  if (placed.handle() >= 0) return {};
  int handle = open_shared(host_path, FILE_GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, share_all,
                           OPEN_EXISTING, _O_APPEND);
  if (handle < 0) return runtime_failure();
  File opened(handle, host_path);
  if (file_identity(opened) != placed.known_identity()) return HostError{ENOENT};
  placed = std::move(opened);
  return {};
}

bool has_unread(File& file) {
  __int64 at = _lseeki64(file.handle(), 0, SEEK_CUR);
  return at >= 0 && size_of(file) > at;
}

bool ends_a_line(File& file) {
  __int64 size = size_of(file);
  return size < 0 || line_ends_before(file, size);
}

// Nothing here keeps others out of a file without refusing their opens,
// and the BBS drops a line whose open was refused.
bool keep_others_out(File&) { return false; }
void let_others_in(File&) {}

// The system lists the processes that have a file open, not what for: any
// other than twk counts as a writer. Where it lists none (older systems,
// Wine), nothing tells.
Writers writers_of(File& file) {
  auto query = reinterpret_cast<QueryFile>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  ProcessIds ids{};
  ULONG_PTR status_block[2] = {};
  if (query == nullptr ||
      query(handle_of(file.handle()), status_block, &ids, sizeof ids, process_ids_using_file) < 0)
    return Writers::unknown;
  ULONG_PTR self = GetCurrentProcessId();
  for (ULONG at = 0; at < ids.count && at < 64; ++at)
    if (ids.ids[at] != self) return Writers::some;
  return ids.count > 64 ? Writers::some : Writers::none;
}

// No lease here to keep: the same answer as writers_of. The BBS opens a
// list without sharing its deletion, so that while it has the list open,
// the system refuses the rename: nothing it writes reaches the old file
// after that.
Writers writers_from_now_of(File& file) { return writers_of(file); }

}  // namespace platform
