// The failure a POSIX call just reported, as the host layer returns it.
#pragma once

#include <cerrno>
#include <new>

#include "platform/result.h"

namespace platform {

// Out of memory or of descriptors, a call says nothing about its file: the
// run ends as exhausted, whatever the call was for.
inline void stop_if_exhausted() {
  if (errno == ENOMEM || errno == EMFILE || errno == ENFILE) throw std::bad_alloc();
}

// The failure that errno names; one without a code is an I/O error.
inline HostError failure() {
  stop_if_exhausted();
  return HostError{errno != 0 ? errno : EIO};
}

}  // namespace platform
