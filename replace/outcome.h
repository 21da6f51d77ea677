// What a step of replacing a file came to, and what copying a source into
// its temporary came to: the types that the protocol (replace/temp_file.h)
// hands back, and that the copies of the log and the lists fill in.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/file.h"

namespace replace {

// Where replacing a file stopped.
enum class Stage {
  done,               // every step so far went well
  not_created,        // the temporary could not be created and locked
  rights_not_kept,    // the temporary could not be given the source's rights
  writers_lost,       // nor its owner or group, so that the source's writers could not write it
  source_unreadable,  // the source could not be read, or opened again
  not_written,        // the temporary could not be written, flushed or closed
  temporary_lost,     // it is not the file this run made any more
  no_backup,          // the backup could not be made; nothing was replaced
  not_replaced,       // the source is still in place; the temporary keeps its name
  not_on_disk,        // in place, but not all of it is on stable storage yet
};

// How far a step of the protocol got, with the host's code where it stopped.
struct Outcome {
  Stage stage = Stage::done;
  int error = 0;
  explicit operator bool() const { return stage == Stage::done; }
};

// What one copy of a source's lines into its temporary came to.
struct Copied {
  std::uint64_t lines = 0;       // lines copied
  int added = 0;                 // lines the copy added to them
  bool ends_unfinished = false;  // the last line copied has no line break (yet)
  Outcome outcome;               // source_unreadable or not_written where it failed
};

// Copies the lines of source, from where its reading stands to its end, into
// temp, where its writing stands. replaced: where the copy starts over,
// from the start of source into an emptied temporary, so that whatever an
// earlier copy took note of is to be forgotten: the file copied before,
// read from its start, where another program put source in its place, or
// source itself, copied again once the BBS ended its last line. nullptr
// for every other copy.
using CopyLines =
    std::function<Copied(platform::File& source, platform::File& temp, platform::File* replaced)>;

}  // namespace replace
