// The C runtime and the system on Windows, as the host layer calls them.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include <cerrno>
#include <new>
#include <string>

#include "platform/result.h"

namespace platform {

// Opens name with a share mode; -1, with errno set, when that fails.
inline int open_shared(const std::string& name, int flags, int share, int mode = 0) {
  int handle = -1;
  errno_t error = _sopen_s(&handle, name.c_str(), flags | _O_BINARY | _O_NOINHERIT, share, mode);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return handle;
}

// The failure that the C runtime's errno names. Out of memory or of
// descriptors, a call says nothing about its file: the run ends as
// exhausted, whatever the call was for.
inline HostError runtime_failure() {
  if (errno == ENOMEM || errno == EMFILE || errno == ENFILE) throw std::bad_alloc();
  return HostError{errno != 0 ? errno : EIO};
}

// The failure that the system's last error names; exhaustion as above.
inline HostError system_failure() {
  DWORD code = GetLastError();
  if (code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
      code == ERROR_TOO_MANY_OPEN_FILES)
    throw std::bad_alloc();
  return HostError{code != 0 ? static_cast<int>(code) : EIO};
}

}  // namespace platform
