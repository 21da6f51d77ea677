// The host's files, reached under the names the program forms.
//
// Sharing: every file opened for reading lets other readers in and asks
// writers to stay out; an open fails at once, without waiting, while another
// process keeps the file to itself. twk's own temporary files are its alone.
//
// Every call returns what it gives together with the host's own error code
// (platform/result.h). One that the host refuses for want of memory or of
// descriptors does not return: it ends the run as exhausted, whatever it was
// for, since such a failure says nothing about its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_names.h"
#include "platform/result.h"

namespace platform {

// What the host told of a file as it was opened for reading: its owner,
// group, mode and flags, and how many names it has. twk never changes them
// on a file it reads, so what it asks of them before the copy (who may
// write the list, whether it could be replaced, whether it has names in
// other areas, what rights its new file gets) is answered from here rather
// than asked of the host again. A host that gives none of it at the open
// (Windows) leaves known false.
struct Opened {
  bool known = false;
  std::uint32_t mode = 0;   // type and permission bits
  std::uint32_t owner = 0;  // user
  std::uint32_t group = 0;
  std::uint64_t links = 0;       // names (hard links)
  std::uint64_t flags = 0;       // the host's flags of the file (append-only, immutable)
  std::uint64_t flags_told = 0;  // which of those flags the host told
};

// An open file of the host; it closes itself when it goes.
class File {
 public:
  File() = default;
  // Takes over the host's descriptor handle, open on host_path; identity
  // as file_identity gives it, and what else the open learnt, where it
  // learnt them already.
  File(int handle, std::string host_path, std::string identity = "", Opened opened = {});
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int handle() const { return handle_; }                           // -1 once closed
  const std::string& host_path() const { return host_path_; }      // where it is on the host
  const std::string& known_identity() const { return identity_; }  // "" where not learnt
  const Opened& opened() const { return opened_; }                 // as the open found it

  // Closes the file, reporting whether the host took it without error.
  Result<> close();
  // Gives the descriptor up to the caller, who closes it.
  int release();

 private:
  int handle_ = -1;
  std::string host_path_;
  // An open file stays the file it is, whatever happens to its names.
  std::string identity_;
  Opened opened_;
};

// Opens the existing regular file that name finds, for reading, shared
// with readers only.
Result<File> open_for_reading(HostNames& names, const std::string& name);

// Opens what host_path names now, as open_for_reading would.
Result<File> reopen_for_reading(const std::string& host_path);

// Opens the existing regular file that name finds, as open_for_reading
// does; where the host tells case apart and name's directory holds its last
// component spelled exactly as preferred, that one.
Result<File> open_preferring(HostNames& names, const std::string& name,
                             const std::string& preferred);

// What tells file apart from every other file on the host, whatever the
// names it is reached by.
std::string file_identity(const File& file);

// How many names (hard links) file has on the host, in whichever
// directories; 1 where the host cannot tell.
std::uint64_t link_count(const File& file);

// Whether the host path that file was opened by still names that file, not
// one that another program put in its place.
bool still_named(const File& file);

// The whole host path of file, from the root, as the file system names it
// with every link followed: the same however the file was named. The host
// path it was opened by, where the host cannot tell.
std::string real_path(const File& file);

// Whether name, as the host finds it, is the very file that file is.
bool is_same_file(HostNames& names, const std::string& name, const File& file);

// What tells the directory that name finds apart from every other, whatever
// the names it is reached by; "" where it finds none.
std::string directory_identity(HostNames& names, const std::string& name);

// Whether name finds anything on the host now.
bool is_there(HostNames& names, const std::string& name);

// The seconds since the file that name finds was last written (0 for one
// written later than now, by another machine's clock); fails where name
// finds nothing.
Result<std::int64_t> age_of(HostNames& names, const std::string& name);

// Whether name is in its directory's listing as names read it and kept it
// up with twk's own changes (HostNames::find_listed): for twk's own names,
// and for a caller's file that stood there when the run began.
bool is_listed(HostNames& names, const std::string& name);

// Whether the host paths host_path and other name one entry: the same
// spelling, or two spellings that a file system blind to letter case (as
// Windows' always are) takes for one name.
bool is_one_entry(const std::string& host_path, const std::string& other);

// Whether host_path finds the very entry of its directory that file was
// opened at, not another name of that file: the same spelling, or on
// Windows one that the system takes for it (another letter case, a
// trailing dot or space, an 8.3 name).
bool is_entry_of(const std::string& host_path, const File& file);

// Which file host_path names itself, a symbolic link there not followed,
// where its directory's listing holds it (as is_listed_at asks it); "" where
// it holds none.
std::string identity_at(HostNames& names, const std::string& host_path);

// Whether host_path is in its directory's listing, as is_listed asks it.
bool is_listed_at(HostNames& names, const std::string& host_path);

// Whether a new file could be made beside the file at host_path right now,
// as far as the host can tell without making one: not on a file system
// mounted read-only, nor in a directory that the runner may not add to.
Result<> can_create_beside(const std::string& host_path);

// The name of the host's null device, for messages.
extern const char null_device[];

// Opens the host's null device, which takes every write and keeps none.
Result<File> open_null_device();

}  // namespace platform
