#include "replace/commit.h"

#include <cassert>
#include <utility>

#include "platform/file_io.h"
#include "platform/host_steps.h"
#include "replace/small_file.h"

namespace replace {

Commit::Commit(platform::HostNames& names, std::vector<std::string> journal_paths,
               std::chrono::milliseconds wait)
    : names_(names), wait_(wait) {
  for (std::string& path : journal_paths) journals_.emplace_back().path = std::move(path);
}

// A step may follow any before it, not one after it: the lists come only
// after the journals where there are any, the logs only after every list.
void Commit::advance(Step to) {
  assert(step_ <= to);
  step_ = to;
}

platform::Result<> Commit::write_journal(std::size_t log, const Journal& journal) {
  advance(Step::journaled);
  LogJournal& written = journals_.at(log);
  ++journaled_;
  if (platform::Result<> put = replace::write_journal(names_, written.path, journal); !put)
    return put;
  platform::Result<platform::File> opened = platform::open_for_appending(written.path);
  if (!opened) return platform::HostError{opened.error};
  written.file = std::move(opened.value);
  return {};
}

// What the journals' last lines say is not flushed: the rename they tell
// of is not yet either, and a list whose line was lost still has its
// identity to go by. A line that could not be written is no error for that
// reason. A list that no journal names uploads in may stand for any log's.
Outcome Commit::place_list(TempFile& temp, const CopyLines& copy, const std::string& backup_name,
                           std::vector<OtherName>& others,
                           const std::vector<JournalPlace>& journal_places) {
  assert(step_ == Step::journaled || step_ == Step::lists_placed);
  assert(journaled_ == journals_.size());
  advance(Step::lists_placed);
  Outcome placed = temp.put_in_place(copy, backup_name, others, wait_);
  if (!placed) return placed;
  placed_.push_back(&temp);
  if (journal_places.empty())
    for (LogJournal& journal : journals_) journal.names_placed = true;
  for (const JournalPlace& place : journal_places) {
    LogJournal& journal = journals_.at(place.journal);
    journal.names_placed = true;
    if (journal.file.handle() < 0) continue;
    std::string line = placed_line(place.entry);
    (void)platform::write_all(journal.file, line.data(), line.size());
  }
  return placed;
}

std::vector<Outcome> Commit::flush_lists(std::size_t may_open) {
  advance(Step::lists_flushed);
  return flush_directories(placed_, may_open);
}

// Once the log says what is done, nothing of it is in flight. A journal
// that could not be removed names a log that is no longer there.
void Commit::remove_stale_journal(LogJournal& journal, const std::string& log_identity) {
  journal.done = true;
  (void)journal.file.close();
  replace::remove_stale_journal(names_, journal.path, log_identity);
}

Outcome Commit::place_log(std::size_t log, TempFile& temp, const CopyLines& copy,
                          const CopyLines* rewrite) {
  assert(step_ >= Step::lists_flushed || placed_.empty());
  advance(Step::logs);
  if (rewrite != nullptr) {
    if (Outcome rewritten = temp.rewrite(*rewrite); !rewritten) return rewritten;
  }
  if (Outcome placed = temp.put_in_place(copy); !placed) return placed;
  if (Outcome flushed = temp.flush_directory(); !flushed) return flushed;
  remove_stale_journal(journals_.at(log), temp.temporary_identity());
  return {};
}

// A journal that names the log still standing says nothing true of any
// list where this commit put none in place that it names uploads in, but
// for what journal_needed keeps.
void Commit::keep_log(std::size_t log, TempFile& temp, bool journal_needed) {
  assert(step_ >= Step::lists_flushed || placed_.empty());
  advance(Step::logs);
  LogJournal& journal = journals_.at(log);
  // Gone while the log's temporary still keeps other runs on the log away.
  if (!journal.names_placed && !journal_needed) remove_journal(journal);
  std::string standing = temp.source_identity();
  temp.roll_back();
  if (!journal.done) remove_stale_journal(journal, standing);
}

void Commit::remove_journal(LogJournal& journal) {
  journal.done = true;
  (void)journal.file.close();
  (void)remove_small_file(names_, journal.path);
}

}  // namespace replace
