// Who else has a file open, on Linux: leases.
#include "platform/writers.h"

#include <fcntl.h>

namespace platform {

// A write lease is granted only while no one else has the file open; whoever
// opens it meanwhile waits until it is given up.
bool keep_others_out(File& file) { return fcntl(file.handle(), F_SETLEASE, F_WRLCK) == 0; }

void let_others_in(File& file) { (void)fcntl(file.handle(), F_SETLEASE, F_UNLCK); }

// A read lease is granted only while no one has the file open for writing.
Writers writers_from_now_of(File& file) {
  if (fcntl(file.handle(), F_SETLEASE, F_RDLCK) == 0) return Writers::none;
  return errno == EAGAIN || errno == EBUSY ? Writers::some : Writers::unknown;
}

// The lease is given up at once, so that a writer that opens the file in
// between waits no longer than that.
Writers writers_of(File& file) {
  Writers writers = writers_from_now_of(file);
  if (writers == Writers::none) (void)fcntl(file.handle(), F_SETLEASE, F_UNLCK);
  return writers;
}

// The lock's handle stays open through the rename.
Result<> open_to_append(File&, const std::string&) { return {}; }

}  // namespace platform
