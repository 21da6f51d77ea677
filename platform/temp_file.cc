#include "platform/temp_file.h"

#include <utility>

namespace platform {

TempFile::~TempFile() {
  if (settled_ || fs_ == nullptr) return;
  (void)close_file(file_);  // some hosts cannot remove a file that is open
  (void)close_file(lock_);
  remove_host_path(*fs_, file_.host_path);
}

Result TempFile::create(FileSystem& fs, const std::string& name, File source) {
  name_ = name;
  source_ = std::move(source);
  Result created = create_exclusive(fs, file_, name, source_);
  if (created) fs_ = &fs;
  return created;
}

// The lock's handle shares the temporary's open file, whose close a moment
// before went without error: what the lock's own close says changes nothing.
Result TempFile::reopen_source() {
  std::string host_path = source_.host_path;
  return reopen_for_reading(source_, host_path);
}

Committed TempFile::commit_over() {
  if (Result closed = close_keeping_lock(file_, lock_); !closed)
    return {Commit::not_closed, closed.error};
  settled_ = true;
  Result replaced = replace_file(*fs_, file_, source_);
  (void)close_file(lock_);
  if (!replaced) return {Commit::not_replaced, replaced.error};
  return {Commit::done, 0};
}

Committed TempFile::commit_keeping_backup(const std::string& backup_name) {
  if (Result closed = close_keeping_lock(file_, lock_); !closed)
    return {Commit::not_closed, closed.error};
  settled_ = true;
  Committed committed = replace_keeping_backup(*fs_, file_, source_, backup_name);
  (void)close_file(lock_);
  return committed;
}

}  // namespace platform
