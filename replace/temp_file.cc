#include "replace/temp_file.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/error_text.h"
#include "platform/file_io.h"
#include "platform/flush_together.h"
#include "platform/host_steps.h"
#include "platform/writers.h"
#include "replace/late_lines.h"
#include "replace/own_names.h"

namespace replace {

using platform::File;
using platform::HostError;
using platform::HostNames;
using platform::Result;
using platform::Writers;

namespace {

// How often, and how far apart, a file is looked at while the BBS is still
// writing to it: it appends a line and closes the file, so a tenth of a
// second is far more than it needs. Each wait below pauses most_looks - 1
// times at most: 98 ms. Before the rename there is one such wait, in all
// its looks and copies anew; after it three at most (for the writers, to
// keep others out, for the end of a line): 294 ms. So a file waits
// 392 ms at most, besides the time its copies and flushes take.
const int most_looks = 50;
// How many copies of what was appended come before the rename at most: a
// BBS that appends faster than they go is taken in after it.
const int most_copies = 8;
const std::chrono::milliseconds between_looks(2);
// How far apart a list that another run holds at the moment of its rename
// is tried again.
const std::chrono::milliseconds between_waits(10);

// What putting temp in list's place, the old list kept as backup_name,
// came to. A list reached by a link to a file named like its backup
// (UP.ORG) would lose its old contents to the removal of an older backup:
// that file is no older backup, and stays; so does a file of the run's
// there (another area's list, the log, or a hard link to one), all but the
// list itself, which a run stopped before its rename leaves as its own
// backup.
Outcome keep_backup_and_replace(HostNames& names, File& temp, File& list,
                                const std::string& backup_name, const RunFiles& run) {
  const std::string backup = new_file_path(backup_name, list);
  if (platform::is_entry_of(backup, list) ||
      is_run_file(names, run, backup, platform::file_identity(list)))
    return {Stage::no_backup, EEXIST};
  platform::KeptBackup kept = platform::replace_keeping_backup(names, temp, list, backup);
  if (kept.backup_error != 0) return {Stage::no_backup, kept.backup_error};
  if (kept.rename_error != 0) return {Stage::not_replaced, kept.rename_error};
  return {};
}

// What flushes that went as flushed say, a failed one stopping at stage.
std::vector<Outcome> on_disk(const std::vector<Result<>>& flushed, Stage stage) {
  std::vector<Outcome> replaced(flushed.size());
  for (std::size_t at = 0; at < flushed.size(); ++at)
    if (!flushed[at]) replaced[at] = {stage, flushed[at].error};
  return replaced;
}

}  // namespace

TempFile::~TempFile() { roll_back(); }

Outcome TempFile::create(HostNames& names, const std::string& name, File source,
                         const RunFiles& run, const std::string& tag) {
  name_ = name;
  source_ = std::move(source);
  run_ = &run;
  std::string plain = new_file_path(name, source_);
  std::string path = tag.empty() ? plain : new_file_path(name, source_, tag);
  // A source reached by a link to a file named like its temporary (UP.TMP)
  // would be removed as a stale temporary: it is no temporary of twk's, nor
  // is another file of the run's there.
  for (const std::string& own : {plain, path})
    if (platform::is_entry_of(own, source_) || is_run_file_there(names, run, own))
      return {Stage::not_created, EEXIST};
  Result<File> created = platform::create_locked(names, path);
  if (!created) return {Stage::not_created, created.error};
  file_ = std::move(created.value);
  file_identity_ = platform::file_identity(file_);
  names_ = &names;
  if (!tag.empty()) lock_path_ = plain;
  Result<int> final_mode = platform::give_rights_of(file_, source_);
  // The host refused the temporary the source's owner or group, which
  // would take away the right to write from the source's writers.
  if (!final_mode && final_mode.error == EPERM &&
      (lost_writers_ = platform::writers_lost_to(source_, file_)))
    return {Stage::writers_lost, final_mode.error};
  if (!final_mode) return {Stage::rights_not_kept, final_mode.error};
  final_mode_ = final_mode.value;
  if (!tag.empty()) return {};  // its lock is the source's only from step 4 on
  if (Outcome taken = take_up_named_source(); !taken) return taken;
  take_in_late_lines(names, source_.host_path(), run);
  return {};
}

// Another twk may have put a new file in the source's place after it was
// opened and before its lock was held.
Outcome TempFile::take_up_named_source() {
  if (platform::still_named(source_)) return {};
  Result<File> now = platform::reopen_for_reading(source_.host_path());
  if (!now) return {Stage::source_unreadable, now.error};
  source_ = std::move(now.value);
  return {};
}

void TempFile::take_in_old_log() { replace::take_in_old_log(*names_, source_.host_path()); }

std::string TempFile::source_identity() const { return platform::file_identity(source_); }

// A copy anew replaces what the temporary held, and with it the count of
// the lines it added; a copy of what was appended adds to them.
Outcome TempFile::copy_from_source(const CopyLines& copy, bool anew, File* replaced) {
  Copied copied = copy(source_, file_, replaced);
  added_ = (anew ? 0 : added_) + copied.added;
  if (!copied.outcome) return copied.outcome;
  ends_unfinished_ = copied.ends_unfinished;
  return {};
}

Outcome TempFile::copy_and_flush(const CopyLines& copy, bool anew, File* replaced) {
  if (Outcome copied = copy_from_source(copy, anew, replaced); !copied) return copied;
  if (Result<> flushed = platform::flush_to_disk(file_); !flushed)
    return {Stage::not_written, flushed.error};
  return {};
}

Outcome TempFile::write(const CopyLines& copy) { return copy_and_flush(copy, true, nullptr); }

Outcome TempFile::copy_in(const CopyLines& copy) { return copy_from_source(copy, true, nullptr); }

std::vector<Outcome> flush_all(const std::vector<TempFile*>& temps) {
  std::vector<File*> files;
  for (TempFile* temp : temps) files.push_back(&temp->file_);
  return on_disk(platform::flush_files_together(files), Stage::not_written);
}

std::vector<Outcome> flush_directories(const std::vector<const TempFile*>& temps,
                                       std::size_t may_open) {
  std::vector<const File*> sources;
  for (const TempFile* temp : temps) sources.push_back(&temp->source_);
  if (temps.empty()) return {};
  return on_disk(platform::flush_directories_together(*temps.front()->names_, sources, may_open),
                 Stage::not_on_disk);
}

Result<> TempFile::put_aside() {
  Result<std::uint64_t> at = platform::position_of(source_);
  if (!at) return HostError{at.error};
  source_read_ = at.value;
  source_identity_ = platform::file_identity(source_);
  aside_ = true;
  (void)source_.close();  // only read: what its close says changes nothing
  if (lock_path_.empty()) return {};
  return file_.close();
}

// The source's name finds another file now: the copy starts over from it.
Outcome TempFile::copy_anew(const CopyLines& copy) {
  Result<File> reopened = platform::reopen_for_reading(source_.host_path());
  if (!reopened) return {Stage::source_unreadable, reopened.error};
  File before = std::move(source_);
  source_ = std::move(reopened.value);
  if (Result<> emptied = platform::empty_file(file_); !emptied)
    return {Stage::not_written, emptied.error};
  if (Result<> moved = platform::move_to(before, 0); !moved)
    return {Stage::source_unreadable, moved.error};
  return copy_and_flush(copy, true, &before);
}

// A temporary with a tag takes the source's lock under the plain name now;
// where another twk holds it, that run is putting its own file in place.
// That run either puts its list in place soon or, meeting an area this one
// holds, lets go of all of its own and starts over: it is waited for, at
// most for wait.
Outcome TempFile::lock_source(std::chrono::milliseconds wait) {
  if (lock_path_.empty()) return {};
  const auto give_up = std::chrono::steady_clock::now() + wait;
  Result<File> locked = platform::create_locked(*names_, lock_path_);
  while (!locked && platform::is_held_elsewhere(locked.error) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(between_waits);
    locked = platform::create_locked(*names_, lock_path_);
  }
  if (!locked) return {Stage::not_replaced, locked.error};
  source_lock_ = std::move(locked.value);
  take_in_late_lines(*names_, source_.host_path(), *run_);
  return {};
}

// Opens both files again after put_aside. A temporary that was closed must
// still be the file this run made, and one that was not is: it was locked.
Outcome TempFile::reopen_aside(const CopyLines& copy) {
  aside_ = false;
  if (file_.handle() < 0) {
    Result<File> temp = platform::reopen_for_writing(file_.host_path());
    if (!temp || platform::file_identity(temp.value) != file_identity_) {
      settled_ = true;  // whatever stands there now is not this run's to remove
      return {Stage::temporary_lost, temp.error};
    }
    file_ = std::move(temp.value);
  }
  Result<File> source = platform::reopen_for_reading(source_.host_path());
  if (!source) return {Stage::source_unreadable, source.error};
  source_ = std::move(source.value);
  if (platform::file_identity(source_) != source_identity_) return copy_anew(copy);
  if (Result<> moved = platform::move_to(source_, source_read_); !moved)
    return {Stage::source_unreadable, moved.error};
  return {};
}

// Copies what was appended until a copy finds nothing new, so that the
// commit follows that last copy at once. The source's name must still find
// the file that was copied: another run may have put its own new file in
// place since this one was read, and that file is copied instead, so that
// what both runs wrote survives. The BBS may be writing a line: the commit
// waits for a look that finds nobody writing and a copy after it that
// finds nothing new, so that the new file does not end in the middle of a
// line whose end would come after whatever the BBS appends to it next. A
// BBS that never stops appending is taken in after the rename. A source
// that is still being replaced after most_looks looks in all is not
// replaced: the new file would stand over one that was not copied.
Outcome TempFile::take_in_appended(const CopyLines& copy, bool adds_lines) {
  for (int look = 1;; ++look) {
    // Asked before the copy, so that the copy takes all written till then;
    // and only where the copy so far ends in the middle of a line: whole
    // lines that writers add from here on are taken in after the rename.
    bool quiet = !ends_unfinished_ || platform::writers_of(source_) != platform::Writers::some;
    bool was_unfinished = ends_unfinished_;
    Copied appended = copy(source_, file_, nullptr);
    added_ += appended.added;
    if (!appended.outcome) return appended.outcome;
    bool took = appended.lines > 0;
    if (took) {
      ends_unfinished_ = appended.ends_unfinished;
      // A line taken in part before went on: a copy that adds lines (a
      // list's) may have added some below the part.
      if (was_unfinished && adds_lines) {
        if (Outcome again = copy_again(copy, &source_); !again) return again;
      }
      if (Result<> flushed = platform::flush_to_disk(file_); !flushed)
        return {Stage::not_written, flushed.error};
    }
    if (!platform::still_named(source_)) {
      if (look >= most_looks) return {Stage::not_replaced, 0};
      if (Outcome again = copy_anew(copy); !again) return again;
      continue;
    }
    if ((quiet && !took) || look >= (took ? most_copies : most_looks)) return {};
    if (!took) std::this_thread::sleep_for(between_looks);
  }
}

// The source copied once more from its start, as it is now, into the
// emptied temporary; replaced as CopyLines takes it.
Outcome TempFile::copy_again(const CopyLines& copy, File* replaced) {
  if (Result<> moved = platform::move_to(source_, 0); !moved)
    return {Stage::source_unreadable, moved.error};
  if (Result<> emptied = platform::empty_file(file_); !emptied)
    return {Stage::not_written, emptied.error};
  return copy_and_flush(copy, true, replaced);
}

// What end_temporary_writing returns stays, to write what the BBS appends
// to the old file after the rename: on Linux the temporary's own open file,
// still locked and flushed a moment before; on Windows the closed file, to
// be opened again. The source was only read.
Outcome TempFile::commit(const std::string* backup_name) {
  if (final_mode_ >= 0) {
    if (Result<> given = platform::give_final_rights(file_, final_mode_); !given)
      return {Stage::rights_not_kept, given.error};
  }
  Result<File> lock = platform::end_temporary_writing(file_);
  if (!lock) return {Stage::not_written, lock.error};
  settled_ = true;
  Outcome replaced;
  if (backup_name != nullptr) {
    replaced = keep_backup_and_replace(*names_, file_, source_, *backup_name, *run_);
  } else {
    replaced = replace_log();
  }
  release_source_lock();
  if (replaced) placed_ = std::move(lock.value);
  return replaced;
}

// The old log keeps a second name of twk's own through its rename, so that
// a BBS that still writes to it writes where a later run finds it
// (replace/late_lines.h).
Outcome TempFile::replace_log() {
  const std::string second = platform::path_beside(source_, second_name_of(source_));
  bool kept = bool(names_->link(source_.host_path(), second));
  if (Result<> over = platform::replace_file(*names_, file_, source_, kept ? second : ""); !over) {
    if (kept) (void)names_->remove(second);
    return {Stage::not_replaced, over.error};
  }
  if (kept) second_name_ = second;
  return {};
}

// A writer still has the old file open after the rename: a list's record
// says so at once, so that whatever stops the run, the next one looks in
// the backup for what it writes.
void TempFile::note_late_writer(const std::string* backup_name) {
  if (backup_name == nullptr || late_recorded_) return;
  late_recorded_ = leave_late_lines(
      *names_, source_, new_base(*backup_name, platform::name_on_disk(source_), ""), *run_);
}

// Once this run is done with the old file: where nobody writes to it any
// more, its record goes, or the old log's second name; else they stay for
// the next run.
void TempFile::settle_late_lines() {
  if (writers_remain_) return;
  if (late_recorded_) forget_late_lines(*names_, source_);
  if (!second_name_.empty()) (void)names_->remove(second_name_);
}

// Nothing can reach the old file by its name any more; whoever opened it
// just before may still be writing. What they wrote is copied once they are
// done, whole lines, where the host says when that is, or at once where it
// cannot. It goes at the end of the new file, after what the BBS appended
// to it by its name meanwhile (twk writes its temporaries at their end,
// wherever that is), and never in the middle of a line the BBS writes
// there: the BBS opens the file for each line and closes it again, so
// while nobody else has it open, nobody is in the middle of one; where the
// host cannot keep others out, it waits for the file to end a line.
Outcome TempFile::take_in_after_rename(const CopyLines& copy, const std::string* backup_name) {
  if (source_.handle() < 0) return {};  // a host that closed it to replace it
  Writers writers = platform::Writers::none;
  for (int look = 1; look < most_looks &&
                     (writers = platform::writers_from_now_of(source_)) == platform::Writers::some;
       ++look) {
    note_late_writer(backup_name);
    std::this_thread::sleep_for(between_looks);
  }
  // Where the host cannot tell, whoever opened the old file just before the
  // rename is given a moment to write its line.
  if (writers == platform::Writers::unknown) std::this_thread::sleep_for(between_looks);
  writers_remain_ = writers == platform::Writers::some;
  if (!platform::has_unread(source_)) return {};
  if (Result<> opened = platform::open_to_append(placed_, source_.host_path()); !opened)
    return {Stage::not_on_disk, opened.error};
  bool alone = false;
  for (int look = 1; look < most_looks && !(alone = platform::keep_others_out(placed_)); ++look)
    std::this_thread::sleep_for(between_looks);
  for (int look = 1; !alone && look < most_looks && !platform::ends_a_line(placed_); ++look)
    std::this_thread::sleep_for(between_looks);
  Copied appended = copy(source_, placed_, nullptr);
  if (alone) platform::let_others_in(placed_);
  added_ += appended.added;
  if (!appended.outcome) return {Stage::not_on_disk, appended.outcome.error};
  if (Result<> flushed = platform::flush_to_disk(placed_); !flushed)
    return {Stage::not_on_disk, flushed.error};
  return {};
}

// The other name still finds the old file, or it is not this run's to
// change. The new file gets a temporary name beside it, locked as this
// run's (the lock goes with the file), and takes its place as the first
// name's did, the old file staying there under the backup name.
Outcome TempFile::give_other_name(OtherName& other) {
  Result<File> old = platform::reopen_for_reading(other.host_path);
  if (!old) return {Stage::source_unreadable, old.error};
  if (platform::file_identity(old.value) != platform::file_identity(source_))
    return {Stage::not_replaced, 0};
  std::string temp_path = new_file_path(other.temp_name, old.value);
  if (is_run_file_there(*names_, *run_, temp_path)) return {Stage::not_replaced, EEXIST};
  if (Result<> stale = platform::remove_stale(*names_, temp_path); !stale)
    return {Stage::not_replaced, stale.error};
  if (Result<> linked = names_->link(source_.host_path(), temp_path); !linked)
    return {Stage::not_replaced, linked.error};
  File temp(-1, temp_path, platform::file_identity(placed_));
  if (!platform::still_named(temp)) {
    (void)names_->remove(temp_path);  // another run's new list took the first name meanwhile
    return {Stage::not_replaced, 0};
  }
  Outcome replaced = keep_backup_and_replace(*names_, temp, old.value, other.backup_name, *run_);
  if (!replaced) return replaced;
  if (Result<> flushed = platform::flush_directory_of(*names_, old.value); !flushed)
    return {Stage::not_on_disk, flushed.error};
  return {};
}

Outcome TempFile::place(const CopyLines& copy, const std::string* backup_name,
                        std::vector<OtherName>* others, std::chrono::milliseconds wait) {
  if (Outcome locked = lock_source(wait); !locked) return locked;
  if (aside_) {
    if (Outcome resumed = reopen_aside(copy); !resumed) return resumed;
  }
  if (Outcome taken = take_in_appended(copy, backup_name != nullptr); !taken) return taken;
  if (Outcome committed = commit(backup_name); !committed) return committed;
  Outcome replaced = take_in_after_rename(copy, backup_name);
  settle_late_lines();
  if (others != nullptr)
    for (OtherName& other : *others) other.outcome = give_other_name(other);
  return replaced;
}

// Either way, the files it kept open are done with: the new one was written
// through and flushed, the source only read.
Outcome TempFile::put_in_place(const CopyLines& copy, const std::string* backup_name,
                               std::vector<OtherName>* others, std::chrono::milliseconds wait) {
  Outcome replaced = place(copy, backup_name, others, wait);
  (void)placed_.close();
  (void)source_.close();
  return replaced;
}

Outcome TempFile::put_in_place(const CopyLines& copy) {
  return put_in_place(copy, nullptr, nullptr, std::chrono::milliseconds(0));
}

Outcome TempFile::put_in_place(const CopyLines& copy, const std::string& backup_name,
                               std::vector<OtherName>& others, std::chrono::milliseconds wait) {
  return put_in_place(copy, &backup_name, &others, wait);
}

Outcome TempFile::rewrite(const CopyLines& copy) { return copy_again(copy, nullptr); }

void TempFile::release_source_lock() {
  if (source_lock_.handle() >= 0) platform::remove_lock(*names_, source_lock_);
}

void TempFile::roll_back() {
  if (!settled_ && names_ != nullptr) {
    (void)file_.close();  // some hosts cannot remove a file that is open
    platform::remove_temporary(*names_, file_.host_path());
  }
  settled_ = true;
  if (names_ != nullptr) release_source_lock();
  (void)placed_.close();
  (void)source_.close();  // only read: what its close says changes nothing
}

Outcome TempFile::flush_directory() const {
  if (Result<> flushed = platform::flush_directory_of(*names_, source_); !flushed)
    return {Stage::not_on_disk, flushed.error};
  return {};
}

}  // namespace replace
