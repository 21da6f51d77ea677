/*
 * Turns front into a host directory, reads its entries in one pass and sorts them, since readdir
 * promises no order.
 */
#include "platform/directory_entries.h"

#include <dirent.h>

#include <algorithm>

#include "platform/host_error-posix.h"

namespace platform {

std::vector<std::string> directory_entries(HostNames& names, const std::string& front) {
  std::string host = front.empty() ? "" : names.find_directory(front);
  std::vector<std::string> entries;
  DIR* listing = opendir(host.empty() ? "." : host.c_str());
  if (listing == nullptr) stop_if_exhausted();
  if (listing == nullptr) return entries;
  while (const struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(name);
  }
  closedir(listing);  // only read: what its close says changes nothing
  // Order is by byte, not by number: "UL10.LOG" comes before "UL2.LOG", as '1' is below '2'.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace platform
