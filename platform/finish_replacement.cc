#include "platform/file_io.h"
#include "platform/replace.h"
#include "platform/temp_file.h"

namespace platform {

// Only a run that was stopped while it put files in place calls this, so
// that each of its temporaries is complete and on disk.
bool finish_replacement(HostNames& names, const std::string& name, const std::string& backup_name,
                        const std::string& temp_name) {
  if (is_there(names, name) || !is_there(names, backup_name)) return false;
  std::string temp_path = names.find(temp_name);
  Result<File> temp = reopen_for_reading(temp_path);
  char first;
  if (!temp) return false;
  Result<std::size_t> read = read_some(temp.value, &first, 1);
  (void)temp.value.close();  // only read: what its close says changes nothing
  if (!read || read.value == 0) return false;
  std::string host_path = names.find_as_named(name);
  if (!names.rename(temp_path, host_path, Replacing::no)) return false;
  Result<File> placed = reopen_for_reading(host_path);
  return placed && flush_directory_of(placed.value);
}

}  // namespace platform
