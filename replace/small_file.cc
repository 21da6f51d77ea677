#include "replace/small_file.h"

#include "platform/file.h"
#include "platform/file_io.h"

namespace replace {

using platform::File;
using platform::HostError;
using platform::Result;

Result<std::string> read_small_file(const std::string& host_path, std::size_t limit) {
  Result<File> file = platform::reopen_for_reading(host_path);
  if (!file) return HostError{file.error};
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    Result<std::size_t> read = platform::read_some(file.value, bytes.data() + got, limit - got);
    if (!read) return HostError{read.error};
    if (read.value == 0) break;
    got += read.value;
  }
  bytes.resize(got);
  return bytes;
}

namespace {

// Where the new copy of the file at host_path is written first.
std::string copy_path(const std::string& host_path) { return host_path + ".TMP"; }

}  // namespace

// Runs on the file's log never overlap while they write it, so a new file
// left by a stopped one is stale.
Result<> write_small_file(platform::HostNames& names, const std::string& host_path,
                          std::string_view bytes) {
  std::string new_path = copy_path(host_path);
  if (Result<> removed = names.remove(new_path); !removed) return removed;
  Result<int> handle = names.create(new_path);
  if (!handle) return HostError{handle.error};
  File file(handle.value, new_path);
  Result<> written = platform::finish_new_file(
      names, file, platform::write_all(file, bytes.data(), bytes.size()));
  if (!written) return written;
  if (Result<> renamed = names.rename(new_path, host_path, platform::Replacing::yes); !renamed) {
    (void)names.remove(new_path);
    return renamed;
  }
  // A file whose name may not survive a power loss is of no use to the
  // next run.
  Result<File> placed = platform::reopen_for_reading(host_path);
  if (!placed) return HostError{placed.error};
  return platform::flush_directory_of(placed.value);
}

void remove_unfinished_copy(platform::HostNames& names, const std::string& host_path) {
  (void)names.remove(copy_path(host_path));
}

Result<> remove_small_file(platform::HostNames& names, const std::string& host_path) {
  return names.remove(host_path);
}

}  // namespace replace
