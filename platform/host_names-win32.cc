// Names on Windows, where the file system has the conventions the program
// was made for: drive letters, backslashes and names matched without regard
// to case. Names go to the system as the BBS wrote them, through the C
// runtime's share-mode opens and the ANSI calls alike, so that a byte of the
// BBS's code page always names the same file; only a mapped drive is
// replaced by its host path. Nothing needs a listing here.
// (runtime-win32.h turns each into the wide "\\?\" path the system takes.)
#include "platform/host_names.h"

#include <sys/stat.h>

#include "platform/runtime-win32.h"

namespace platform {

HostNames::HostNames(DriveMap drives) : drives_(std::move(drives)) {}

std::string HostNames::host_form(const std::string& name) const {
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (!drive) return name;
  auto found = drives_.find(static_cast<char>(name[0] & ~0x20));
  if (found == drives_.end()) return name;
  std::string mapped = found->second;
  if (mapped.back() == '\\' || mapped.back() == '/') mapped.pop_back();
  std::string rest = name.substr(2);
  bool separated = rest.empty() || rest[0] == '\\' || rest[0] == '/';
  return mapped + (separated ? "" : "\\") + rest;
}

// A drive without a map is the drive of that letter here: none is dropped.
char HostNames::dropped_drive(const std::string&) const { return '\0'; }

std::string HostNames::find(const std::string& name) { return host_form(name); }

std::string HostNames::find_as_named(const std::string& name) { return host_form(name); }

std::string HostNames::find_directory(const std::string& name) {
  return name.empty() ? "\\" : host_form(name);
}

// Every lookup here asks the system, which is blind to letter case.
std::string HostNames::find_listed(const std::string& directory, const std::string& base) {
  return find_entry(directory, base);
}

std::string HostNames::find_entry(const std::string& directory, const std::string& base) {
  std::string path = directory.empty() ? base : directory + "\\" + base;
  return GetFileAttributesW(wide_path(path).c_str()) == INVALID_FILE_ATTRIBUTES ? "" : path;
}

// Others may read the new file, but not write it or take it away: that
// keeps another twk from taking it for a stale one. The rights to remove
// it and to set its attributes are twk's own.
Result<int> HostNames::create(const std::string& host_path) {
  int handle = open_shared(host_path, GENERIC_READ | GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ, CREATE_NEW, _O_APPEND);
  if (handle < 0) return runtime_failure();
  return handle;
}

// A file that kept the read-only attribute of a list (an older backup)
// loses it first: on Linux the mode of a file does not keep it from going.
Result<> HostNames::remove(const std::string& host_path) {
  std::wstring path = wide_path(host_path);
  if (DeleteFileW(path.c_str())) return {};
  DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (DeleteFileW(path.c_str())) return {};
    code = GetLastError();
    SetFileAttributesW(path.c_str(), attributes);
  }
  errno = errno_of(code);
  return runtime_failure();
}

Result<> HostNames::link(const std::string& from, const std::string& to) {
  if (!CreateHardLinkW(wide_path(to).c_str(), wide_path(from).c_str(), nullptr))
    return system_failure();
  return {};
}

Result<> HostNames::rename(const std::string& from, const std::string& to, Replacing replacing) {
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (replacing == Replacing::yes) flags |= MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), flags)) return system_failure();
  return {};
}

}  // namespace platform
