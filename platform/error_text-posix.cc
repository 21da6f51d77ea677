#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

namespace platform {

// flock() that another process's lock refuses says EWOULDBLOCK.
bool is_held_elsewhere(int code) { return code == EWOULDBLOCK || code == EAGAIN; }

std::string error_text(int code) {
  if (is_held_elsewhere(code)) return "held by another program";
  return std::strerror(code);
}

}  // namespace platform
