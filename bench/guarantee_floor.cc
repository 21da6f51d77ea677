// The guarantee floor: the I/O floor's plan (bench/io_floor.cc), with the
// calls that twk's guarantees need, each made the cheapest way, so that
// twk's time can be set against what its promises cost at the least.
//
// It does the I/O floor's work in the same order, from the same plan, and
// leaves the same tree, and on the way what twk promises asks for:
//
//   each list: its directory opened once, listed once (the backup, a stale
//   temporary, looked up in that one listing) and kept open to its flush,
//   every name taken relative to it; the list opened without following a
//   link, locked shared, and its identity, owner, mode and attributes taken
//   from one statx of the handle, with one of the directory's (a list or
//   directory that refuses change is refused); the temporary created
//   exclusively without following a link, locked for this run alone, and
//   its name checked to still find it (a statx of the handle and one of the
//   name); the list's owner (where it differs), mode and extended
//   attributes (an ACL among them) given to it; the list's name checked to
//   still find the list once it is locked; the copy and its flush, as the
//   I/O floor has them, except that the copy stops at the size the statx
//   gave, as twk's does. Then, once the journal stands: what was appended
//   since looked for (one read, which is also the copy's end), the list's
//   name checked again, the backup
//   made by a link and the temporary renamed over the list, a lease taken
//   on the old list to ask whether anyone still writes to it, one read more
//   for a line appended past the rename, the journal's "placed" line
//   written, and, after every list, its directory flushed.
//
//   the run: the log's temporary made and checked the same way; the
//   journal written whole beside the log (a temporary, flushed, renamed,
//   the directory flushed) before the first list is placed; the log's old
//   file given a second name before its rename and the name removed after
//   it; the journal removed once the log is in place, after a check that
//   its name still finds this run's.
//
// Where the run may not hold a directory, a list and its temporary open
// for every area at once (10,000 areas under 20,000 descriptors), the
// directories go first, each closed after its list's copy and opened again
// for its flush (one call more), the names taken from the BBS's directory
// meanwhile; then, past what still fits, the lists, each opened, locked and
// checked again for its replacement (three calls more).
//
// usage: guarantee_floor PLAN, in the BBS's directory (the plan's names are
// relative). Any failure ends it with status 1 and the call that failed.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plan.h"

namespace {

using plan::fail;
using plan::FilePlan;

// The descriptors kept back from the areas' share: the standard three, the
// log, its temporary, its directory, the journal, and one area's while its
// list is copied.
constexpr long kReserve = 16;

// What one statx asks of a file: which file it is, and its rights.
constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO |
                             STATX_SIZE | STATX_BTIME;

// Who this process creates files as.
struct Identity {
  uid_t user;   // the effective user
  gid_t group;  // the effective group
};

// One file that the run replaces, with its names in its directory and the
// handles it holds.
struct Replaced {
  const FilePlan* plan;
  const char* source;     // the file's name in its directory
  const char* temporary;  // the temporary's
  const char* backup;     // the backup's; empty for the log
  bool keep_list = true;  // the file stays open from its copy to its rename
  bool keep_dir = true;   // so does its directory, to its flush
  int dir = -1;           // the directory, or -1 while it is closed
  int in = -1;            // the file, or -1 while it is closed
  int out = -1;           // the temporary
  bool backup_stands = false;
  struct statx id;  // the file's, from its handle
};

// The last component of path.
const char* base_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// The descriptor that r's names are taken relative to: its directory, or
// the BBS's while it is closed.
int at(const Replaced& r) { return r.dir >= 0 ? r.dir : AT_FDCWD; }

// One of r's names as at(r) finds it: in_dir, or from_root where the
// directory is closed.
const char* named(const Replaced& r, const char* in_dir, const char* from_root) {
  return r.dir >= 0 ? in_dir : from_root;
}

// Whether two statx results are of the same file.
bool same_file(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
         a.stx_dev_minor == b.stx_dev_minor && a.stx_btime.tv_sec == b.stx_btime.tv_sec &&
         a.stx_btime.tv_nsec == b.stx_btime.tv_nsec;
}

// What statx says of the open fd.
struct statx stat_handle(int fd, const char* name) {
  struct statx st;
  if (statx(fd, "", AT_EMPTY_PATH, kWanted, &st) != 0) fail("statx", name);
  return st;
}

// Ends the run unless name, relative to dir, still finds the file id says.
void check_named(int dir, const char* name, const struct statx& id) {
  struct statx st;
  if (statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) fail("statx", name);
  if (!same_file(st, id)) {
    errno = ESTALE;
    fail("another file is named", name);
  }
}

// Lists dir once, and says which of names stand there: bit i for names[i].
unsigned list_directory(int dir, const char* dir_name, std::vector<const char*> names) {
  unsigned found = 0;
  char buffer[32768];
  for (;;) {
    ssize_t got = getdents64(dir, buffer, sizeof buffer);
    if (got < 0) fail("list", dir_name);
    if (got == 0) return found;
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
      for (size_t i = 0; i < names.size(); ++i)
        if (strcmp(entry->d_name, names[i]) == 0) found |= 1u << i;
      at += entry->d_reclen;
    }
  }
}

