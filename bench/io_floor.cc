// The I/O floor: what any correct run has to ask of the kernel, and nothing
// more, so that twk's time can be set against it.
//
// It finds nothing out. bench/floor_plan.py ran twk once on a copy of the
// same BBS and wrote down what twk's run changed: which files it replaced,
// in which order, under which temporary and backup names, and at which
// offsets of each old file it inserted which bytes. This program maps that
// plan in one call and then does twk's I/O in twk's order, with no parsing:
//
//   1. the log is read in large blocks and its marked copy written to a
//      temporary created exclusively, with the log's owner and mode;
//   2. each touched list is opened, locked shared, read, and copied with
//      its annotations into FILES.TMP, created exclusively, with the list's
//      owner and mode;
//   3. every temporary is flushed (each right after its copy, which asks
//      the same of the disk and holds one list's files open at a time);
//   4. each list's old FILES.ORG goes, FILES.BBS is linked to FILES.ORG and
//      FILES.TMP renamed over FILES.BBS; each list's directory is flushed;
//   5. the log's copy is renamed over the log and its directory flushed.
//
// usage: io_floor PLAN, in the BBS's directory (the plan's names are
// relative). Any failure ends it with status 1 and the call that failed.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "plan.h"

namespace {

using plan::fail;
using plan::FilePlan;

// Who this process creates files as.
struct Identity {
  uid_t user;   // the effective user
  gid_t group;  // the effective group
};

// Creates the temporary beside the open source, with its owner and mode.
int create_temporary(const FilePlan& file, int in, Identity self) {
  struct stat st;
  if (fstat(in, &st) != 0) fail("stat", file.source);
  int out = open(file.temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) fail("create", file.temporary);
  if ((st.st_uid != self.user || st.st_gid != self.group) && fchown(out, st.st_uid, st.st_gid) != 0)
    fail("chown", file.temporary);
  if (fchmod(out, st.st_mode & 07777) != 0) fail("chmod", file.temporary);
  return out;
}

// Writes one file's new contents to its temporary and flushes them; a list
// is read under a shared lock.
void write_temporary(const FilePlan& file, bool lock, Identity self, char* block) {
  int in = open(file.source, O_RDONLY | O_CLOEXEC);
  if (in < 0) fail("open", file.source);
  if (lock && flock(in, LOCK_SH) != 0) fail("lock", file.source);
  int out = create_temporary(file, in, self);
  plan::copy_with_insertions(file, in, out, block);
  if (fsync(out) != 0) fail("flush", file.temporary);
  close(out);
  close(in);
}

// Makes the renames in a directory reach the disk.
void flush_directory(const char* name) {
  int fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) fail("flush", name);
  close(fd);
}

// Puts a list's temporary in place and keeps its old contents as the backup.
void put_list_in_place(const FilePlan& file) {
  if (unlink(file.backup) != 0 && errno != ENOENT) fail("remove", file.backup);
  if (link(file.source, file.backup) != 0) fail("link", file.backup);
  if (rename(file.temporary, file.source) != 0) fail("rename", file.temporary);
}

}  // namespace

// Does the plan's I/O: the log's copy, every list's, then the renames.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: io_floor PLAN\n");
    return 2;
  }
  std::vector<FilePlan> files = plan::read_plan(argv[1]);
  char* block = plan::new_block();
  Identity self{geteuid(), getegid()};
  for (size_t i = 0; i < files.size(); ++i) write_temporary(files[i], i != 0, self, block);
  for (size_t i = 1; i < files.size(); ++i) put_list_in_place(files[i]);
  for (size_t i = 1; i < files.size(); ++i) flush_directory(files[i].directory);
  if (rename(files[0].temporary, files[0].source) != 0) fail("rename", files[0].temporary);
  flush_directory(files[0].directory);
  free(block);
  return 0;
}
