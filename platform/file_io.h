// Reading, writing and keeping track of a file that is open, for the text
// files and the temporaries of the host layer. As everywhere in it, a call
// that the host refuses for want of memory or descriptors ends the run as
// exhausted instead of returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/result.h"

namespace platform {

// Whether the host path that file was opened by still names that file, not
// one that another program put in its place.
bool still_named(const File& file);

// Where reading or writing file stands, in bytes from its start.
Result<std::uint64_t> position_of(File& file);

// Moves reading or writing file to position bytes from its start.
Result<> move_to(File& file, std::uint64_t position);

// Truncates file to nothing and writes from its start again.
Result<> empty_file(File& file);

// Reads up to size bytes at the current position into buffer: how many it
// read, 0 at the end of the file.
Result<std::size_t> read_some(File& file, char* buffer, std::size_t size);

// Writes all of data at the current position.
Result<> write_all(File& file, const char* data, std::size_t size);

// Writes all of first and then all of second, as one write where the host
// has one for bytes from two places.
Result<> write_both(File& file, std::string_view first, std::string_view second);

// Makes everything written so far reach stable storage.
Result<> flush_to_disk(File& file);

// Has the host begin to write what was written to file so far to its disk,
// without waiting for it: the flush that must follow then finds less left
// to do. Only advice; a host or file that takes none changes nothing.
void start_writing_back(File& file);

// Whether file, open for reading, holds more than was read of it so far.
bool has_unread(File& file);

// Whether file, open for reading, ends with a line break as it is now, or
// is empty.
bool ends_a_line(File& file);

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

// Ends the writing of file, a new file that names made and that is to hold
// only what was written whole: after written, flushed to stable storage and
// closed; removed where anything failed, so that no part of it stays.
Result<> finish_new_file(HostNames& names, File& file, Result<> written);

}  // namespace platform
