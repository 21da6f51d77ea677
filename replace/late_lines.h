// Lines that reach a file after twk put a new one in its place.
//
// The BBS opens the log or a list, appends a line and closes it. One that
// opened the old file just before its rename writes to the old file, which
// the file's name no longer finds; twk takes in what it writes there for a
// while (replace/temp_file.h). A writer that is still at it when that while
// is over would lose its line, so the old file keeps a name through the
// rename: a list's is its backup (FILES.ORG), the log's a second name of
// twk's own, "UL.LOG.twk-old", given just before the rename and removed
// once nobody writes to the old log.
//
// The next run that takes the file up, holding the lock that keeps other
// twk runs off it, appends to it, as the BBS appends, the lines of the old
// file that it lacks at the end, before it reads it. Which those are, the
// two files say themselves: the file holds the old one's lines in their
// order, each as it was or marked done, with lines of its own between them
// (annotations, and what the BBS appended since); the old file's lines past
// the last of them that the file holds are the late ones. So a run stopped
// at any moment, before or after an append, leaves nothing for the next to
// append twice or to miss.
//
// The old log's second name says by being there that it may hold late
// lines: left by a run stopped at its rename, it is the log itself; an old
// log begins with the log's own first line, and a file that does not is not
// twk's and stays. A list's backup is always there; a record beside the
// list ("FILES.BBS.twk-late", written whole, naming the backup by its
// identity) says that a writer still had the old list open, written before
// the rename where one has it open then, and again where one still has it
// once the run is done waiting.
//
// Where the host cannot tell whether anyone still writes, twk takes one
// look more instead (temp_file.h) and keeps no record: a record after every
// run would be a leftover after every run.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/host_names.h"
#include "replace/run_files.h"

namespace replace {

// The name that the old log keeps through its rename, beside the log.
std::string second_name_of(const platform::File& log);

// Leaves the record beside list, the old list by the name that now finds
// the new one or is about to, whose lines the backup named backup_base
// holds: false where it could not be written whole, or where the record's
// name, or its new copy's, finds one of run's files.
bool leave_late_lines(platform::HostNames& names, const platform::File& list,
                      const std::string& backup_base, const RunFiles& run);

// Removes the record beside list.
void forget_late_lines(platform::HostNames& names, const platform::File& list);

// For the run that holds the lock of the file at host_path, before it reads
// it: appends the lines it lacks of the old file that its record names, or,
// for the log, that its second name finds. What cannot be appended stays
// where it is, for a later run, and so does a record whose name finds one
// of run's files.
void take_in_late_lines(platform::HostNames& names, const std::string& host_path,
                        const RunFiles& run);
void take_in_old_log(platform::HostNames& names, const std::string& host_path);

}  // namespace replace
