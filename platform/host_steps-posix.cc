// The steps of putting a new file in place, on a POSIX host.
#include "platform/host_steps.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "platform/host_error-posix.h"
#include "platform/host_path-posix.h"
#include "platform/lock-posix.h"
#include "platform/opened-posix.h"

namespace platform {
namespace {

// The user twk runs as.
uid_t runner() {
  static const uid_t user = geteuid();
  return user;
}

// Whether twk may give its new files any owner and group: it runs as root,
// with the right to (CAP_CHOWN).
bool may_give_away() {
  static const bool may = [] {
    if (runner() != 0) return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return true;  // a host without capabilities
    return (data[CAP_TO_INDEX(CAP_CHOWN)].effective & CAP_TO_MASK(CAP_CHOWN)) != 0;
  }();
  return may;
}

// Whether the runner belongs to group, and may give its files that group.
bool runner_in(gid_t group) {
  if (getegid() == group) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = getgroups(count, groups.data());
  for (int at = 0; at < count; ++at)
    if (groups[static_cast<std::size_t>(at)] == group) return true;
  return false;
}

// Whether user belongs to group, as the user and group databases say.
bool user_in(uid_t user, gid_t group) {
  struct passwd* entry = getpwuid(user);
  if (entry == nullptr) return false;
  if (entry->pw_gid == group) return true;
  std::string name = entry->pw_name;
  struct group* members = getgrgid(group);
  if (members == nullptr || members->gr_mem == nullptr) return false;
  for (char** member = members->gr_mem; *member != nullptr; ++member)
    if (name == *member) return true;
  return false;
}

std::string user_name(uid_t user) {
  struct passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string group_name(gid_t group) {
  struct group* entry = getgrgid(group);
  return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// Who could write the file that model describes and could not write a new
// file with its mode, owned by owner and group.
LostWriters lost_to(const struct stat& model, uid_t owner, gid_t group) {
  LostWriters lost;
  mode_t mode = model.st_mode;
  if ((mode & S_IWOTH) != 0) return lost;
  bool group_writes = (mode & S_IWGRP) != 0 && group == model.st_gid;
  lost.group = (mode & S_IWGRP) != 0 && group != model.st_gid;
  // Root writes whatever file it likes.
  lost.owner = (mode & S_IWUSR) != 0 && owner != model.st_uid && model.st_uid != 0 &&
               !(group_writes && user_in(model.st_uid, model.st_gid));
  if (!lost) return lost;
  lost.owner_name = user_name(model.st_uid);
  lost.group_name = group_name(model.st_gid);
  lost.runner_name = user_name(runner());
  lost.runner_root = runner() == 0;
  return lost;
}

// The group that a new file beside the file at host_path gets where twk
// may not give it group: the directory's where it hands its group down,
// else the runner's.
gid_t group_made_beside(const std::string& host_path) {
  struct stat directory;
  std::string path = directory_of(host_path);
  if (stat(path.empty() ? "." : path.c_str(), &directory) == 0 &&
      (directory.st_mode & S_ISGID) != 0)
    return directory.st_gid;
  return getegid();
}

const unsigned long unchangeable = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;

// Whether the file or directory that statx described as st, at path, is
// append-only or immutable, so that no entry of it, or for it, can be
// replaced. Where statx does not tell, the flags are asked for; a file
// system that keeps no such flags refuses nothing this way.
bool refuses_change(const struct statx& st, const std::string& path) {
  if ((st.stx_attributes_mask & unchangeable) == unchangeable)
    return (st.stx_attributes & unchangeable) != 0;
  int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return false;
  int flags = 0;
  bool refused = ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0 &&
                 (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  close(handle);  // only read: what its close says changes nothing
  return refused;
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

// Whether to has the extended attribute name with value, as it should.
bool has_attribute(int to, const char* name, const std::string& value) {
  std::string has;
  return attribute_of(to, name, has) && has == value;
}

// The POSIX ACL and the user's extended attributes of from, given to to.
Result<> copy_attributes(int from, int to) {
  std::string names = attribute_names(from);
  std::string value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    bool kept = std::strncmp(name, "user.", 5) == 0 ||
                std::strcmp(name, "system.posix_acl_access") == 0;
    if (!kept || !attribute_of(from, name, value)) continue;
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0 && !has_attribute(to, name, value))
      return failure();
  }
  return {};
}

// The owner and group of model given to the file open as handle, whose
// own are now. A run that is not root (or root without CAP_CHOWN) cannot
// give another owner, and gives the group only where the runner belongs
// to it: the host refusing it (EPERM) leaves the runner's group.
Result<> give_owner(int handle, const struct stat& model, const struct stat& now) {
  bool root = may_give_away();
  if (now.st_gid == model.st_gid && (!root || now.st_uid == model.st_uid)) return {};
  uid_t owner = root ? model.st_uid : static_cast<uid_t>(-1);
  if (fchown(handle, owner, model.st_gid) == 0 || (!root && errno == EPERM)) return {};
  return failure();
}

// The old list's bytes, as they are, in a new file backup with the list's
// rights, where the host gives the list no second name.
Result<> copy_as_backup(HostNames& names, File& list, const std::string& backup) {
  Result<int> handle = names.create(backup);
  if (!handle) return HostError{handle.error};
  File copy(handle.value, backup);
  Result<int> held = give_rights_of(copy, list);
  Result<> copied = held ? move_to(list, 0) : Result<>(HostError{held.error});
  if (copied && held.value >= 0) copied = give_final_rights(copy, held.value);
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

std::string name_on_disk(const File& file) { return base_of(file.host_path()); }

std::string path_beside(const File& model, const std::string& base) {
  return joined(directory_of(model.host_path()), base);
}

Result<> remove_stale(HostNames& names, const std::string& host_path) {
  struct stat st;
  if (lstat(host_path.c_str(), &st) != 0) return {};
  File stale(open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC),
             host_path);
  if (stale.handle() >= 0 && !lock(stale.handle(), LOCK_EX)) return failure();
  return names.remove(host_path);  // the stale file's close, after, only read it
}

// Between the create and the lock another twk may take the new file for a
// stale one and remove it: its name then finds that run's file, or none.
Result<File> create_locked(HostNames& names, const std::string& host_path) {
  std::string found = names.find_listed(directory_of(host_path), base_of(host_path));
  // Another spelling is another file, a caller's, where the file system
  // tells letter case apart.
  if (!found.empty() && is_one_entry(found, host_path)) {
    if (Result<> stale = remove_stale(names, found); !stale) return HostError{stale.error};
    if (host_path != found) {
      if (Result<> stale = remove_stale(names, host_path); !stale) return HostError{stale.error};
    }
  }
  Result<int> handle = names.create(host_path);
  // One that another run made since the directory was listed: stale, or
  // that run's, which it holds.
  if (!handle && handle.error == EEXIST) {
    if (Result<> stale = remove_stale(names, host_path); !stale) return HostError{stale.error};
    handle = names.create(host_path);
  }
  if (!handle) return HostError{handle.error};
  File created(handle.value, host_path);
  if (!lock(created.handle(), LOCK_EX)) {
    Result<> locked = failure();
    (void)created.close();
    (void)names.remove(host_path);
    return HostError{locked.error};
  }
  // Its identity is learnt once, for the check and for whoever names the
  // temporary by it from here on.
  std::string identity = file_identity(created);
  File identified(created.release(), host_path, identity);
  if (!still_named(identified)) return HostError{EWOULDBLOCK};
  return identified;
}

LostWriters writers_lost(const File& model) {
  struct stat st;
  if (!status_as_opened(model, st) || may_give_away()) return {};
  gid_t group = runner_in(st.st_gid) ? st.st_gid : group_made_beside(model.host_path());
  return lost_to(st, runner(), group);
}

LostWriters writers_lost_to(const File& model, const File& made) {
  struct stat want, now;
  if (!status_as_opened(model, want) || fstat(made.handle(), &now) != 0) return {};
  return lost_to(want, now.st_uid, now.st_gid);
}

// The ACL comes after the mode, which sets its mask, and the owner's write
// right, where it is held back, after the ACL, whose owner entry the mode's
// owner bits set. Each right counts as given where the new file has it
// afterwards: a file system without Unix rights (FAT) refuses them all,
// and gives the new file the old one's rights anyway.
Result<int> give_rights_of(File& file, const File& model) {
  struct stat want, now;
  if (!status_as_opened(model, want) || fstat(file.handle(), &now) != 0) return failure();
  if (Result<> owner = give_owner(file.handle(), want, now); !owner) return HostError{owner.error};
  mode_t mode = want.st_mode & 07777;
  if (fchmod(file.handle(), mode) != 0 && (now.st_mode & 07777) != mode) return failure();
  if (Result<> copied = copy_attributes(model.handle(), file.handle()); !copied)
    return HostError{copied.error};
  if ((mode & S_IWUSR) != 0) return -1;
  if (fchmod(file.handle(), mode | S_IWUSR) != 0) return failure();
  return static_cast<int>(mode);
}

Result<> give_final_rights(File& temp, int mode) {
  if (fchmod(temp.handle(), static_cast<mode_t>(mode)) != 0) return failure();
  return {};
}

Result<File> reopen_for_writing(const std::string& host_path) {
  int handle = open(host_path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return failure();
  File opened(handle, host_path);
  if (!lock(handle, LOCK_EX) || lseek(handle, 0, SEEK_END) < 0) return failure();
  return opened;
}

// A file renames here while it is open, and it reached stable storage a
// moment before: the temporary's own handle goes on holding the lock.
Result<File> end_temporary_writing(File& file) {
  std::string host_path = file.host_path();
  return File(file.release(), host_path);
}

KeptBackup replace_keeping_backup(HostNames& names, File& temp, File& list,
                                  const std::string& backup) {
  // An older backup goes first.
  std::string older = names.find_listed(directory_of(backup), base_of(backup));
  if (!older.empty() && is_one_entry(older, backup)) (void)names.remove(older);
  // Best: FILES.ORG as a second name of the old list, then one rename over
  // it. The kernel refuses a second name for another user's file where
  // fs.protected_hardlinks is set, and some file systems (FAT) have none:
  // the backup is then a copy of the old list. Either way FILES.BBS is there
  // at every moment, and the backup is complete before the rename.
  Result<> linked = names.link(list.host_path(), backup);
  // One that another run made since the directory was listed goes too.
  if (!linked && linked.error == EEXIST && names.remove(backup))
    linked = names.link(list.host_path(), backup);
  if (!linked) {
    int error = linked.error;
    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK)
      return {error, 0};
    if (Result<> copied = copy_as_backup(names, list, backup); !copied) return {copied.error, 0};
  }
  if (Result<> renamed = names.rename(temp.host_path(), list.host_path(), Replacing::yes); !renamed)
    return {0, renamed.error};
  return {};
}

// The list's own flags, as its open learnt them, or else asked for by its
// path: it is the file open as target, which twk holds locked.
Result<> can_replace(const HostNames& names, const File& target) {
  struct statx file, directory;
  std::string directory_path = directory_of(target.host_path());
  int kept = names.kept_directory(directory_path);
  unsigned wanted = STATX_MODE | STATX_UID;
  if (!status_as_opened(target, file) ||
      (kept >= 0 ? statx(kept, "", AT_EMPTY_PATH, wanted, &directory)
                 : statx(AT_FDCWD, directory_path.c_str(), 0, wanted, &directory)) != 0)
    return failure();
  uid_t user = runner();
  bool sticky = (directory.stx_mode & S_ISVTX) != 0;
  if (sticky && user != 0 && user != file.stx_uid && user != directory.stx_uid)
    return HostError{EPERM};
  if (refuses_change(file, target.host_path()) || refuses_change(directory, directory_path))
    return HostError{EPERM};
  return {};
}

Result<> replace_file(HostNames& names, File& temp, File& target, const std::string&) {
  return names.rename(temp.host_path(), target.host_path(), Replacing::yes);
}

// Removed while it is still locked, so that no other twk takes it for stale.
void remove_lock(HostNames& names, File& lock) {
  (void)names.remove(lock.host_path());
  (void)lock.close();  // it holds nothing: its close changes nothing
}

void remove_temporary(HostNames& names, const std::string& host_path) {
  (void)names.remove(host_path);
}

}  // namespace platform
