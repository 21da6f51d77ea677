#include "platform/temp_file.h"

#include <utility>

#include "platform/file_io.h"
#include "platform/replace.h"

namespace platform {

TempFile::~TempFile() {
  if (settled_ || names_ == nullptr) return;
  (void)file_.close();  // some hosts cannot remove a file that is open
  remove_temporary(*names_, file_.host_path());
}

Result<> TempFile::create(HostNames& names, const std::string& name, File source) {
  name_ = name;
  source_ = std::move(source);
  Result<Created> created = create_exclusive(names, name, source_);
  if (!created) return HostError{created.error};
  file_ = std::move(created.value.file);
  held_mode_ = created.value.held_mode;
  names_ = &names;
  return {};
}

// A copy anew replaces what the temporary held, and with it the count of
// the lines it added; a copy of what was appended adds to them.
Replaced TempFile::copy_and_flush(const CopyLines& copy, bool anew) {
  Copied copied = copy(source_, file_, anew);
  added_ = (anew ? 0 : added_) + copied.added;
  if (!copied.outcome) return copied.outcome;
  if (Result<> flushed = flush_to_disk(file_); !flushed) return {Stage::not_written, flushed.error};
  return {};
}

Replaced TempFile::write(const CopyLines& copy) {
  added_ = 0;
  return copy_and_flush(copy, false);
}

Result<> TempFile::put_aside() {
  Result<std::uint64_t> at = position_of(source_);
  if (!at) return HostError{at.error};
  source_read_ = at.value;
  source_identity_ = file_identity(source_);
  file_identity_ = file_identity(file_);
  aside_ = true;
  (void)source_.close();  // only read: what its close says changes nothing
  return file_.close();
}

// The source's name finds another file now: the copy starts over from it.
Replaced TempFile::copy_anew(const CopyLines& copy) {
  Result<File> reopened = reopen_for_reading(source_.host_path());
  if (!reopened) return {Stage::source_unreadable, reopened.error};
  source_ = std::move(reopened.value);
  if (Result<> emptied = empty_file(file_); !emptied) return {Stage::not_written, emptied.error};
  return copy_and_flush(copy, true);
}

// Opens both files again after put_aside. The temporary must be the file
// this run made: another twk may have taken it for a stale one in between,
// and then it is that run's, not to be touched.
Replaced TempFile::reopen_aside(const CopyLines& copy) {
  aside_ = false;
  Result<File> temp = reopen_for_writing(file_.host_path());
  if (!temp || file_identity(temp.value) != file_identity_) {
    settled_ = true;  // whatever stands there now is not this run's to remove
    return {Stage::temporary_lost, temp.error};
  }
  file_ = std::move(temp.value);
  Result<File> source = reopen_for_reading(source_.host_path());
  if (!source) return {Stage::source_unreadable, source.error};
  source_ = std::move(source.value);
  if (file_identity(source_) != source_identity_) return copy_anew(copy);
  if (Result<> moved = move_to(source_, source_read_); !moved)
    return {Stage::source_unreadable, moved.error};
  return {};
}

// Copies what was appended until a copy finds nothing new, so that the
// commit follows that last copy at once. A list's name must still find the
// file that was copied: another run, on another log that names this list,
// may have put its own new list in place since this one was read, and its
// list is copied instead, so that the annotations of both runs survive.
Replaced TempFile::take_in_appended(const CopyLines& copy, const std::string* backup_name) {
  for (;;) {
    for (;;) {
      Copied appended = copy(source_, file_, false);
      added_ += appended.added;
      if (!appended.outcome) return appended.outcome;
      if (appended.lines == 0) break;
      if (Result<> flushed = flush_to_disk(file_); !flushed)
        return {Stage::not_written, flushed.error};
    }
    if (backup_name == nullptr || still_named(source_)) return {};
    if (Replaced again = copy_anew(copy); !again) return again;
  }
}

// The lock's handle shares the temporary's open file, whose close a moment
// before went without error: what the lock's own close says changes nothing,
// and neither does the source's, which was only read.
Replaced TempFile::commit(const std::string* backup_name) {
  if (held_mode_ >= 0) give_held_mode(file_, held_mode_);
  Result<File> lock = close_keeping_lock(file_);
  if (!lock) return {Stage::not_written, lock.error};
  settled_ = true;
  Replaced replaced;
  if (backup_name != nullptr) {
    replaced = replace_keeping_backup(*names_, file_, source_, *backup_name);
  } else if (Result<> over = replace_file(*names_, file_, source_); !over) {
    replaced = {Stage::not_replaced, over.error};
  }
  (void)lock.value.close();
  (void)source_.close();
  return replaced;
}

Replaced TempFile::put_in_place(const CopyLines& copy, const std::string* backup_name) {
  if (aside_) {
    if (Replaced resumed = reopen_aside(copy); !resumed) return resumed;
  }
  if (Replaced taken = take_in_appended(copy, backup_name); !taken) return taken;
  return commit(backup_name);
}

Replaced TempFile::put_in_place(const CopyLines& copy) { return put_in_place(copy, nullptr); }

Replaced TempFile::put_in_place(const CopyLines& copy, const std::string& backup_name) {
  return put_in_place(copy, &backup_name);
}

Replaced TempFile::rewrite(const CopyLines& copy) {
  if (Result<> moved = move_to(source_, 0); !moved) return {Stage::source_unreadable, moved.error};
  if (Result<> emptied = empty_file(file_); !emptied) return {Stage::not_written, emptied.error};
  return copy_and_flush(copy, true);
}

void TempFile::roll_back() {
  if (!settled_ && names_ != nullptr) {
    (void)file_.close();  // some hosts cannot remove a file that is open
    remove_temporary(*names_, file_.host_path());
  }
  settled_ = true;
  (void)source_.close();  // only read: what its close says changes nothing
}

Replaced TempFile::flush_directory() const {
  if (Result<> flushed = flush_directory_of(source_); !flushed)
    return {Stage::directory_not_flushed, flushed.error};
  return {};
}

}  // namespace platform
