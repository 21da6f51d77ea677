#include "replace/small_file.h"

#include "platform/file.h"
#include "platform/file_io.h"

namespace replace {

using platform::File;
using platform::HostError;
using platform::HostNames;
using platform::Result;

Result<std::string> read_small_file(HostNames& names, const std::string& name, std::size_t limit) {
  Result<File> file = platform::reopen_for_reading(names.find_as_named(name));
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

Result<> write_small_file(HostNames& names, const std::string& name, std::string_view bytes) {
  std::string host_path = names.find_as_named(name);
  if (Result<> removed = names.remove(host_path); !removed) return removed;
  Result<int> handle = names.create(host_path);
  if (!handle) return HostError{handle.error};
  File file(handle.value, host_path);
  if (Result<> written = platform::finish_new_file(
          names, file, platform::write_all(file, bytes.data(), bytes.size()));
      !written)
    return written;
  // A file whose name may not survive a power loss is of no use to the
  // next run.
  Result<> flushed = platform::flush_directory_of(file);
  if (!flushed) (void)names.remove(host_path);
  return flushed;
}

Result<> remove_small_file(HostNames& names, const std::string& name) {
  return names.remove(names.find_as_named(name));
}

}  // namespace replace
