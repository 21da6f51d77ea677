// Putting a new file in place on Windows, whose replacement calls give the
// new file the attributes of the old one.
#include "platform/replace.h"

#include <sys/stat.h>

#include <utility>

#include "platform/runtime-win32.h"

namespace platform {

// Names here are blind to letter case, and a new file takes the name as
// the program spells it.
std::string new_file_path(HostNames& names, const std::string& name, const File&,
                          const std::string& tag) {
  std::string host_path = names.host_form(name);
  if (tag.empty()) return host_path;
  std::size_t dot = host_path.rfind('.');
  return host_path.substr(0, dot) + "." + tag + host_path.substr(dot);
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

// The replacement calls give the new file the old one's attributes.
Result<int> give_rights_of(File&, const File&) { return -1; }

Result<> give_held_mode(File&, int) { return {}; }

Result<File> reopen_for_writing(const std::string& host_path) {
  int handle = open_shared(host_path, _O_WRONLY, _SH_DENYWR);
  if (handle < 0) return runtime_failure();
  File opened(handle, host_path);
  if (_lseeki64(handle, 0, SEEK_END) < 0) return runtime_failure();
  return opened;
}

// The share mode goes with the handle: there is no lock to keep.
Result<File> close_keeping_lock(File& file) {
  if (Result<> closed = file.close(); !closed) return HostError{closed.error};
  return File();
}

Replaced replace_keeping_backup(HostNames& names, File& temp, File& list,
                                const std::string& backup_name) {
  // The old list becomes the backup and the new one takes its name in one
  // call. An older backup goes first; that there is none is fine.
  std::string backup = names.host_form(backup_name);
  _unlink(backup.c_str());
  (void)list.close();
  if (ReplaceFileA(list.host_path().c_str(), temp.host_path().c_str(), backup.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return {};
  int error = system_failure().code;
  switch (error) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:  // the list kept its name
      return {Stage::not_replaced, error};
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:  // the list is the backup now
      MoveFileExA(backup.c_str(), list.host_path().c_str(), MOVEFILE_WRITE_THROUGH);
      return {Stage::not_replaced, error};
    default:
      return {Stage::no_backup, error};
  }
}

Result<> can_replace(const File& target) {
  DWORD attributes = GetFileAttributesA(target.host_path().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return system_failure();
  if (attributes & FILE_ATTRIBUTE_READONLY) return HostError{ERROR_ACCESS_DENIED};
  return {};
}

Result<> replace_file(HostNames& names, File& temp, File& target) {
  (void)target.close();  // an open file cannot be replaced here
  return names.rename(temp.host_path(), target.host_path(), Replacing::yes);
}

// MOVEFILE_WRITE_THROUGH and the file system's own journal make renames
// durable; a directory cannot be flushed here.
Result<> flush_directory_of(const File&) { return {}; }

// A file open here cannot be removed.
void remove_lock(HostNames& names, File& lock) {
  (void)lock.close();  // it holds nothing: its close changes nothing
  (void)names.remove(lock.host_path());
}

void remove_temporary(HostNames&, const std::string& host_path) { _unlink(host_path.c_str()); }

}  // namespace platform
