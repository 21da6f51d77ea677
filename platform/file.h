// The host's files, reached under the names the program forms.
//
// Every name handed to this layer is in the BBS's own form: an optional
// drive letter and colon, backslashes between components, and a letter case
// that need not match the disk ("C:\MAX\UP\Files.Bbs"). The host layer maps
// it to a host path and finds each component without regard to ASCII case;
// messages go on using the program's form.
//
// Sharing: every file opened for reading lets other readers in and asks
// writers to stay out; an open fails at once, without waiting, while another
// process keeps the file to itself. twk's own temporary files are its alone.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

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
};

// Opens an existing regular file for reading, shared with readers only.
bool open_for_reading(File& file, const std::string& name);

// Whether name is a regular file that could be opened for reading right now.
bool can_read(const std::string& name);

// Whether name, as the host finds it, is the very file that file is.
bool is_same_file(const std::string& name, const File& file);

// What tells file apart from every other file on the host, whatever the
// names it is reached by.
std::string file_identity(const File& file);

// Creates name afresh, for writing by twk alone, with the access rights (and,
// for root, the owner) of model, the file it is to replace or stand beside.
// A stale file of that name is removed first, unless another process keeps
// it to itself. Takes model's letter case when model's name is all lower case.
bool create_exclusive(File& file, const std::string& name, const File& model);

// Reads up to size bytes at the current position; 0 at the end, -1 on error.
long read_some(File& file, char* buffer, std::size_t size);

// Writes all of data at the current position.
bool write_all(File& file, const char* data, std::size_t size);

// Makes everything written so far reach stable storage.
bool flush_to_disk(File& file);

// Closes the file, reporting whether the host took it without error.
bool close_file(File& file);

// Removes the file that name finds.
bool remove_file(const std::string& name);

// Removes a file of the program's own by its host path, if it is there.
void remove_host_path(const std::string& host_path);

// How far replace_keeping_backup got.
enum class Replaced {
  done,          // the old list is under the backup name, temp in its place
  no_backup,     // nothing changed: the backup could not be made
  not_replaced,  // the list is still the old one; temp keeps its name
};

// Keeps the old contents of list under backup_name, which must not exist,
// and puts the complete temp in list's place, so that at no moment is
// there no list. A host that cannot replace an open file closes list first.
Replaced replace_keeping_backup(File& temp, File& list,
                                const std::string& backup_name);

// Puts the complete temp in target's place in one step. A host that cannot
// replace an open file closes target first.
bool replace_file(File& temp, File& target);

// Makes the directory holding file record its renames on stable storage.
bool flush_directory_of(const File& file);

}  // namespace platform
