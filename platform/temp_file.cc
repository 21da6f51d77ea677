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

Result TempFile::reopen_source() {
  std::string host_path = source_.host_path;
  return reopen_for_reading(source_, host_path);
}

Result TempFile::put_aside() {
  if (Result at = position_of(source_, source_read_); !at) return at;
  source_identity_ = file_identity(source_);
  file_identity_ = file_identity(file_);
  (void)close_file(source_);  // only read: what its close says changes nothing
  return close_file(file_);
}

TempFile::Resumed TempFile::take_up() {
  std::string temp_path = file_.host_path;
  if (!reopen_for_writing(file_, temp_path) || file_identity(file_) != file_identity_) {
    (void)close_file(file_);
    settled_ = true;  // whatever stands there now is not this run's to remove
    return Resumed::temporary_lost;
  }
  if (!reopen_source()) return Resumed::source_unreadable;
  if (file_identity(source_) != source_identity_) return Resumed::source_replaced;
  if (!move_to(source_, source_read_)) return Resumed::source_unreadable;
  return Resumed::ready;
}

// The lock's handle shares the temporary's open file, whose close a moment
// before went without error: what the lock's own close says changes nothing,
// and neither does the source's, which was only read.
Committed TempFile::commit_over() {
  if (Result closed = close_keeping_lock(file_, lock_); !closed)
    return {Commit::not_closed, closed.error};
  settled_ = true;
  Result replaced = replace_file(*fs_, file_, source_);
  (void)close_file(lock_);
  (void)close_file(source_);
  if (!replaced) return {Commit::not_replaced, replaced.error};
  return {Commit::done, 0};
}

Committed TempFile::commit_keeping_backup(const std::string& backup_name) {
  if (Result closed = close_keeping_lock(file_, lock_); !closed)
    return {Commit::not_closed, closed.error};
  settled_ = true;
  Committed committed = replace_keeping_backup(*fs_, file_, source_, backup_name);
  (void)close_file(lock_);
  (void)close_file(source_);
  return committed;
}

}  // namespace platform
