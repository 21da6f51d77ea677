#include "platform/file.h"

#include <utility>

namespace platform {

File::File(File&& other) noexcept
    : handle(std::exchange(other.handle, -1)),
      host_path(std::move(other.host_path)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close_file(*this);
    handle = std::exchange(other.handle, -1);
    host_path = std::move(other.host_path);
  }
  return *this;
}

File::~File() { close_file(*this); }

}  // namespace platform
