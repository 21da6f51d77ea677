// Files on a POSIX host.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/host_error-posix.h"
#include "platform/host_path-posix.h"
#include "platform/lock-posix.h"
#include "platform/opened-posix.h"

namespace platform {
namespace {

// What statx is asked for wherever a file's identity is looked at.
const unsigned identity_fields = STATX_TYPE | STATX_MODE | STATX_INO | STATX_BTIME;

// A file's device and inode number, and its birth time where the file
// system keeps one: ext4 hands a freed inode number out again at once, and
// a journal or a put-aside temporary of an earlier run must never take the
// new file for the one it named. Made in one piece, with no strings in
// between: every list's files are told apart by it several times a run.
std::string identity_of(const struct statx& st) {
  const std::size_t digits = 20;  // of a 64-bit number at most
  char text[4 * (digits + 1)];
  char* end = std::to_chars(text, text + digits, makedev(st.stx_dev_major, st.stx_dev_minor)).ptr;
  *end++ = ':';
  end = std::to_chars(end, end + digits, st.stx_ino).ptr;
  if ((st.stx_mask & STATX_BTIME) != 0) {
    *end++ = ':';
    end = std::to_chars(end, end + digits, st.stx_btime.tv_sec).ptr;
    *end++ = '.';
    end = std::to_chars(end, end + digits, st.stx_btime.tv_nsec).ptr;
  }
  return std::string(text, end);
}

// statx of what path names now, following links as stat does.
bool status_of(const std::string& path, struct statx& st) {
  return statx(AT_FDCWD, path.c_str(), 0, identity_fields, &st) == 0;
}

// statx of the open file handle.
bool status_of(int handle, struct statx& st) {
  return statx(handle, "", AT_EMPTY_PATH, identity_fields, &st) == 0;
}

// Where path leads: path itself when it is no symbolic link, otherwise the
// whole path of the file its links end at. A dangling link is a missing
// file. Run as root, twk follows a link only when root or the owner of that
// file owns the link: one that another user planted must not make root copy
// a file that user may not read into a directory that user may.
Result<std::string> follow_links(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return failure();
  if (!S_ISLNK(st.st_mode)) return path;
  char* whole = realpath(path.c_str(), nullptr);
  if (whole == nullptr) return failure();
  std::string target = whole;
  std::free(whole);
  struct stat end;
  if (stat(target.c_str(), &end) != 0) return failure();
  if (geteuid() != 0) return target;
  std::string link = path;
  for (int hops = 0; hops < 40 && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    if (st.st_uid != 0 && st.st_uid != end.st_uid) return HostError{EACCES};
    std::vector<char> next(static_cast<std::size_t>(st.st_size) + 1);
    ssize_t size = readlink(link.c_str(), next.data(), next.size());
    if (size < 0 || static_cast<std::size_t>(size) >= next.size()) return HostError{EACCES};
    std::string step(next.data(), static_cast<std::size_t>(size));
    link = step[0] == '/' ? step : joined(directory_of(link), step);
  }
  return target;
}

// Opens what host_path names now for reading, never through a symbolic
// link; the file keeps its identity.
Result<File> open_regular(const std::string& host_path) {
  int handle = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (handle < 0) return failure();
  File opened(handle, host_path);
  struct statx st;
  const unsigned wanted = identity_fields | STATX_UID | STATX_GID | STATX_NLINK;
  if (statx(handle, "", AT_EMPTY_PATH, wanted, &st) != 0) return failure();
  if (!S_ISREG(st.stx_mode)) return HostError{S_ISDIR(st.stx_mode) ? EISDIR : EINVAL};
  // O_NONBLOCK kept a FIFO from holding the open up; on a regular file it
  // changes nothing, so it may stay.
  if (!lock(handle, LOCK_SH)) return failure();
  Opened learnt;
  learnt.known = (st.stx_mask & wanted) == wanted;
  learnt.mode = st.stx_mode;
  learnt.owner = st.stx_uid;
  learnt.group = st.stx_gid;
  learnt.links = st.stx_nlink;
  learnt.flags = st.stx_attributes;
  learnt.flags_told = st.stx_attributes_mask;
  return File(opened.release(), host_path, identity_of(st), learnt);
}

}  // namespace

Result<> File::close() {
  if (handle_ < 0) return {};
  int handle = std::exchange(handle_, -1);
  identity_.clear();
  opened_ = {};
  // Linux releases the descriptor even when close reports an error, so a
  // retry could close someone else's file.
  if (::close(handle) != 0 && errno != EINTR) return failure();
  return {};
}

// The name as spelled is opened first, and looked up without regard to
// case only when it is not there; the open refuses a link, and only then
// are links followed: a plain file costs no lookup of its own.
Result<File> open_for_reading(HostNames& names, const std::string& name) {
  std::string host_path = names.find_as_named(name);
  Result<File> opened = open_regular(host_path);
  if (!opened && opened.error == ENOENT) {
    std::string found = names.find(name);
    if (found == host_path) return opened;
    host_path = found;
    opened = open_regular(host_path);
  }
  if (opened || opened.error != ELOOP) return opened;
  Result<std::string> target = follow_links(host_path);
  if (!target) return HostError{target.error};
  return open_regular(target.value);
}

Result<File> reopen_for_reading(const std::string& host_path) { return open_regular(host_path); }

// The directory's listing says whether preferred is there: it is read once
// for the other names that the run looks for there.
Result<File> open_preferring(HostNames& names, const std::string& name,
                             const std::string& preferred) {
  std::string directory = directory_of(names.find_as_named(name));
  std::string wanted = joined(directory, preferred);
  if (names.find_listed(directory, preferred) == wanted) {
    Result<File> opened = open_regular(wanted);
    if (opened || opened.error != ENOENT) return opened;
  }
  return open_for_reading(names, name);
}

std::uint64_t link_count(const File& file) {
  struct stat st;
  if (!status_as_opened(file, st)) return 1;
  return st.st_nlink;
}

bool still_named(const File& file) {
  struct statx named;
  return status_of(file.host_path(), named) && identity_of(named) == file_identity(file);
}

bool is_same_file(HostNames& names, const std::string& name, const File& file) {
  std::string host_path = names.find(name);
  if (host_path == file.host_path()) return true;
  struct statx named;
  return status_of(host_path, named) && identity_of(named) == file_identity(file);
}

std::string real_path(const File& file) {
  char* whole = realpath(file.host_path().c_str(), nullptr);
  if (whole == nullptr) return file.host_path();
  std::string path = whole;
  std::free(whole);
  return path;
}

std::string file_identity(const File& file) {
  if (!file.known_identity().empty()) return file.known_identity();
  struct statx st;
  if (!status_of(file.handle(), st)) return file.host_path();
  return identity_of(st);
}

std::string directory_identity(HostNames& names, const std::string& name) {
  struct statx st;
  std::string host_path = names.find_directory(name);
  if (!status_of(host_path.empty() ? "/" : host_path, st) || !S_ISDIR(st.stx_mode)) return "";
  return identity_of(st);
}

// The lookup of the last component says so itself.
bool is_there(HostNames& names, const std::string& name) {
  std::string as_named = names.find_as_named(name);
  return !names.find_entry(directory_of(as_named), base_of(as_named)).empty();
}

Result<std::int64_t> age_of(HostNames& names, const std::string& name) {
  std::string as_named = names.find_as_named(name);
  std::string found = names.find_entry(directory_of(as_named), base_of(as_named));
  struct stat st;
  if (found.empty()) return HostError{ENOENT};
  if (stat(found.c_str(), &st) != 0) return failure();
  std::int64_t age = static_cast<std::int64_t>(time(nullptr)) - st.st_mtime;
  return age > 0 ? age : 0;
}

bool is_listed(HostNames& names, const std::string& name) {
  std::string as_named = names.find_as_named(name);
  return !names.find_listed(directory_of(as_named), base_of(as_named)).empty();
}

bool is_one_entry(const std::string& host_path, const std::string& other) {
  if (host_path == other) return true;
  struct stat one, two;
  return lstat(host_path.c_str(), &one) == 0 && lstat(other.c_str(), &two) == 0 &&
         one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// A file's host path is the one its links end at.
bool is_entry_of(const std::string& host_path, const File& file) {
  return host_path == file.host_path();
}

std::string identity_at(HostNames& names, const std::string& host_path) {
  struct statx st;
  if (!is_listed_at(names, host_path) ||
      statx(AT_FDCWD, host_path.c_str(), AT_SYMLINK_NOFOLLOW, identity_fields, &st) != 0)
    return "";
  return identity_of(st);
}

bool is_listed_at(HostNames& names, const std::string& host_path) {
  return !names.find_listed(directory_of(host_path), base_of(host_path)).empty();
}

Result<> can_create_beside(const std::string& host_path) {
  std::string directory = directory_of(host_path);
  struct statvfs volume;
  if (statvfs(directory.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
    return HostError{EROFS};
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return failure();
  return {};
}

const char null_device[] = "/dev/null";

Result<File> open_null_device() {
  int handle = open(null_device, O_WRONLY | O_CLOEXEC);
  if (handle < 0) return failure();
  return File(handle, null_device);
}

}  // namespace platform
