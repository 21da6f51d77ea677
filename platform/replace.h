// The host's side of putting a new file in place of an old one: the steps
// that TempFile (platform/temp_file.h) takes, and nothing else uses. Each
// does one thing on the host; the order they go in is TempFile's.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/host_names.h"
#include "platform/result.h"
#include "platform/temp_file.h"

namespace platform {

// Where a new file that the program names name goes on the host: beside
// model, the file it is to replace or stand beside. With a tag, the name
// of a temporary that only this run makes: the tag goes in front of the
// extension ("FILES.1A2B3C.TMP").
std::string new_file_path(HostNames& names, const std::string& name, const File& model,
                          const std::string& tag = "");

// Removes a stale file at host_path, left by a run that was stopped, unless
// another process (another twk) keeps it to itself: then it fails.
Result<> remove_stale(HostNames& names, const std::string& host_path);

// Creates host_path afresh, open for writing, locked for twk alone. A stale
// file of that name (or of its name in another letter case) goes first.
// Fails where another twk holds one, or removed this one before it was
// locked.
Result<File> create_locked(HostNames& names, const std::string& host_path);

// Gives file the access rights of model, the file it is to replace: owner
// and group (a run that is not root keeps the group only where the runner
// belongs to it), mode, ACL and the user's extended attributes. Fails where
// the host refuses any of them and file does not have them anyway. A mode
// that its owner may not write (a list kept read-only) is held back, since
// the temporary is opened for writing again after it was put aside: the
// mode held back, or -1.
Result<int> give_rights_of(File& file, const File& model);

// Gives temp the mode that give_rights_of held back: right before temp is
// put in place.
Result<> give_held_mode(File& temp, int mode);

// Opens what host_path names now for writing at its end, for twk alone, as
// create_locked made it; fails where another process keeps it.
Result<File> reopen_for_writing(const std::string& host_path);

// Ends the writing of file as the temporary, but keeps twk's lock on it in
// what it returns, until that is closed: the same open file where the host
// renames open files; elsewhere, file closed, and a second handle that
// holds nothing else, or none where the share modes go with the handle.
Result<File> close_keeping_lock(File& file);

// Keeps the old contents of list under backup_name, where an older backup
// is removed first, and puts the complete temp in list's place, so that at
// no moment is there no list. A host that cannot replace an open file
// closes list first.
Replaced replace_keeping_backup(HostNames& names, File& temp, File& list,
                                const std::string& backup_name);

// Puts the complete temp in target's place in one step. A host that cannot
// replace an open file closes target first.
Result<> replace_file(HostNames& names, File& temp, File& target);

// Makes the directory holding file record its renames on stable storage.
Result<> flush_directory_of(const File& file);

// Removes the empty file that lock holds locked, and the lock with it. A
// host whose locks keep a file from being removed loses the lock just
// before.
void remove_lock(HostNames& names, File& lock);

// Removes a temporary of the program's own by its host path, if it is there.
void remove_temporary(HostNames& names, const std::string& host_path);

}  // namespace platform
