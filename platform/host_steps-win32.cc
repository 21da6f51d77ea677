// Putting a new file in place on Windows.
//
// As on Linux, the old list keeps a second name as its backup (a hard
// link) and one rename puts the new file in place, so that the list's name
// finds a list at every moment. The rename goes over the old file while
// twk still has it open where the system can (Windows 10 and later, on
// NTFS), so that what the BBS writes to the old file after it is taken
// into the new one; elsewhere twk lets go of it for the rename, and takes
// up the old list again under its backup name. Only where the file system
// has no hard links (FAT) does ReplaceFile make the backup, in two steps: a
// run stopped between them leaves the new list under its temporary's name,
// and the next run puts it in place (annotate/annotate.h).
#include "platform/host_steps.h"

#include <sys/stat.h>

#include <utility>

#include "platform/file_io.h"
#include "platform/runtime-win32.h"

namespace platform {
namespace {

std::size_t last_separator(const std::string& host_path) { return host_path.find_last_of("\\/"); }

std::string directory_of(const std::string& host_path) {
  std::size_t at = last_separator(host_path);
  return at == std::string::npos ? "" : host_path.substr(0, at + 1);
}

std::string base_of(const std::string& host_path) {
  std::size_t at = last_separator(host_path);
  return at == std::string::npos ? host_path : host_path.substr(at + 1);
}

DWORD attributes_of(const std::string& host_path) {
  return GetFileAttributesW(wide_path(host_path).c_str());
}

bool set_attributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO info{};
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0;
}

// FILE_RENAME_INFO's flags for FileRenameInfoEx, which MinGW may lack.
const DWORD rename_replacing = 0x1;           // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
const DWORD rename_posix = 0x2;               // FILE_RENAME_FLAG_POSIX_SEMANTICS
const DWORD rename_ignoring_readonly = 0x40;  // FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE
const FILE_INFO_BY_HANDLE_CLASS rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames from over to in one step, to being open (by twk too, sharing
// delete) and read-only or not: the old file goes on for whoever has it
// open. false, with the last error set, where the system cannot.
bool rename_over_open(const std::string& from, const std::string& to) {
  HANDLE handle = open_handle(from, DELETE | SYNCHRONIZE, share_all, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring target = wide_path(to);
  std::size_t bytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::string buffer(bytes, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = rename_replacing | rename_posix | rename_ignoring_readonly;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  target.copy(info->FileName, target.size());
  bool renamed = SetFileInformationByHandle(handle, rename_info_ex, info,
                                            static_cast<DWORD>(bytes)) != 0;
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return renamed;
}

// A read-only target refuses MoveFileEx: it loses the attribute for the
// rename, and gets it back where the rename failed.
Result<> move_over(HostNames& names, File& temp, File& target) {
  DWORD attributes = attributes_of(target.host_path());
  bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  std::wstring path = wide_path(target.host_path());
  if (read_only) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  Result<> renamed = names.rename(temp.host_path(), target.host_path(), Replacing::yes);
  if (!renamed && read_only) SetFileAttributesW(path.c_str(), attributes);
  return renamed;
}

// How often, and how far apart, a rename is tried while another program
// (the BBS appending a line) has the file open without letting it go.
const int most_tries = 50;
const DWORD between_tries = 2;  // milliseconds

bool is_busy(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// Whether the system has no rename over an open file (Wine, Windows before
// 10, FAT): MoveFileEx then, over a closed one.
bool cannot_rename_over_open(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The rename with target closed, tried again while someone holds it. The
// old file stays under kept (its backup, or a name of its own for the
// moment) and is opened again there, read as far as before, so that what
// reached it meanwhile is still taken into the new one.
Result<> move_over_closed(HostNames& names, File& temp, File& target, const std::string& kept) {
  DWORD attributes = attributes_of(target.host_path());
  Result<std::uint64_t> read = position_of(target);
  (void)target.close();  // only read: what its close says changes nothing
  Result<> moved;
  for (int tries = 1;; ++tries) {
    moved = move_over(names, temp, target);
    if (moved || tries >= most_tries || !is_busy(system_code(moved.error))) break;
    Sleep(between_tries);
  }
  if (!moved || kept.empty() || !read) return moved;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide_path(kept).c_str(), attributes);
  if (Result<File> old = reopen_for_reading(kept); old && move_to(old.value, read.value))
    target = File(old.value.release(), target.host_path());
  return moved;
}

// Puts temp in target's place in one step, target still open where the
// system can, tried again while someone holds it.
Result<> put_over(HostNames& names, File& temp, File& target, const std::string& kept) {
  for (int tries = 1;; ++tries) {
    if (rename_over_open(temp.host_path(), target.host_path())) return {};
    DWORD error = GetLastError();
    if (cannot_rename_over_open(error)) return move_over_closed(names, temp, target, kept);
    if (tries >= most_tries || !is_busy(error)) return system_error(error);
    Sleep(between_tries);
  }
}

// Whether a refused hard link means that the file system has none.
bool has_no_links(int carried) {
  DWORD error = system_code(carried);
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_TOO_MANY_LINKS || error == ERROR_ACCESS_DENIED;
}

// Sets archive on path, keeping its other attributes.
void mark_changed(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    SetFileAttributesW(path.c_str(), attributes | changed_attribute);
}

// The old list becomes the backup and temp takes its name, in two steps;
// ReplaceFile gives the new list the old one's attributes, and archive is
// set again on the new list. Where the second step failed, the list gets
// its name back.
KeptBackup replace_in_two_steps(File& temp, File& list, const std::string& backup) {
  Result<std::uint64_t> read = position_of(list);
  (void)list.close();
  std::wstring list_path = wide_path(list.host_path());
  if (!ReplaceFileW(list_path.c_str(), wide_path(temp.host_path()).c_str(),
                    wide_path(backup).c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    DWORD code = GetLastError();
    int error = system_error(code).code;
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)  // the list is the backup now
      MoveFileExW(wide_path(backup).c_str(), list_path.c_str(), MOVEFILE_WRITE_THROUGH);
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
      return {0, error};
    return {error, 0};
  }
  mark_changed(list_path);
  if (Result<File> old = reopen_for_reading(backup); old && read && move_to(old.value, read.value))
    list = File(old.value.release(), list.host_path());
  return {};
}

}  // namespace

std::string name_on_disk(const File& file) { return base_of(file.host_path()); }

std::string path_beside(const File& model, const std::string& base) {
  return directory_of(model.host_path()) + base;
}

// A stale file from a killed run goes; one that another twk has open
// cannot be removed, and that says so.
Result<> remove_stale(HostNames& names, const std::string& host_path) {
  return names.remove(host_path);
}

// The share mode of the create keeps the new file to twk from the start.
Result<File> create_locked(HostNames& names, const std::string& host_path) {
  if (Result<> stale = remove_stale(names, host_path); !stale) return HostError{stale.error};
  Result<int> handle = names.create(host_path);
  if (!handle) return HostError{handle.error};
  return File(handle.value, host_path);
}

// A new file takes the old one's rights with its place: nobody loses any.
LostWriters writers_lost(const File&) { return {}; }

LostWriters writers_lost_to(const File&, const File&) { return {}; }

// The hidden and system attributes now; all of them again at the commit,
// read-only too, once the temporary is written. Archive the new file has
// in any case, also where the old one had it cleared.
Result<int> give_rights_of(File& file, const File& model) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_of(model.handle()), &info)) return system_failure();
  DWORD kept = (info.dwFileAttributes & kept_attributes) | changed_attribute;
  if (!set_attributes(handle_of(file.handle()), kept & ~FILE_ATTRIBUTE_READONLY))
    return system_failure();
  return static_cast<int>(kept);
}

Result<> give_final_rights(File& temp, int mode) {
  if (!set_attributes(handle_of(temp.handle()), static_cast<DWORD>(mode))) return system_failure();
  return {};
}

Result<File> reopen_for_writing(const std::string& host_path) {
  int handle = open_shared(host_path, GENERIC_READ | GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ, OPEN_EXISTING, _O_APPEND);
  if (handle < 0) return runtime_failure();
  File opened(handle, host_path);
  if (_lseeki64(handle, 0, SEEK_END) < 0) return runtime_failure();
  return opened;
}

// The share mode goes with the handle: there is no lock to keep. What it
// returns is the closed file, which open_to_append opens again after the
// rename for what the BBS wrote to the old file.
Result<File> end_temporary_writing(File& file) {
  std::string identity = file_identity(file);
  if (Result<> closed = file.close(); !closed) return HostError{closed.error};
  return File(-1, file.host_path(), identity);
}

KeptBackup replace_keeping_backup(HostNames& names, File& temp, File& list,
                                  const std::string& backup) {
  // A run stopped right after it made the backup left it as a name of the
  // list: it stays. Removed, it would stand as long as the list is open
  // here, and no new link could take its name.
  if (File named(-1, backup, file_identity(list)); !still_named(named)) {
    (void)names.remove(backup);  // an older backup goes first; that there is none is fine
    if (Result<> linked = names.link(list.host_path(), backup); !linked) {
      if (!has_no_links(linked.error)) return {linked.error, 0};
      return replace_in_two_steps(temp, list, backup);
    }
  }
  if (Result<> put = put_over(names, temp, list, backup); !put) return {0, put.error};
  return {};
}

// Held open by a program that does not let it go (no delete sharing), the
// file could not be replaced, nor in a directory where the runner may not
// add or remove files.
// The BBS holds a file so only while it appends a line: that is waited for.
Result<> can_replace(const HostNames&, const File& target) {
  HANDLE probe = open_handle(target.host_path(), DELETE, share_all, OPEN_EXISTING);
  for (int tries = 1;
       probe == INVALID_HANDLE_VALUE && tries < most_tries && is_busy(GetLastError()); ++tries) {
    Sleep(between_tries);
    probe = open_handle(target.host_path(), DELETE, share_all, OPEN_EXISTING);
  }
  if (probe == INVALID_HANDLE_VALUE) return system_failure();
  CloseHandle(probe);
  HANDLE directory = open_handle(directory_of(target.host_path()),
                                 FILE_ADD_FILE | FILE_DELETE_CHILD, share_all, OPEN_EXISTING);
  if (directory == INVALID_HANDLE_VALUE) return system_failure();
  CloseHandle(directory);
  return {};
}

Result<> replace_file(HostNames& names, File& temp, File& target, const std::string& kept) {
  return put_over(names, temp, target, kept);
}

// MOVEFILE_WRITE_THROUGH and the file system's own journal make renames
// durable; a directory cannot be flushed here.
// A file open here cannot be removed.
void remove_lock(HostNames& names, File& lock) {
  (void)lock.close();  // it holds nothing: its close changes nothing
  (void)names.remove(lock.host_path());
}

void remove_temporary(HostNames& names, const std::string& host_path) {
  (void)names.remove(host_path);
}

}  // namespace platform
