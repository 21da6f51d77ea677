// Putting a new file in place on a POSIX host.
#include "platform/replace.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "platform/file_io.h"
#include "platform/host_error-posix.h"
#include "platform/host_path-posix.h"
#include "platform/lock-posix.h"

namespace platform {
namespace {

bool is_lower_case(const std::string& base) {
  for (char c : base)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

// A file name without its extension.
std::string stem_of(const std::string& base) {
  std::size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Where a new file that the program names name goes: beside model, the
// file it is to replace or keep, in the letter case of model's own name
// when that is all lower case. A model that a link led to may have a name
// of its own ("up.bbs" for FILES.BBS); the new files then take that name
// with their own extension ("up.tmp"), so that lists linked into one
// directory keep apart.
std::string new_host_path(const std::string& name, const File& model) {
  std::string base = name.substr(name.find_last_of("\\/:") + 1);
  std::string model_base = base_of(model.host_path());
  if (!equal_ignoring_case(stem_of(base), stem_of(model_base)))
    base = stem_of(model_base) + base.substr(stem_of(base).size());
  if (is_lower_case(model_base)) base = fold_case(base);
  return joined(directory_of(model.host_path()), base);
}

// Removes a stale file left by an interrupted run, unless another process
// (another twk) keeps it to itself.
Result<> remove_stale(HostNames& names, const std::string& host_path) {
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return {};
  File stale(open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
             host_path);
  if (stale.handle() >= 0 && !lock(stale.handle(), LOCK_EX)) return failure();
  return names.remove(host_path);  // the stale file's close, after, only read it
}

// Whether the file or directory open as handle is append-only or
// immutable, so that no entry of it, or for it, can be replaced. A file
// system that keeps no such flags refuses nothing this way.
bool refuses_change(int handle) {
  int flags = 0;
  if (ioctl(handle, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// The names of the extended attributes of the file open as handle, each
// ended by a zero byte; "" when it has none.
std::string attribute_names(int handle) {
  ssize_t size = flistxattr(handle, nullptr, 0);
  if (size <= 0) return "";
  std::string names(static_cast<std::size_t>(size), '\0');
  size = flistxattr(handle, names.data(), names.size());
  if (size <= 0) return "";
  names.resize(static_cast<std::size_t>(size));
  return names;
}

// The value of the extended attribute name of the file open as handle;
// false when it has none, or it changed size in between.
bool attribute_of(int handle, const char* name, std::string& value) {
  ssize_t size = fgetxattr(handle, name, nullptr, 0);
  if (size < 0) return false;
  value.resize(static_cast<std::size_t>(size));
  size = fgetxattr(handle, name, value.data(), value.size());
  return size == static_cast<ssize_t>(value.size());
}

// The POSIX ACL and the user's extended attributes of from, given to to.
void copy_attributes(int from, int to) {
  std::string names = attribute_names(from);
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    bool kept = std::strncmp(name, "user.", 5) == 0 ||
                std::strcmp(name, "system.posix_acl_access") == 0;
    if (kept && attribute_of(from, name, value))
      (void)fsetxattr(to, name, value.data(), value.size(), 0);
  }
}

// The rights of model given to the new file open as handle: owner and group
// (a run that is not root keeps the group where the runner belongs to it),
// mode, ACL and the user's extended attributes, so that the BBS and whoever
// the sysop let in go on using the file as before. The ACL comes last, as
// the mode sets its mask. Best effort: a file system without Unix rights
// (FAT) refuses them, and the file is still correct without them.
// Returns the mode held back, where the owner may not write model; -1 for none.
int take_rights_of(int handle, const File& model) {
  struct stat st;
  if (fstat(model.handle(), &st) != 0) return -1;
  if (geteuid() == 0)
    (void)fchown(handle, st.st_uid, st.st_gid);
  else
    (void)fchown(handle, static_cast<uid_t>(-1), st.st_gid);
  mode_t mode = st.st_mode & 07777;
  (void)fchmod(handle, mode);
  copy_attributes(model.handle(), handle);
  if ((mode & S_IWUSR) != 0) return -1;
  // After the ACL, whose owner entry the mode's owner bits set.
  (void)fchmod(handle, mode | S_IWUSR);
  return static_cast<int>(mode);
}

// The old list's bytes, as they are, in a new file backup with the list's
// rights, where the host gives the list no second name.
Result<> copy_as_backup(HostNames& names, File& list, const std::string& backup) {
  Result<int> handle = names.create(backup);
  if (!handle) return HostError{handle.error};
  File copy(handle.value, backup);
  if (int mode = take_rights_of(copy.handle(), list); mode >= 0) give_held_mode(copy, mode);
  Result<> copied = move_to(list, 0);
  std::vector<char> buffer(64 * 1024);
  while (copied) {
    Result<std::size_t> read = read_some(list, buffer.data(), buffer.size());
    if (!read || read.value == 0) {
      if (!read) copied = HostError{read.error};
      break;
    }
    copied = write_all(copy, buffer.data(), read.value);
  }
  return finish_new_file(names, copy, copied);
}

}  // namespace

Result<Created> create_exclusive(HostNames& names, const std::string& name, const File& model) {
  std::string host_path = new_host_path(name, model);
  std::string found = names.find_entry(directory_of(host_path), base_of(host_path));
  if (!found.empty()) {
    if (Result<> stale = remove_stale(names, found); !stale) return HostError{stale.error};
    if (host_path != found) {
      if (Result<> stale = remove_stale(names, host_path); !stale) return HostError{stale.error};
    }
  }
  Result<int> handle = names.create(host_path);
  if (!handle) return HostError{handle.error};
  File created(handle.value, host_path);
  if (!lock(created.handle(), LOCK_EX)) {
    Result<> locked = failure();
    (void)created.close();
    (void)names.remove(host_path);
    return HostError{locked.error};
  }
  int held_mode = take_rights_of(created.handle(), model);
  return Created{std::move(created), held_mode};
}

void give_held_mode(File& temp, int mode) {
  (void)fchmod(temp.handle(), static_cast<mode_t>(mode));
}

Result<File> reopen_for_writing(const std::string& host_path) {
  int handle = open(host_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return failure();
  File opened(handle, host_path);
  if (!lock(handle, LOCK_EX) || lseek(handle, 0, SEEK_END) < 0) return failure();
  return opened;
}

Result<File> close_keeping_lock(File& file) {
  int kept = fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return failure();
  File lock(kept, file.host_path());
  if (Result<> closed = file.close(); !closed) return HostError{closed.error};
  return lock;
}

Replaced replace_keeping_backup(HostNames& names, File& temp, File& list,
                                const std::string& backup_name) {
  std::string backup = new_host_path(backup_name, list);
  // An older backup goes first.
  std::string older = names.find_entry(directory_of(backup), base_of(backup));
  if (!older.empty()) (void)names.remove(older);
  // Best: FILES.ORG as a second name of the old list, then one rename over
  // it. The kernel refuses a second name for another user's file where
  // fs.protected_hardlinks is set, and some file systems (FAT) have none:
  // the backup is then a copy of the old list. Either way FILES.BBS is there
  // at every moment, and the backup is complete before the rename.
  if (Result<> linked = names.link(list.host_path(), backup); !linked) {
    int error = linked.error;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK)
      return {Stage::no_backup, error};
    if (Result<> copied = copy_as_backup(names, list, backup); !copied)
      return {Stage::no_backup, copied.error};
  }
  if (Result<> renamed = names.rename(temp.host_path(), list.host_path(), Replacing::yes); !renamed)
    return {Stage::not_replaced, renamed.error};
  return {};
}

Result<> can_replace(const File& target) {
  struct stat file, directory;
  std::string directory_path = directory_of(target.host_path());
  if (fstat(target.handle(), &file) != 0 || stat(directory_path.c_str(), &directory) != 0)
    return failure();
  uid_t user = geteuid();
  bool sticky = (directory.st_mode & S_ISVTX) != 0;
  if (sticky && user != 0 && user != file.st_uid && user != directory.st_uid)
    return HostError{EPERM};
  if (refuses_change(target.handle())) return HostError{EPERM};
  int handle = open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return failure();
  bool refused = refuses_change(handle);
  close(handle);  // only read: what its close says changes nothing
  if (refused) return HostError{EPERM};
  return {};
}

Result<> replace_file(HostNames& names, File& temp, File& target) {
  return names.rename(temp.host_path(), target.host_path(), Replacing::yes);
}

Result<> flush_directory_of(const File& file) {
  std::string directory = directory_of(file.host_path());
  int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return failure();
  // Some file systems cannot flush a directory and say so with EINVAL;
  // their renames are as durable as they get.
  Result<> flushed;
  if (fsync(handle) != 0 && errno != EINVAL && errno != EROFS) flushed = failure();
  close(handle);  // only read: what its close says changes nothing
  return flushed;
}

void remove_temporary(HostNames& names, const std::string& host_path) {
  (void)names.remove(host_path);
}

}  // namespace platform
