// The host's files, reached under the names the program forms.
//
// Every name handed to this layer is in the BBS's own form: an optional
// drive letter and colon, backslashes between components, and a letter case
// that need not match the disk ("C:\MAX\UP\Files.Bbs"). The host layer maps
// it to a host path, through the drive map where its drive has one, and
// finds each component without regard to ASCII case; messages go on using
// the program's form.
//
// Sharing: every file opened for reading lets other readers in and asks
// writers to stay out; an open fails at once, without waiting, while another
// process keeps the file to itself. twk's own temporary files are its alone.
//
// Every call that can fail says so with a Result that keeps the host's own
// error code, so that a caller can tell a full disk from a missing file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// What a host call came to: error is 0 when it worked, otherwise the host's
// code for the failure (errno; on Windows, errno or GetLastError).
struct [[nodiscard]] Result {
  int error = 0;
  explicit operator bool() const { return error == 0; }
};

// What the host layer knows of the disk during one run: where the BBS's
// drives are on this host, and the directory listings it has read for
// case-blind lookups (a host whose names ignore case needs none). Every
// create, remove, link and rename of twk goes through the one place that
// keeps the listings current; a new FileSystem starts with nothing read.
struct FileSystem {
  // By upper-case drive letter: the host path that a name on that drive
  // ("C:\MAX\UL.LOG") stands for. A drive without one means what it means
  // on this host.
  std::map<char, std::string> drives;
  // One directory's entries, by their folded name: the names that fold to
  // it, in byte order.
  using Listing = std::unordered_map<std::string, std::vector<std::string>>;
  // By host directory.
  std::unordered_map<std::string, Listing> listings;
  // By a directory's host path as spelled: where its case-blind lookup
  // leads. twk renames no directory, so what was found stays found.
  std::unordered_map<std::string, std::string> directories;
};

// An open file of the host; the destructor closes it.
struct File {
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int handle = -1;        // the host's descriptor; -1 when closed
  std::string host_path;  // where the file is on the host
  // As file_identity gives it, where the open learnt it already; an open
  // file stays the file it is, whatever happens to its names.
  std::string identity;
};

// Opens an existing regular file for reading, shared with readers only.
Result open_for_reading(FileSystem& fs, File& file, const std::string& name);

// Opens what host_path names now, as open_for_reading would, in file's place.
Result reopen_for_reading(File& file, const std::string& host_path);

// Whether the host path that file was opened by still names that file, not
// one that another program put in its place.
bool still_named(const File& file);

// Opens what host_path names now for writing at its end, for twk alone, as
// create_exclusive made it; fails where another process keeps it.
Result reopen_for_writing(File& file, const std::string& host_path);

// Where reading or writing file stands, in bytes from its start.
Result position_of(File& file, std::uint64_t& position);

// Moves reading or writing file to position bytes from its start.
Result move_to(File& file, std::uint64_t position);

// Truncates file to nothing and writes from its start again.
Result empty_file(File& file);

// Whether name is a regular file that could be opened for reading right
// now; identity tells which it is (as file_identity would), host_path
// where it is, for reopen_for_reading.
Result can_read(FileSystem& fs, const std::string& name, std::string& identity,
                std::string& host_path);

// Whether name, as the host finds it, is the very file that file is.
bool is_same_file(FileSystem& fs, const std::string& name, const File& file);

// What tells file apart from every other file on the host, whatever the
// names it is reached by.
std::string file_identity(const File& file);

// The same for the directory that name finds; "" where it finds none.
std::string directory_identity(FileSystem& fs, const std::string& name);

// Creates name afresh, for writing by twk alone, with the access rights (and,
// for root, the owner) of model, the file it is to replace or stand beside.
// A stale file of that name is removed first, unless another process keeps
// it to itself. Takes model's letter case when model's name is all lower case.
Result create_exclusive(FileSystem& fs, File& file, const std::string& name,
                        const File& model);

// The name of the host's null device, for messages.
extern const char null_device[];

// Opens the host's null device, which takes every write and keeps none.
Result open_null_device(File& file);

// Reads up to size bytes at the current position into buffer; got is 0 at
// the end of the file.
Result read_some(File& file, char* buffer, std::size_t size, std::size_t& got);

// Writes all of data at the current position.
Result write_all(File& file, const char* data, std::size_t size);

// Writes all of first and then all of second, as one write where the host
// has one for bytes from two places.
Result write_both(File& file, std::string_view first, std::string_view second);

// Makes everything written so far reach stable storage.
Result flush_to_disk(File& file);

// Closes the file, reporting whether the host took it without error.
Result close_file(File& file);

// Closes file as close_file does, but keeps twk's lock on it in lock, a
// second handle on the same file that holds nothing else, until lock is
// closed. A host whose share modes go with the handle keeps nothing.
Result close_keeping_lock(File& file, File& lock);

// Removes a file of the program's own by its host path, if it is there.
void remove_host_path(FileSystem& fs, const std::string& host_path);

// How far putting a new file in place got.
enum class Commit {
  done,          // in place; a list's old contents are under the backup name
  not_closed,    // the new file did not close without error; nothing changed
  no_backup,     // the backup could not be made; nothing changed
  not_replaced,  // the old file is still in place; the new one keeps its name
};

// What putting a new file in place came to, with the host's code where it
// stopped.
struct Committed {
  Commit stage;
  int error;
};

// Keeps the old contents of list under backup_name, where an older backup
// is removed first, and puts the complete temp in list's place, so that at
// no moment is there no list. A host that cannot replace an open file
// closes list first.
Committed replace_keeping_backup(FileSystem& fs, File& temp, File& list,
                                 const std::string& backup_name);

// Whether target could be replaced right now, as far as the host can tell
// without trying: a file or directory that is append-only, immutable or
// read-only, or another user's file in a shared directory, refuses it.
Result can_replace(const File& target);

// Puts the complete temp in target's place in one step. A host that cannot
// replace an open file closes target first.
Result replace_file(FileSystem& fs, File& temp, File& target);

// Makes the directory holding file record its renames on stable storage.
Result flush_directory_of(const File& file);

}  // namespace platform
