#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace platform {

// The C runtime, which makes twk's opens here, reports a share mode in the
// way as EACCES, the same as a right that is missing: it cannot be told.
bool is_held_elsewhere(int) { return false; }

// Most codes of the host layer here are the C runtime's errno; the few from
// the system's own calls (renames, links) share their numbers, so the
// number goes with the text.
std::string error_text(int code) {
  if (code == EACCES) return "Permission denied, or held by another program";
  return std::string(std::strerror(code)) + " (" + std::to_string(code) + ")";
}

}  // namespace platform
