// The host's steps of putting a new file in place of an old one. Each does
// one thing on the host and has no order of its own: the protocol that
// takes them, and the order it takes them in, is replace/temp_file.h.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/host_names.h"
#include "platform/result.h"

namespace platform {

// The last component of the name that file has on the disk.
std::string name_on_disk(const File& file);

// The host path of base in the directory of model.
std::string path_beside(const File& model, const std::string& base);

// Removes a stale file at host_path, left by a run that was stopped, unless
// another process (another twk) keeps it to itself: then it fails.
Result<> remove_stale(HostNames& names, const std::string& host_path);

// Creates host_path afresh, open for writing, locked for twk alone. A stale
// file of that name (or of its name in another letter case, on a file
// system blind to it) goes first.
// Fails where another twk holds one, or removed this one before it was
// locked.
Result<File> create_locked(HostNames& names, const std::string& host_path);

// Who could write a file and could not write the new file in its place:
// where the new file cannot be given the old one's owner or group (a run
// that is not root, or root without the right to give files away), and
// the old file's mode let them write it. Everyone keeps the right to a
// file that all may write, the owner keeps it through the group where the
// group keeps it, and root, who writes any file, never loses it.
struct LostWriters {
  bool owner = false;        // the old file's owner, who could write it
  bool group = false;        // the old file's group, which could write it
  std::string owner_name;    // that owner: the user's name, or the number
  std::string group_name;    // that group: the group's name, or the number
  std::string runner_name;   // the user twk runs as: its name, or the number
  bool runner_root = false;  // the runner is root, without the right to give files away
  explicit operator bool() const { return owner || group; }
};

// Who would lose the right to write model were twk to replace it now: asked
// before anything is made beside it. On Windows, where the new file gets
// the old one's rights in its place, nobody.
LostWriters writers_lost(const File& model);

// The same for made, the new file for model, with the owner and group that
// it has now.
LostWriters writers_lost_to(const File& model, const File& made);

// Gives file the access rights of model, the file it is to replace: owner
// and group (a run that is not root keeps the group only where the runner
// belongs to it), mode, ACL and the user's extended attributes; on Windows
// nothing, as the attributes come at the end. Fails where the host refuses
// any of them and file does not have them anyway. A mode that its owner may
// not write (a list kept read-only) is kept for the end, since the
// temporary is opened for writing again after it was put aside: that final
// mode, or -1.
Result<int> give_rights_of(File& file, const File& model);

// Gives temp what give_rights_of kept for the end (the mode here, the
// read-only, hidden and system attributes on Windows, with archive set):
// right before temp is put in place.
Result<> give_final_rights(File& temp, int mode);

// Opens what host_path names now for writing at its end, for twk alone, as
// create_locked made it; fails where another process keeps it.
Result<File> reopen_for_writing(const std::string& host_path);

// Ends the writing of file as the temporary, and returns what is to write
// to it after the rename: where the host renames open files, the same open
// file, still locked; on Windows, where the share mode goes with the handle,
// file closed, to be opened again by open_to_append.
Result<File> end_temporary_writing(File& file);

// What replace_keeping_backup came to: the host's code for the step it
// refused, 0 for each that went well.
struct KeptBackup {
  int backup_error = 0;  // the backup could not be made: nothing was replaced
  int rename_error = 0;  // the backup stands, the old file too, under its name
  explicit operator bool() const { return backup_error == 0 && rename_error == 0; }
};

// Keeps the old contents of list at backup, where an older backup is
// removed first, and puts the complete temp in list's place, so that at no
// moment is there no list. A host that cannot replace an open file closes
// list first.
KeptBackup replace_keeping_backup(HostNames& names, File& temp, File& list,
                                  const std::string& backup);

// Puts the complete temp in target's place in one step. A host that cannot
// replace an open file closes target first, and opens the old file again
// by kept, a second name of target's, where it is given one.
Result<> replace_file(HostNames& names, File& temp, File& target, const std::string& kept);

// Whether target could be replaced right now, as far as the host can tell
// without trying: a file or directory that is append-only, immutable or
// read-only, or another user's file in a shared directory, refuses it. Its
// directory is asked through the handle that names keeps, where it keeps
// one.
Result<> can_replace(const HostNames& names, const File& target);

// Removes the empty file that lock holds locked, and the lock with it. A
// host whose locks keep a file from being removed loses the lock just
// before.
void remove_lock(HostNames& names, File& lock);

// Removes a temporary of the program's own by its host path, if it is there.
void remove_temporary(HostNames& names, const std::string& host_path);

}  // namespace platform
