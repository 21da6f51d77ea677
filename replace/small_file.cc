#include "replace/small_file.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/file_io.h"

namespace replace {

using platform::File;
using platform::HostError;
using platform::Result;

// Read a piece at a time: most such files are a few hundred bytes, and the
// limit is only what no file of twk's comes near.
Result<std::string> read_small_file(const std::string& host_path, std::size_t limit) {
  Result<File> file = platform::reopen_for_reading(host_path);
  if (!file) return HostError{file.error};
  std::string bytes;
  char piece[16 * 1024];
  while (bytes.size() < limit) {
    std::size_t wanted = std::min(sizeof piece, limit - bytes.size());
    Result<std::size_t> read = platform::read_some(file.value, piece, wanted);
    if (!read) return HostError{read.error};
    if (read.value == 0) break;
    bytes.append(piece, read.value);
  }
  return bytes;
}

std::string copy_path_of(const std::string& host_path) { return host_path + ".TMP"; }

// Runs on the file's log never overlap while they write it, so a new file
// left by a stopped one is stale.
Result<> write_small_file(platform::HostNames& names, const std::string& host_path,
                          std::string_view bytes) {
  std::string new_path = copy_path_of(host_path);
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
  return platform::flush_directory_of(names, placed.value);
}

void remove_unfinished_copy(platform::HostNames& names, const std::string& host_path) {
  (void)names.remove(copy_path_of(host_path));
}

Result<> remove_small_file(platform::HostNames& names, const std::string& host_path) {
  return names.remove(host_path);
}

}  // namespace replace
