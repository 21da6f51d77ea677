// Share modes on a POSIX host, as the BBS's Unix build keeps them: flock(),
// deny-write as a shared lock and deny-read as an exclusive one, never
// waited for.
#pragma once

#include <sys/file.h>

#include <cerrno>

namespace platform {

// Takes the lock how (LOCK_SH or LOCK_EX) on handle, or fails at once
// where another process holds one in the way. A file system without locks
// (ENOLCK, EOPNOTSUPP) is used unlocked.
inline bool lock(int handle, int how) {
  if (flock(handle, how | LOCK_NB) == 0) return true;
  return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL;
}

}  // namespace platform
