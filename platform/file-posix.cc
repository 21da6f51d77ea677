// Files on a POSIX host.
//
// Names: the drive letter and colon are dropped and "\" becomes "/", as the
// BBS's own Unix build does. A component that is not there in the exact
// spelling is looked up without regard to ASCII case: the first directory
// entry in byte order that matches wins; with none, the spelling stays, so a
// new file is created as named. Directory listings are read once per run and
// kept in the FileSystem; the four calls that change a directory keep them
// up to date with what twk itself creates, removes, links and renames.
//
// Sharing follows the BBS's Unix build: flock(), deny-write as a shared lock
// and deny-read as an exclusive one, never waited for. A file system without
// locks (ENOLCK, EOPNOTSUPP) is used unlocked.
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/run_end.h"

namespace platform {
namespace {

using Listing = FileSystem::Listing;

// Out of memory or of descriptors, a call says nothing about its file: the
// run ends as exhausted, whatever the call was for.
void stop_if_exhausted() {
  if (errno == ENOMEM || errno == EMFILE || errno == ENFILE) throw exhaustion();
}

// The failure that errno names; a failure without a code is an I/O error.
Result failure() {
  stop_if_exhausted();
  return Result{errno != 0 ? errno : EIO};
}

// The host's form of a name: a mapped drive becomes its host path, any
// other drive letter and colon are dropped, as the BBS's own Unix build
// drops them, and every "\\" becomes "/".
std::string host_form(const FileSystem& fs, const std::string& name) {
  std::string path = name;
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') ||
                (path[0] >= 'a' && path[0] <= 'z'));
  std::string mapped;
  if (drive) {
    auto found = fs.drives.find(upper_case(path.substr(0, 1))[0]);
    if (found != fs.drives.end()) mapped = found->second;
    path.erase(0, 2);
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  if (mapped.empty()) return path;
  if (mapped.back() == '/') mapped.pop_back();
  return mapped + (path.empty() || path[0] == '/' ? "" : "/") + path;
}

bool exists(const std::string& host_path) {
  struct stat st;
  return lstat(host_path.c_str(), &st) == 0;
}

std::string directory_of(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

std::string base_of(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

std::string joined(const std::string& directory, const std::string& base) {
  if (directory.empty()) return base;
  if (directory == ".") return base;
  if (directory.back() == '/') return directory + base;
  return directory + "/" + base;
}

const Listing& listing_of(FileSystem& fs, const std::string& directory) {
  auto found = fs.listings.find(directory);
  if (found != fs.listings.end()) return found->second;
  Listing& listing = fs.listings[directory];
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) stop_if_exhausted();
  if (dir == nullptr) return listing;  // unreadable: nothing to match
  while (struct dirent* entry = readdir(dir)) {
    std::string base = entry->d_name;
    if (base != "." && base != "..") listing[fold_case(base)].push_back(base);
  }
  closedir(dir);
  for (auto& [folded, names] : listing) std::sort(names.begin(), names.end());
  return listing;
}

// The one place that changes a directory. Each call below makes one change
// on the host and, when it worked, records it in the listing it was read
// into, if that directory's listing was read; errno stays as the host set it.

void note_created(FileSystem& fs, const std::string& host_path) {
  auto found = fs.listings.find(directory_of(host_path));
  if (found == fs.listings.end()) return;
  std::string base = base_of(host_path);
  std::vector<std::string>& names = found->second[fold_case(base)];
  auto at = std::lower_bound(names.begin(), names.end(), base);
  if (at == names.end() || *at != base) names.insert(at, base);
}

void note_removed(FileSystem& fs, const std::string& host_path) {
  auto found = fs.listings.find(directory_of(host_path));
  if (found == fs.listings.end()) return;
  std::string base = base_of(host_path);
  auto folded = found->second.find(fold_case(base));
  if (folded == found->second.end()) return;
  std::vector<std::string>& names = folded->second;
  auto at = std::lower_bound(names.begin(), names.end(), base);
  if (at != names.end() && *at == base) names.erase(at);
  if (names.empty()) found->second.erase(folded);
}

// Creates a new file, never through a symbolic link; -1 when it fails.
int create_entry(FileSystem& fs, const std::string& host_path) {
  int handle = open(host_path.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY |
                        O_CLOEXEC,
                    0600);
  if (handle >= 0) note_created(fs, host_path);
  return handle;
}

bool remove_entry(FileSystem& fs, const std::string& host_path) {
  bool removed = unlink(host_path.c_str()) == 0;
  if (removed || errno == ENOENT) note_removed(fs, host_path);  // gone either way
  return removed;
}

bool link_entry(FileSystem& fs, const std::string& from, const std::string& to) {
  if (link(from.c_str(), to.c_str()) != 0) return false;
  note_created(fs, to);
  return true;
}

bool rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // No atomic form here: check, then rename.
  if (exists(to)) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// Renames from to to; unless replacing, fails where to exists.
bool rename_entry(FileSystem& fs, const std::string& from, const std::string& to,
                  bool replacing) {
  bool renamed = replacing ? rename(from.c_str(), to.c_str()) == 0
                           : rename_without_replacing(from, to);
  if (!renamed) return false;
  note_removed(fs, from);
  note_created(fs, to);
  return true;
}

// Swaps the files that a and b name, in one step; fails where the file
// system cannot. Both names stay, so no listing changes.
bool exchange_entries(const std::string& a, const std::string& b) {
#ifdef RENAME_EXCHANGE
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

// The entry of directory that matches part without regard to case, or ""
// when none does; the caller has tried part's own spelling. Upper-case
// letters sort before lower-case ones, so an all-upper-case spelling that
// exists is the first match in byte order, and the listing need not be read
// at all.
std::string matching_entry(FileSystem& fs, const std::string& directory,
                           const std::string& part) {
  std::string upper = upper_case(part);
  if (upper != part && exists(joined(directory, upper))) return upper;
  const Listing& listing = listing_of(fs, directory.empty() ? "." : directory);
  auto found = listing.find(fold_case(part));
  return found == listing.end() ? "" : found->second.front();
}

// The file of directory that the lookup of base finds: the exact spelling,
// else the first case-blind match; "" where there is none.
std::string existing_entry(FileSystem& fs, const std::string& directory,
                           const std::string& base) {
  std::string exact = joined(directory, base);
  if (exists(exact)) return exact;
  std::string found = matching_entry(fs, directory, base);
  return found.empty() ? "" : joined(directory, found);
}

// The same, but base itself where there is none.
std::string entry_of(FileSystem& fs, const std::string& directory,
                     const std::string& base) {
  std::string found = existing_entry(fs, directory, base);
  return found.empty() ? joined(directory, base) : found;
}

// Where the case-blind lookup of part in the looked-up directory leads:
// "." and ".." are what they are.
std::string looked_up(FileSystem& fs, const std::string& directory, const std::string& part) {
  if (part == "." || part == "..") return joined(directory, part);
  return entry_of(fs, directory, part);
}

// The host path that a component-by-component, case-blind lookup of the
// directory at path (in host form, without a last "/") leads to.
std::string resolve_directory(FileSystem& fs, const std::string& path) {
  if (path.empty() || path == "/") return path;
  auto known = fs.directories.find(path);
  if (known != fs.directories.end()) return known->second;
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  std::string part = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found = part.empty() ? resolve_directory(fs, parent)
                                   : looked_up(fs, resolve_directory(fs, parent), part);
  fs.directories.emplace(path, found);
  return found;
}

// A name in host form, cut where its last component is looked up.
struct HostName {
  std::string directory;  // as the lookup found it
  std::string part;       // the last component, as named; empty for none
  std::string trailing;   // the "/" after it, if any
};

HostName host_name(FileSystem& fs, const std::string& name) {
  HostName cut;
  std::string path = host_form(fs, name);
  std::size_t last = path.find_last_not_of('/');
  if (last == std::string::npos) {  // "", "/" alone, and "//"
    cut.trailing = path;
    return cut;
  }
  cut.trailing = path.substr(last + 1);
  std::size_t slash = path.rfind('/', last);
  std::size_t part_start = slash == std::string::npos ? 0 : slash + 1;
  std::string directory =
      slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  cut.directory = resolve_directory(fs, directory);
  cut.part = path.substr(part_start, last + 1 - part_start);
  return cut;
}

// The host path of a component-by-component, case-blind lookup.
std::string resolve(FileSystem& fs, const std::string& name) {
  HostName cut = host_name(fs, name);
  if (cut.part.empty()) return cut.trailing;
  return looked_up(fs, cut.directory, cut.part) + cut.trailing;
}

// The same, with the last component spelled as named: what an open tries
// first, before any look of its own.
std::string resolve_as_named(FileSystem& fs, const std::string& name) {
  HostName cut = host_name(fs, name);
  if (cut.part.empty()) return cut.trailing;
  return joined(cut.directory, cut.part) + cut.trailing;
}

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
  std::string model_base = base_of(model.host_path);
  if (!equal_ignoring_case(stem_of(base), stem_of(model_base)))
    base = stem_of(model_base) + base.substr(stem_of(base).size());
  if (is_lower_case(model_base)) base = fold_case(base);
  return joined(directory_of(model.host_path), base);
}

// Where path leads: path itself when it is no symbolic link, otherwise the
// whole path of the file its links end at. A dangling link is a missing
// file. Run as root, twk follows a link only when root or the owner of that
// file owns the link: one that another user planted must not make root copy
// a file that user may not read into a directory that user may.
Result follow_links(const std::string& path, std::string& target) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return failure();
  target = path;
  if (!S_ISLNK(st.st_mode)) return Result{};
  char* whole = realpath(path.c_str(), nullptr);
  if (whole == nullptr) return failure();
  target = whole;
  std::free(whole);
  struct stat end;
  if (stat(target.c_str(), &end) != 0) return failure();
  if (geteuid() != 0) return Result{};
  std::string link = path;
  for (int hops = 0; hops < 40 && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    if (st.st_uid != 0 && st.st_uid != end.st_uid) return Result{EACCES};
    std::vector<char> next(static_cast<std::size_t>(st.st_size) + 1);
    ssize_t size = readlink(link.c_str(), next.data(), next.size());
    if (size < 0 || static_cast<std::size_t>(size) >= next.size()) return Result{EACCES};
    std::string step(next.data(), static_cast<std::size_t>(size));
    link = step[0] == '/' ? step : joined(directory_of(link), step);
  }
  return Result{};
}

bool lock(int handle, int how) {
  if (flock(handle, how | LOCK_NB) == 0) return true;
  return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL;
}

// Removes a stale file left by an interrupted run, unless another process
// (another twk) keeps it to itself.
Result remove_stale(FileSystem& fs, const std::string& host_path) {
  if (!exists(host_path)) return Result{};
  int handle = open(host_path.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle >= 0 && !lock(handle, LOCK_EX)) {
    Result locked = failure();
    close(handle);
    return locked;
  }
  Result removed;
  if (!remove_entry(fs, host_path) && errno != ENOENT) removed = failure();
  if (handle >= 0) close(handle);
  return removed;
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
// ended by a zero byte; false when it has none.
bool attribute_of_names(int handle, std::string& names) {
  ssize_t size = flistxattr(handle, nullptr, 0);
  if (size <= 0) return false;
  names.resize(static_cast<std::size_t>(size));
  size = flistxattr(handle, names.data(), names.size());
  if (size <= 0) return false;
  names.resize(static_cast<std::size_t>(size));
  return true;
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
  std::string names;
  if (!attribute_of_names(from, names)) return;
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
void take_rights_of(int handle, const File& model) {
  struct stat st;
  if (fstat(model.handle, &st) != 0) return;
  if (geteuid() == 0)
    (void)fchown(handle, st.st_uid, st.st_gid);
  else
    (void)fchown(handle, static_cast<uid_t>(-1), st.st_gid);
  (void)fchmod(handle, st.st_mode & 07777);
  copy_attributes(model.handle, handle);
}

std::string identity_of(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Opens what host_path names now for reading, never through a symbolic
// link; the file keeps its identity.
Result open_regular(File& file, const std::string& host_path) {
  int handle = open(host_path.c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (handle < 0) return failure();
  File opened;
  opened.handle = handle;
  opened.host_path = host_path;
  struct stat st;
  if (fstat(handle, &st) != 0) return failure();
  if (!S_ISREG(st.st_mode)) return Result{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  // O_NONBLOCK kept a FIFO from holding the open up; on a regular file it
  // changes nothing, so it may stay.
  if (!lock(handle, LOCK_SH)) return failure();
  opened.identity = identity_of(st);
  file = std::move(opened);
  return Result{};
}

// Opens the file that name finds, at the end of its links. The name as
// spelled is opened first, and looked up without regard to case only when
// it is not there; the open refuses a link, and only then are links
// followed: a plain file costs no look of its own.
Result open_named(FileSystem& fs, File& file, const std::string& name) {
  std::string host_path = resolve_as_named(fs, name);
  Result opened = open_regular(file, host_path);
  if (!opened && opened.error == ENOENT) {
    std::string found = resolve(fs, name);
    if (found == host_path) return opened;
    host_path = found;
    opened = open_regular(file, host_path);
  }
  if (opened || opened.error != ELOOP) return opened;
  std::string target;
  if (Result followed = follow_links(host_path, target); !followed) return followed;
  return open_regular(file, target);
}

}  // namespace

Result open_for_reading(FileSystem& fs, File& file, const std::string& name) {
  return open_named(fs, file, name);
}

Result reopen_for_reading(File& file, const std::string& host_path) {
  return open_regular(file, host_path);
}

Result can_read(FileSystem& fs, const std::string& name, std::string& identity,
                std::string& host_path) {
  File probe;
  if (Result opened = open_named(fs, probe, name); !opened) return opened;
  identity = probe.identity;
  host_path = probe.host_path;
  return Result{};
}

bool still_named(const File& file) {
  struct stat named;
  return stat(file.host_path.c_str(), &named) == 0 && identity_of(named) == file_identity(file);
}

Result reopen_for_writing(File& file, const std::string& host_path) {
  int handle = open(host_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return failure();
  File opened;
  opened.handle = handle;
  opened.host_path = host_path;
  if (!lock(handle, LOCK_EX) || lseek(handle, 0, SEEK_END) < 0) return failure();
  file = std::move(opened);
  return Result{};
}

Result position_of(File& file, std::uint64_t& position) {
  off_t at = lseek(file.handle, 0, SEEK_CUR);
  if (at < 0) return failure();
  position = static_cast<std::uint64_t>(at);
  return Result{};
}

Result move_to(File& file, std::uint64_t position) {
  if (lseek(file.handle, static_cast<off_t>(position), SEEK_SET) < 0) return failure();
  return Result{};
}

Result empty_file(File& file) {
  if (ftruncate(file.handle, 0) != 0 || lseek(file.handle, 0, SEEK_SET) != 0)
    return failure();
  return Result{};
}

bool is_same_file(FileSystem& fs, const std::string& name, const File& file) {
  std::string host_path = resolve(fs, name);
  if (host_path == file.host_path) return true;
  struct stat named;
  return stat(host_path.c_str(), &named) == 0 && identity_of(named) == file_identity(file);
}

std::string file_identity(const File& file) {
  if (!file.identity.empty()) return file.identity;
  struct stat st;
  if (fstat(file.handle, &st) != 0) return file.host_path;
  return identity_of(st);
}

std::string directory_identity(FileSystem& fs, const std::string& name) {
  struct stat st;
  std::string host_path = resolve_directory(fs, host_form(fs, name));
  if (stat(host_path.empty() ? "/" : host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "";
  return identity_of(st);
}

Result create_exclusive(FileSystem& fs, File& file, const std::string& name,
                        const File& model) {
  std::string host_path = new_host_path(name, model);
  std::string found = existing_entry(fs, directory_of(host_path), base_of(host_path));
  if (!found.empty()) {
    if (Result stale = remove_stale(fs, found); !stale) return stale;
    if (host_path != found) {
      if (Result stale = remove_stale(fs, host_path); !stale) return stale;
    }
  }
  int handle = create_entry(fs, host_path);
  if (handle < 0) return failure();
  File created;
  created.handle = handle;
  created.host_path = host_path;
  if (!lock(handle, LOCK_EX)) {
    Result locked = failure();
    (void)close_file(created);
    remove_entry(fs, host_path);
    return locked;
  }
  take_rights_of(handle, model);
  file = std::move(created);
  return Result{};
}

const char null_device[] = "/dev/null";

Result open_null_device(File& file) {
  int handle = open(null_device, O_WRONLY | O_CLOEXEC);
  if (handle < 0) return failure();
  (void)close_file(file);
  file.handle = handle;
  file.host_path = null_device;
  return Result{};
}

Result read_some(File& file, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    ssize_t read_now = read(file.handle, buffer, size);
    if (read_now >= 0) {
      got = static_cast<std::size_t>(read_now);
      return Result{};
    }
    if (errno != EINTR) return failure();
  }
}

Result write_all(File& file, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(file.handle, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return failure();
    if (put == 0) return Result{ENOSPC};
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return Result{};
}

Result write_both(File& file, std::string_view first, std::string_view second) {
  struct iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
  ssize_t put;
  do put = writev(file.handle, parts, 2);
  while (put < 0 && errno == EINTR);
  if (put < 0) return failure();
  // What a short write left goes on a piece at a time.
  std::size_t done = static_cast<std::size_t>(put);
  if (done < first.size()) {
    if (Result rest = write_all(file, first.data() + done, first.size() - done); !rest)
      return rest;
    done = first.size();
  }
  done -= first.size();
  return write_all(file, second.data() + done, second.size() - done);
}

Result flush_to_disk(File& file) {
  if (fsync(file.handle) != 0) return failure();
  return Result{};
}

Result close_file(File& file) {
  if (file.handle < 0) return Result{};
  int handle = std::exchange(file.handle, -1);
  file.identity.clear();
  // Linux releases the descriptor even when close reports an error, so a
  // retry could close someone else's file.
  if (close(handle) != 0 && errno != EINTR) return failure();
  return Result{};
}

Result close_keeping_lock(File& file, File& lock) {
  int kept = fcntl(file.handle, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return failure();
  (void)close_file(lock);
  lock.handle = kept;
  lock.host_path = file.host_path;
  return close_file(file);
}

void remove_host_path(FileSystem& fs, const std::string& host_path) {
  remove_entry(fs, host_path);
}

Committed replace_keeping_backup(FileSystem& fs, File& temp, File& list,
                                 const std::string& backup_name) {
  std::string backup = new_host_path(backup_name, list);
  // An older backup goes first.
  std::string older = existing_entry(fs, directory_of(backup), base_of(backup));
  if (!older.empty()) remove_entry(fs, older);
  // Best: FILES.ORG as a second name of the old list, then one rename over
  // it. FILES.BBS is there at every moment.
  if (link_entry(fs, list.host_path, backup)) {
    if (!rename_entry(fs, temp.host_path, list.host_path, true))
      return {Commit::not_replaced, failure().error};
    return {Commit::done, 0};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
    return {Commit::no_backup, failure().error};
  // The kernel refuses a second name for another user's file where
  // fs.protected_hardlinks is set, and some file systems have none: swap the
  // new list in, then give the old one, now under the temporary's name, the
  // backup's. Should that last step fail, the new list is in place all the
  // same and the old one waits under the temporary's name.
  if (exchange_entries(temp.host_path, list.host_path)) {
    (void)rename_entry(fs, temp.host_path, backup, false);
    return {Commit::done, 0};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return {Commit::no_backup, failure().error};
  // FAT can do neither: move the old list aside first, which leaves no
  // FILES.BBS for a moment.
  if (!rename_entry(fs, list.host_path, backup, false))
    return {Commit::no_backup, failure().error};
  if (!rename_entry(fs, temp.host_path, list.host_path, false))
    return {Commit::not_replaced, failure().error};
  return {Commit::done, 0};
}

Result can_replace(const File& target) {
  struct stat file, directory;
  std::string directory_path = directory_of(target.host_path);
  if (fstat(target.handle, &file) != 0 || stat(directory_path.c_str(), &directory) != 0)
    return failure();
  uid_t user = geteuid();
  bool sticky = (directory.st_mode & S_ISVTX) != 0;
  if (sticky && user != 0 && user != file.st_uid && user != directory.st_uid)
    return Result{EPERM};
  if (refuses_change(target.handle)) return Result{EPERM};
  int handle = open(directory_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return failure();
  bool refused = refuses_change(handle);
  close(handle);  // only read: what its close says changes nothing
  return refused ? Result{EPERM} : Result{};
}

Result replace_file(FileSystem& fs, File& temp, File& target) {
  if (!rename_entry(fs, temp.host_path, target.host_path, true)) return failure();
  return Result{};
}

Result flush_directory_of(const File& file) {
  std::string directory = directory_of(file.host_path);
  int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return failure();
  // Some file systems cannot flush a directory and say so with EINVAL;
  // their renames are as durable as they get.
  Result flushed;
  if (fsync(handle) != 0 && errno != EINVAL && errno != EROFS) flushed = failure();
  close(handle);  // only read: what its close says changes nothing
  return flushed;
}

}  // namespace platform
