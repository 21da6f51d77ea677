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

#include "base/ascii.h"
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

// The file's index on its volume: on NTFS its high part holds a sequence
// number that changes each time the index is handed out again, so a new
// file is never taken for an old one there. A creation time is no part of
// it: under Wine it did not stay the same while twk wrote the file.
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

}  // namespace

Result<> File::close() {
  if (handle_ < 0) return {};
  identity_.clear();
  opened_ = {};
  if (_close(std::exchange(handle_, -1)) != 0) return runtime_failure();
  return {};
}

Result<File> open_for_reading(HostNames& names, const std::string& name) {
  return open_regular(names.find(name));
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

std::uint64_t link_count(const File& file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!identity_of(file, info)) return 1;
  return info.nNumberOfLinks;
}

// twk's open lets others rename the file and put another in its place.
bool still_named(const File& file) { return names_file(file.host_path(), file); }

bool is_same_file(HostNames& names, const std::string& name, const File& file) {
  return names_file(names.find(name), file);
}

// Every open file keeps the path the system's final path gave it.
std::string real_path(const File& file) { return file.host_path(); }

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

bool is_there(HostNames& names, const std::string& name) {
  return GetFileAttributesW(wide_path(names.find(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A FILETIME counts 100 ns steps.
Result<std::int64_t> age_of(HostNames& names, const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide_path(names.find(name)).c_str(), GetFileExInfoStandard, &data))
    return system_failure();
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  auto steps = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  std::int64_t age = (steps(now) - steps(data.ftLastWriteTime)) / 10000000;
  return age > 0 ? age : 0;
}

// Every lookup here asks the system.
bool is_listed(HostNames& names, const std::string& name) { return is_there(names, name); }

// Names are matched without regard to case here, and a path may come in
// its \\?\ form or not: where both name a file, that file's identity says.
bool is_one_entry(const std::string& host_path, const std::string& other) {
  if (equal_ignoring_case(host_path, other)) return true;
  HANDLE one = open_for_identity(host_path), two = open_for_identity(other);
  BY_HANDLE_FILE_INFORMATION first, second;
  bool same = identity_of(one, first) && identity_of(two, second) &&
              identity_text(first) == identity_text(second);
  if (one != INVALID_HANDLE_VALUE) CloseHandle(one);
  if (two != INVALID_HANDLE_VALUE) CloseHandle(two);
  return same;
}

namespace {

// The long name of the entry that host_path finds in its directory, as the
// disk spells it; "" where it finds none.
std::wstring entry_name(const std::string& host_path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide_path(host_path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return L"";
  FindClose(search);
  return found.cFileName;
}

}  // namespace

// The file's host path has its long name already; both are in one
// directory where twk asks.
bool is_entry_of(const std::string& host_path, const File& file) {
  const std::string& own = file.host_path();
  std::size_t cut = host_path.find_last_of("\\/") + 1, own_cut = own.find_last_of("\\/") + 1;
  if (host_path.compare(0, cut, own, 0, own_cut) != 0) return false;
  std::wstring entry = entry_name(host_path);
  return !entry.empty() && equal_ignoring_case(narrow(entry), own.substr(own_cut));
}

// A link here is followed: the system opens what it leads to.
std::string identity_at(HostNames&, const std::string& host_path) {
  HANDLE named = open_for_identity(host_path);
  BY_HANDLE_FILE_INFORMATION info;
  std::string identity = identity_of(named, info) ? identity_text(info) : "";
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return identity;
}

bool is_listed_at(HostNames&, const std::string& host_path) {
  return GetFileAttributesW(wide_path(host_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Nothing here tells ahead whether a directory takes new files.
Result<> can_create_beside(const std::string&) { return {}; }

const char null_device[] = "NUL";

Result<File> open_null_device() {
  int handle = open_shared(null_device, GENERIC_WRITE, share_all, OPEN_EXISTING, 0);
  if (handle < 0) return runtime_failure();
  return File(handle, null_device);
}

}  // namespace platform
