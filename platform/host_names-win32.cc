// Names on Windows, where the file system has the conventions the program
// was made for: drive letters, backslashes and names matched without regard
// to case. Only a mapped drive is replaced by its host path (a name of this
// host's, in UTF-8 as every host path in twk); the rest of a name is the
// BBS's bytes, which become characters by the BBS's code page. A DOS or OS/2
// BBS made its names in that code page (the OEM one, by default); a BBS that
// made them through Windows' ANSI calls made them in the ANSI code page, so
// a name that the first does not find is looked for as the second spells
// it, and then as UTF-8, which a name of this host's may be (bbs_form keeps
// it so where the BBS's code page cannot spell it). Nothing needs a listing.
// (runtime-win32.h turns each into the wide "\\?\" path the system takes.)
#include "platform/host_names.h"

#include <sys/stat.h>

#include "platform/runtime-win32.h"

namespace platform {
namespace {

UINT windows_code_page(CodePage code_page) { return code_page == 0 ? GetOEMCP() : code_page; }

bool exists(const std::string& host_path) {
  return GetFileAttributesW(wide_path(host_path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The directory a host path is in: "" for none.
std::string parent_of(const std::string& host_path) {
  std::size_t last = host_path.find_last_of("\\/");
  return last == std::string::npos ? "" : host_path.substr(0, last);
}

}  // namespace

bool is_code_page(CodePage code_page) { return code_page != 0 && IsValidCodePage(code_page); }

std::string bbs_form(const std::string& host_name, CodePage code_page) {
  bool exact = false;
  std::wstring wide = widened(host_name, CP_UTF8);
  std::string bytes = narrowed(wide, windows_code_page(code_page), &exact);
  return exact ? bytes : host_name;
}

HostNames::HostNames(DriveMap drives, CodePage code_page)
    : drives_(std::move(drives)), code_page_(windows_code_page(code_page)) {}

std::string HostNames::shown(const std::string& text) const { return bbs_form(text, code_page_); }

// Windows keeps no listings, and so no directory's handle: a handle would
// keep the directory from being renamed or removed by others meanwhile.
int HostNames::kept_directory(const std::string&) const { return -1; }

DirectoryHandle::~DirectoryHandle() = default;

// name as a host path, its bytes read in code_page but for a mapped drive's
// path, which is the host's own.
std::string HostNames::host_form_in(const std::string& name, CodePage code_page) const {
  auto in_host = [code_page](const std::string& bytes) {
    return narrow(widened(bytes, code_page));
  };
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  auto found = drive ? drives_.find(static_cast<char>(name[0] & ~0x20)) : drives_.end();
  if (found == drives_.end()) return in_host(name);
  std::string mapped = found->second;
  if (mapped.back() == '\\' || mapped.back() == '/') mapped.pop_back();
  std::string rest = name.substr(2);
  bool separated = rest.empty() || rest[0] == '\\' || rest[0] == '/';
  return mapped + (separated ? "" : "\\") + in_host(rest);
}

std::string HostNames::host_form(const std::string& name) const {
  return host_form_in(name, code_page_);
}

// A drive without a map is the drive of that letter here: none is dropped.
char HostNames::dropped_drive(const std::string&) const { return '\0'; }

// The first spelling that names something; where none does, the first
// whose directory is there (a file yet to be made, one that is missing);
// else the BBS's own.
std::string HostNames::find(const std::string& name) {
  std::vector<std::string> spellings = {host_form(name)};
  for (UINT other : {UINT{CP_ACP}, UINT{CP_UTF8}})
    if (std::string spelling = host_form_in(name, other); spelling != spellings[0])
      spellings.push_back(spelling);
  for (const std::string& spelling : spellings)
    if (exists(spelling)) return spelling;
  for (const std::string& spelling : spellings)
    if (exists(parent_of(spelling))) return spelling;
  return spellings[0];
}

std::string HostNames::find_as_named(const std::string& name) { return find(name); }

std::string HostNames::find_directory(const std::string& name) {
  return name.empty() ? "\\" : find(name);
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
