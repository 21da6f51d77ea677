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

// A new temporary, and the mode it is to take once it is written for the
// last time, where it could not take it at once.
struct Created {
  File file;
  int held_mode = -1;  // a mode its owner may not write; -1 for none
};

// Creates name afresh, for writing by twk alone, with the access rights (and,
// for root, the owner) of model, the file it is to replace or stand beside.
// A stale file of that name is removed first, unless another process keeps
// it to itself. Takes model's letter case when model's name is all lower case.
// A mode that its owner may not write (a list kept read-only) is held back,
// since the temporary is opened for writing again after it was put aside.
Result<Created> create_exclusive(HostNames& names, const std::string& name, const File& model);

// Gives temp the mode that create_exclusive held back, as far as the host
// lets it: right before temp is put in place.
void give_held_mode(File& temp, int mode);

// Opens what host_path names now for writing at its end, for twk alone, as
// create_exclusive made it; fails where another process keeps it.
Result<File> reopen_for_writing(const std::string& host_path);

// Closes file, but keeps twk's lock on it in what it returns: a second
// handle on the same file that holds nothing else, until that is closed. A
// host whose share modes go with the handle keeps nothing.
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

// Removes a temporary of the program's own by its host path, if it is there.
void remove_temporary(HostNames& names, const std::string& host_path);

}  // namespace platform
