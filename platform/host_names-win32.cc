// Names on Windows, where the file system has the conventions the program
// was made for: drive letters, backslashes and names matched without regard
// to case. Names go to the system as the BBS wrote them, through the C
// runtime's share-mode opens and the ANSI calls alike, so that a byte of the
// BBS's code page always names the same file; only a mapped drive is
// replaced by its host path. Nothing needs a listing here.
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
  return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : path;
}

Result<int> HostNames::create(const std::string& host_path) {
  int handle = open_shared(host_path, _O_WRONLY | _O_CREAT | _O_EXCL, _SH_DENYWR,
                           _S_IREAD | _S_IWRITE);
  if (handle < 0) return runtime_failure();
  return handle;
}

Result<> HostNames::remove(const std::string& host_path) {
  if (_unlink(host_path.c_str()) != 0 && errno != ENOENT) return runtime_failure();
  return {};
}

Result<> HostNames::link(const std::string& from, const std::string& to) {
  if (!CreateHardLinkA(to.c_str(), from.c_str(), nullptr)) return system_failure();
  return {};
}

Result<> HostNames::rename(const std::string& from, const std::string& to, Replacing replacing) {
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (replacing == Replacing::yes) flags |= MOVEFILE_REPLACE_EXISTING;
  if (!MoveFileExA(from.c_str(), to.c_str(), flags)) return system_failure();
  return {};
}

}  // namespace platform
