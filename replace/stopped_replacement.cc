#include "replace/stopped_replacement.h"

#include "platform/file.h"
#include "platform/file_io.h"

namespace replace {

// The new file it puts in place is complete and on disk: the stopped run
// flushed every temporary before its first rename.
bool finish_replacement(platform::HostNames& names, const std::string& name,
                        const std::string& backup_name, const std::string& temp_name) {
  if (platform::is_there(names, name) || !platform::is_there(names, backup_name)) return false;
  std::string temp_path = names.find(temp_name);
  platform::Result<platform::File> temp = platform::reopen_for_reading(temp_path);
  char first;
  if (!temp) return false;
  platform::Result<std::size_t> read = platform::read_some(temp.value, &first, 1);
  (void)temp.value.close();  // only read: what its close says changes nothing
  if (!read || read.value == 0) return false;
  std::string host_path = names.find_as_named(name);
  if (!names.rename(temp_path, host_path, platform::Replacing::no)) return false;
  platform::Result<platform::File> placed = platform::reopen_for_reading(host_path);
  return placed && platform::flush_directory_of(names, placed.value);
}

}  // namespace replace
