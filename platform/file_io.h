// Reading, writing and flushing a file that is open. As everywhere in the
// host layer, a call that the host refuses for want of memory or
// descriptors ends the run as exhausted instead of returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/host_names.h"
#include "platform/result.h"

namespace platform {

// Where reading or writing file stands, in bytes from its start.
Result<std::uint64_t> position_of(File& file);

// How many bytes file holds now.
Result<std::uint64_t> size_of(File& file);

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

// Ends the writing of file, a new file that names made and that is to hold
// only what was written whole: after written, flushed to stable storage and
// closed; removed where anything failed, so that no part of it stays.
Result<> finish_new_file(HostNames& names, File& file, Result<> written);

// Opens the existing file at host_path for writing at its end, wherever
// that is at each write, without a lock of its own: for a file of twk's that
// only the run that opens it writes.
Result<File> open_for_appending(const std::string& host_path);

// Makes the directory holding file record its renames on stable storage,
// through the handle that names keeps of it, where it keeps one.
Result<> flush_directory_of(const HostNames& names, const File& file);

}  // namespace platform
