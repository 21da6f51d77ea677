#include "platform/file.h"

#include <utility>

namespace platform {

File::File(File&& other) noexcept
    : handle(std::exchange(other.handle, -1)),
      host_path(std::move(other.host_path)),
      identity(std::move(other.identity)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close_file(*this);
    handle = std::exchange(other.handle, -1);
    host_path = std::move(other.host_path);
    identity = std::move(other.identity);
  }
  return *this;
}

// A file that is only let go of was read, or is a temporary that is being
// rolled back: what its close says changes nothing.
File::~File() { (void)close_file(*this); }

}  // namespace platform
