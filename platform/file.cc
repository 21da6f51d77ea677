#include "platform/file.h"

#include <utility>

namespace platform {

File::File(int handle, std::string host_path, std::string identity, Opened opened)
    : handle_(handle),
      host_path_(std::move(host_path)),
      identity_(std::move(identity)),
      opened_(opened) {}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      host_path_(std::move(other.host_path_)),
      identity_(std::move(other.identity_)),
      opened_(std::exchange(other.opened_, {})) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
    host_path_ = std::move(other.host_path_);
    identity_ = std::move(other.identity_);
    opened_ = std::exchange(other.opened_, {});
  }
  return *this;
}

int File::release() {
  identity_.clear();
  opened_ = {};
  return std::exchange(handle_, -1);
}

// A file that is only let go of was read, or is a temporary that is being
// rolled back: what its close says changes nothing.
File::~File() { (void)close(); }

}  // namespace platform