// Ends the run where the file or its directory refuses to be replaced:
// append-only or immutable, or another user's file in a sticky directory.
void check_replaceable(const Replaced& r, Identity self) {
  struct statx dir = stat_handle(r.dir, r.plan->directory);
  const unsigned refusing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  bool sticky = (dir.stx_mode & S_ISVTX) != 0 && self.user != 0 && dir.stx_uid != self.user &&
                r.id.stx_uid != self.user;
  if (((r.id.stx_attributes | dir.stx_attributes) & refusing) != 0 || sticky) {
    errno = EPERM;
    fail("cannot replace", r.plan->source);
  }
}

// Gives out the extended attributes (an ACL among them) of in, where it
// has any.
void give_attributes(const Replaced& r) {
  ssize_t size = flistxattr(r.in, nullptr, 0);
  if (size < 0) fail("list the attributes of", r.plan->source);
  if (size == 0) return;
  std::vector<char> names(size), value;
  if (flistxattr(r.in, names.data(), size) != size) fail("list the attributes of", r.plan->source);
  for (const char* name = names.data(); name < names.data() + size; name += strlen(name) + 1) {
    ssize_t length = fgetxattr(r.in, name, nullptr, 0);
    value.resize(length > 0 ? length : 1);
    if (length < 0 || fgetxattr(r.in, name, value.data(), length) != length ||
        fsetxattr(r.out, name, value.data(), length, 0) != 0)
      fail("give the attribute", name);
  }
}

