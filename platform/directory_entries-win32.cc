/*
 * Lists a directory through a wildcard search on its host path, narrowing each wide name before
 * the sort.
 */
#include "platform/directory_entries.h"

#include <algorithm>

#include "platform/runtime-win32.h"

namespace platform {

std::vector<std::string> directory_entries(HostNames& names, const std::string& front) {
  std::string host = front.empty() ? ".\\" : names.host_form(front);
  std::vector<std::string> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide_path(host + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  // FindFirstFileW has already put the first entry in found, so it is taken before FindNextFileW
  // overwrites it.
  do {
    std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") entries.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace platform
