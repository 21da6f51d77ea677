// What the open of a file told of it, on a POSIX host, in the form the
// host's own calls give it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include "platform/file.h"

namespace platform {

// The owner, group, mode and link count of file, as its open learnt them
// (File::opened), or else as the host says now; false where it says
// nothing.
inline bool status_as_opened(const File& file, struct stat& st) {
  const Opened& opened = file.opened();
  if (!opened.known) return fstat(file.handle(), &st) == 0;
  st = {};
  st.st_mode = opened.mode;
  st.st_uid = opened.owner;
  st.st_gid = opened.group;
  st.st_nlink = opened.links;
  return true;
}

// The same for what statx tells of file: its mode, owner and flags.
inline bool status_as_opened(const File& file, struct statx& st) {
  const Opened& opened = file.opened();
  if (!opened.known)
    return statx(file.handle(), "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &st) == 0;
  st = {};
  st.stx_mode = static_cast<std::uint16_t>(opened.mode);
  st.stx_uid = opened.owner;
  st.stx_attributes = opened.flags;
  st.stx_attributes_mask = opened.flags_told;
  return true;
}

}  // namespace platform