// Opens r's file, locked shared, and takes its identity and rights.
void open_source(Replaced& r) {
  r.in = openat(at(r), named(r, r.source, r.plan->source),
                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (r.in < 0) fail("open", r.plan->source);
  if (flock(r.in, LOCK_SH | LOCK_NB) != 0) fail("lock", r.plan->source);
}

// Creates r's temporary afresh, locked for this run, checked to be the file
// its name finds, with the rights of r's file.
void create_temporary(Replaced& r, Identity self) {
  r.out = openat(r.dir, r.temporary,
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (r.out < 0) fail("create", r.plan->temporary);
  if (flock(r.out, LOCK_EX | LOCK_NB) != 0) fail("lock", r.plan->temporary);
  check_named(r.dir, r.temporary, stat_handle(r.out, r.plan->temporary));
  if ((r.id.stx_uid != self.user || r.id.stx_gid != self.group) &&
      fchown(r.out, r.id.stx_uid, r.id.stx_gid) != 0)
    fail("chown", r.plan->temporary);
  if (fchmod(r.out, r.id.stx_mode & 07777) != 0) fail("chmod", r.plan->temporary);
  give_attributes(r);
}

// Steps 1 to 3 for r: its directory opened and listed, its file opened and
// checked, the temporary made, the copy written and flushed; then what is
// not to stay open is closed.
void write_temporary(Replaced& r, Identity self, const std::vector<const char*>& also_look_for,
                     unsigned* found, char* block) {
  r.dir = openat(AT_FDCWD, r.plan->directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (r.dir < 0) fail("open", r.plan->directory);
  std::vector<const char*> names{r.temporary, r.backup};
  names.insert(names.end(), also_look_for.begin(), also_look_for.end());
  unsigned listed = list_directory(r.dir, r.plan->directory, names);
  r.backup_stands = *r.backup != 0 && (listed & 2) != 0;
  if (found != nullptr) *found = listed >> 2;
  open_source(r);
  r.id = stat_handle(r.in, r.plan->source);
  check_replaceable(r, self);
  if ((listed & 1) != 0 && unlinkat(r.dir, r.temporary, 0) != 0) fail("remove", r.temporary);
  create_temporary(r, self);
  check_named(r.dir, r.source, r.id);
  plan::copy_with_insertions(*r.plan, r.in, r.out, block, r.id.stx_size);
  if (fsync(r.out) != 0) fail("flush", r.plan->temporary);
  if (!r.keep_list) close(r.in), r.in = -1;
  if (!r.keep_dir) close(r.dir), r.dir = -1;
}

// Ends the run where anything was appended to r's file past what was copied.
void check_nothing_appended(const Replaced& r, char* block, size_t up_to) {
  ssize_t got = pread(r.in, block, up_to, r.plan->size);
  if (got < 0) fail("read", r.plan->source);
  if (got != 0) {
    errno = EAGAIN;
    fail("lines were appended to", r.plan->source);
  }
}

// Opens r's file again for its replacement, where it was closed after its
// copy, and checks that it is the file that was copied.
void reopen_source(Replaced& r) {
  if (r.in >= 0) return;
  open_source(r);
  struct statx now = stat_handle(r.in, r.plan->source);
  if (!same_file(now, r.id)) {
    errno = ESTALE;
    fail("another file is named", r.plan->source);
  }
}

// Asks whether anyone still has the old file open for writing, and looks
// once more for what reached it.
void check_no_writer(const Replaced& r, char* block) {
  if (fcntl(r.in, F_SETLEASE, F_RDLCK) != 0) fail("lease", r.plan->source);
  check_nothing_appended(r, block, 1);
}

// Steps 4 and 5 for a list: checked, its backup kept, its temporary in place.
void put_list_in_place(Replaced& r, char* block) {
  reopen_source(r);
  check_nothing_appended(r, block, plan::kBlock);
  int dir = at(r);
  const FilePlan& file = *r.plan;
  check_named(dir, named(r, r.source, file.source), r.id);
  if (r.backup_stands && unlinkat(dir, named(r, r.backup, file.backup), 0) != 0)
    fail("remove", file.backup);
  if (linkat(dir, named(r, r.source, file.source), dir, named(r, r.backup, file.backup), 0) != 0)
    fail("link", file.backup);
  if (renameat(dir, named(r, r.temporary, file.temporary), dir, named(r, r.source, file.source)) !=
      0)
    fail("rename", file.temporary);
  check_no_writer(r, block);
}

// Step 6 for r: its directory flushed and closed.
void flush_directory(Replaced& r) {
  if (r.dir < 0) r.dir = openat(AT_FDCWD, r.plan->directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (r.dir < 0 || fsync(r.dir) != 0) fail("flush", r.plan->directory);
  close(r.dir);
  r.dir = -1;
}

// A file's identity as the journal writes it.
std::string identity_text(const struct statx& id) {
  char text[96];
  snprintf(text, sizeof text, "%x:%x:%llx:%llx.%x", id.stx_dev_major, id.stx_dev_minor,
           static_cast<unsigned long long>(id.stx_ino),
           static_cast<unsigned long long>(id.stx_btime.tv_sec), id.stx_btime.tv_nsec);
  return text;
}

// The journal beside the log: its names, its handle and which file it is.
struct Journal {
  std::string name;       // in the log's directory
  std::string temporary;  // where it is written first
  int fd = -1;
  struct statx id;
};

// Writes the journal whole, the log and every list by identity, flushed,
// renamed into place and its directory flushed; kept open for the lines
// that say which lists are in place.
void write_journal(Journal& journal, const Replaced& log, const std::vector<Replaced>& lists) {
  std::string text = "twk journal\nlog " + identity_text(log.id) + "\n";
  for (const Replaced& list : lists)
    text += "list " + identity_text(list.id) + " " + list.plan->source + "\n";
  journal.fd = openat(log.dir, journal.temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (journal.fd < 0) fail("create", journal.temporary.c_str());
  if (write(journal.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fsync(journal.fd) != 0)
    fail("write", journal.temporary.c_str());
  journal.id = stat_handle(journal.fd, journal.temporary.c_str());
  if (renameat(log.dir, journal.temporary.c_str(), log.dir, journal.name.c_str()) != 0)
    fail("rename", journal.temporary.c_str());
  if (fsync(log.dir) != 0) fail("flush", log.plan->directory);
}

// Says in the journal that list number i is in place.
void note_placed(const Journal& journal, size_t i) {
  char line[32];
  int length = snprintf(line, sizeof line, "placed %zu\n", i);
  if (write(journal.fd, line, length) != length) fail("write", journal.name.c_str());
}

// Step 5 for the log, last: its old file kept by a second name through the
// rename, its directory flushed, and the journal removed where it is still
// this run's.
void put_log_in_place(Replaced& log, Journal& journal, char* block) {
  std::string second = std::string(log.source) + ".twk-old";
  check_nothing_appended(log, block, plan::kBlock);
  check_named(log.dir, log.source, log.id);
  if (linkat(log.dir, log.source, log.dir, second.c_str(), 0) != 0) fail("link", second.c_str());
  if (renameat(log.dir, log.temporary, log.dir, log.source) != 0)
    fail("rename", log.plan->temporary);
  check_no_writer(log, block);
  if (unlinkat(log.dir, second.c_str(), 0) != 0) fail("remove", second.c_str());
  if (fsync(log.dir) != 0) fail("flush", log.plan->directory);
  check_named(log.dir, journal.name.c_str(), journal.id);
  if (unlinkat(log.dir, journal.name.c_str(), 0) != 0) fail("remove", journal.name.c_str());
  close(journal.fd);
  close(log.out);
  close(log.in);
  close(log.dir);
}

// r for one file of the plan.
Replaced replaced(const FilePlan& file) {
  Replaced r{};
  r.plan = &file;
  r.source = base_of(file.source);
  r.temporary = base_of(file.temporary);
  r.backup = *file.backup != 0 ? base_of(file.backup) : "";
  return r;
}

// How many descriptors the run may hold: the soft limit raised to the hard.
long descriptor_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) fail("ask the limit of", "descriptors");
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) fail("raise the limit of", "descriptors");
  }
  return static_cast<long>(limit.rlim_cur);
}

// Which lists keep their file and which their directory open: a list and
// its temporary for as many as fit, then directories for as many as still do.
void share_descriptors(std::vector<Replaced>& lists) {
  long n = static_cast<long>(lists.size());
  long spare = descriptor_limit() - kReserve - n;  // every temporary stays open
  long lists_kept = spare < 0 ? 0 : spare < n ? spare : n;
  spare -= lists_kept;
  long dirs_kept = spare < 0 ? 0 : spare < n ? spare : n;
  for (long i = 0; i < n; ++i) {
    lists[i].keep_list = i < lists_kept;
    lists[i].keep_dir = i < dirs_kept;
  }
}

}  // namespace

// Does the plan's I/O with the guarantees' calls: the log's copy, every
// list's, the journal, the renames, the directories, the log.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: guarantee_floor PLAN\n");
    return 2;
  }
  std::vector<FilePlan> files = plan::read_plan(argv[1]);
  char* block = plan::new_block();
  Replaced log = replaced(files[0]);
  std::vector<Replaced> lists;
  for (size_t i = 1; i < files.size(); ++i) lists.push_back(replaced(files[i]));
  share_descriptors(lists);
  Journal journal;
  journal.name = std::string(log.source) + ".JNL";
  journal.temporary = journal.name + ".TMP";
  std::string second = std::string(log.source) + ".twk-old";
  unsigned stopped = 0;
  Identity self{geteuid(), getegid()};
  write_temporary(log, self, {journal.name.c_str(), second.c_str(), journal.temporary.c_str()},
                  &stopped, block);
  if ((stopped & 3) != 0) {
    errno = EEXIST;
    fail("a stopped run's files stand beside", log.plan->source);
  }
  if ((stopped & 4) != 0 && unlinkat(log.dir, journal.temporary.c_str(), 0) != 0)
    fail("remove", journal.temporary.c_str());
  for (Replaced& list : lists) write_temporary(list, self, {}, nullptr, block);
  write_journal(journal, log, lists);
  for (size_t i = 0; i < lists.size(); ++i) {
    put_list_in_place(lists[i], block);
    note_placed(journal, i);
    close(lists[i].out);
    close(lists[i].in);
  }
  for (Replaced& list : lists) flush_directory(list);
  put_log_in_place(log, journal, block);
  free(block);
  return 0;
}
