// The C runtime and the system on Windows, as the host layer calls them.
//
// Every name goes to the system through the wide calls, made an absolute
// "\\?\" path, so that a path of any length works. A host path inside twk
// is UTF-8, which spells every name the system can hold; the BBS's own
// names become host paths by its code page (host_names-win32.cc).
#pragma once

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/result.h"

namespace platform {

// The failure that the C runtime's errno names. Out of memory or of
// descriptors, a call says nothing about its file: the run ends as
// exhausted, whatever the call was for.
inline HostError runtime_failure() {
  if (errno == ENOMEM || errno == EMFILE || errno == ENFILE) throw std::bad_alloc();
  return HostError{errno != 0 ? errno : EIO};
}

// A system's code (GetLastError) travels in a HostError with this bit set,
// the one that Windows leaves to applications' own codes: it never equals
// an errno, whose values are small, and the two number spaces (errno 5,
// EIO, and ERROR_ACCESS_DENIED, 5) stay apart.
const int system_code_mark = 0x20000000;

// The HostError that carries the system's code.
inline HostError system_error(DWORD code) {
  return HostError{static_cast<int>(code) | system_code_mark};
}

// The system's code that error carries; 0 where error is an errno.
inline DWORD system_code(int error) {
  return (error & system_code_mark) != 0 ? static_cast<DWORD>(error & ~system_code_mark) : 0;
}

// The failure that the system's last error names; exhaustion as above.
inline HostError system_failure() {
  DWORD code = GetLastError();
  if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
      code == ERROR_TOO_MANY_OPEN_FILES)
    throw std::bad_alloc();
  return code != 0 ? system_error(code) : HostError{EIO};
}

// The C runtime's errno for the system's code of a failed open, as its own
// opens would set it.
inline int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

// The length of the root of a "\\?\" path, which ".." never goes above:
// "\\?\C:\", "\\?\UNC\server\share\", or the prefix and the first name after it
// ("\\?\Volume{...}\"). path has backslashes only.
inline std::size_t verbatim_root(const std::wstring& path) {
  int names = path.compare(4, 4, L"UNC\\") == 0 ? 3 : 1;
  std::size_t at = 3;
  for (; names > 0 && at != std::wstring::npos; --names) at = path.find(L'\\', at + 1);
  return at == std::wstring::npos ? path.size() : at + 1;
}

// A "\\?\" path as GetFullPathName would have made it, since the system
// takes such a path as it is: "/" is "\", and empty names, "." and ".."
// (never above the root) are gone. A closing "\" stays.
inline std::wstring normalised_verbatim(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  std::size_t root = verbatim_root(path);
  std::wstring out = path.substr(0, root);
  std::size_t kept = out.size();
  for (std::size_t start = root; start < path.size();) {
    std::size_t end = std::min(path.find(L'\\', start), path.size());
    std::wstring name = path.substr(start, end - start);
    if (name == L"..") {
      std::size_t before = out.size() > kept ? out.rfind(L'\\', out.size() - 2)
                                             : std::wstring::npos;
      if (before != std::wstring::npos && before + 1 >= kept) out.resize(before + 1);
    } else if (!name.empty() && name != L".") {
      out += name + (end < path.size() ? L"\\" : L"");
    }
    start = end + 1;
  }
  return out;
}

// bytes read in code_page, as the wide calls take them.
inline std::wstring widened(const std::string& bytes, UINT code_page) {
  int size = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                      size);
  return wide;
}

// wide written in code_page; exact says whether that page spells every
// character of it (a character it lacks becomes its default, "?").
inline std::string narrowed(const std::wstring& wide, UINT code_page, bool* exact = nullptr) {
  BOOL defaulted = FALSE;
  // UTF-8 spells everything, and takes no question of it.
  BOOL* asked = code_page == CP_UTF8 ? nullptr : &defaulted;
  DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  int size = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()),
                                 nullptr, 0, nullptr, asked);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                      size, nullptr, asked);
  if (exact != nullptr) *exact = !defaulted;
  return bytes;
}

// A host path (UTF-8) as the wide calls take it: absolute, and "\\?\" in
// front, so that no length limit applies. A device ("NUL") stays as it is,
// and a name that has the prefix already is only normalised.
inline std::wstring wide_path(const std::string& name) {
  std::wstring wide = widened(name, CP_UTF8);
  if (wide.compare(0, 4, L"\\\\?\\") == 0) return normalised_verbatim(wide);
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  full.resize(got);
  if (full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A wide name as a host path: UTF-8.
inline std::string narrow(const std::wstring& wide) { return narrowed(wide, CP_UTF8); }

// Opens name with the system's access, share mode and disposition: its
// handle, or INVALID_HANDLE_VALUE with the last error set.
inline HANDLE open_handle(const std::string& name, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(wide_path(name).c_str(), access, share, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The same, as a descriptor of the C runtime (flags: _O_RDONLY, _O_APPEND);
// -1, with errno set, when that fails.
inline int open_shared(const std::string& name, DWORD access, DWORD share, DWORD disposition,
                       int flags) {
  HANDLE handle = open_handle(name, access, share, disposition);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (descriptor < 0) CloseHandle(handle);
  return descriptor;
}

// The system's handle of a descriptor.
inline HANDLE handle_of(int descriptor) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Every other program may read, write, rename and remove a file that twk
// only reads: the BBS appends to it whenever it likes, and the new file
// takes its name while it is open.
const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes of a file that its replacement keeps.
const DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM;

// What every file that twk writes gets, whatever the old one had: a backup
// program cleared it on the old file, and "xcopy /m" or the next
// incremental backup is to take the new one.
const DWORD changed_attribute = FILE_ATTRIBUTE_ARCHIVE;

}  // namespace platform
