#include "platform/file.h"

#include <utility>

#include "platform/file_io.h"

namespace platform {

File::File(int handle, std::string host_path, std::string identity)
    : handle_(handle), host_path_(std::move(host_path)), identity_(std::move(identity)) {}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      host_path_(std::move(other.host_path_)),
      identity_(std::move(other.identity_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
    host_path_ = std::move(other.host_path_);
    identity_ = std::move(other.identity_);
  }
  return *this;
}

int File::release() {
  identity_.clear();
  return std::exchange(handle_, -1);
}

Result<> finish_new_file(HostNames& names, File& file, Result<> written) {
  if (written) written = flush_to_disk(file);
  Result<> closed = file.close();
  if (written) written = closed;
  if (!written) (void)names.remove(file.host_path());
  return written;
}

// A file that is only let go of was read, or is a temporary that is being
// rolled back: what its close says changes nothing.
File::~File() { (void)close(); }

}  // namespace platform
