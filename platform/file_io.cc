/*
 * Carries the first error of write, flush or close into the result, closing even after a failure.
 */
#include "platform/file_io.h"

namespace platform {

Result<> finish_new_file(HostNames& names, File& file, Result<> written) {
  if (written) written = flush_to_disk(file);
  Result<> closed = file.close();
  if (written) written = closed;
  if (!written) (void)names.remove(file.host_path());
  return written;
}

}  // namespace platform
