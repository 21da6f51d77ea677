// Who else has a file open while twk replaces it: the BBS appends to the
// log and the lists without locking, opening the file for each line and
// closing it again, so what it writes around a rename is taken into the new
// file once it is done. Where the host can tell (a lease on Linux, the
// system's list of a file's users on Windows), twk waits for it; elsewhere
// it takes one more look.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/result.h"

namespace platform {

// Opens placed, the new file that twk just put in place at host_path, again
// for writing at its end, where the host had it closed for the rename; it
// must still be the file it was. Where it is open, nothing happens.
Result<> open_to_append(File& placed, const std::string& host_path);

// Keeps everyone else from opening file, which twk has open for writing,
// until let_others_in: where nobody else has it open now, and the host can.
bool keep_others_out(File& file);
void let_others_in(File& file);

// Whether anyone still has file open for writing: it can no longer be
// opened by its old name, so none means that nothing more will reach it.
enum class Writers {
  none,     // nobody: what it holds now is all it will ever hold
  some,     // somebody, maybe in the middle of a line
  unknown,  // the host cannot tell (not the file's owner, or no such means)
};
Writers writers_of(File& file);

// The same for a file that nobody can open by its name any more: what the
// host answers with is kept until file is closed, and keeps anyone who
// still could (by another name) from opening it for writing meanwhile.
Writers writers_from_now_of(File& file);

}  // namespace platform
