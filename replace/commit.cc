#include "replace/commit.h"

#include <cassert>
#include <utility>

#include "platform/file_io.h"
#include "platform/host_steps.h"
#include "replace/small_file.h"

namespace replace {

Commit::Commit(platform::HostNames& names, std::string journal_path, std::chrono::milliseconds wait)
    : names_(names), journal_path_(std::move(journal_path)), wait_(wait) {}

// A step may follow any before it, not one after it: the lists come only
// after the journal where there is one, the log only after every list.
void Commit::advance(Step to) {
  assert(step_ <= to);
  step_ = to;
}

platform::Result<> Commit::write_journal(const Journal& journal) {
  advance(Step::journaled);
  if (platform::Result<> written = replace::write_journal(names_, journal_path_, journal); !written)
    return written;
  platform::Result<platform::File> opened = platform::open_for_appending(journal_path_);
  if (!opened) return platform::HostError{opened.error};
  journal_ = std::move(opened.value);
  return {};
}

// What the journal's last lines say is not flushed: the rename it tells of
// is not yet either, and a list whose line was lost still has its identity
// to go by. A line that could not be written is no error for that reason.
Outcome Commit::place_list(TempFile& temp, const CopyLines& copy, const std::string& backup_name,
                           std::vector<OtherName>& others, std::size_t journal_entry) {
  assert(step_ == Step::journaled || step_ == Step::lists_placed);
  advance(Step::lists_placed);
  Outcome placed = temp.put_in_place(copy, backup_name, others, wait_);
  if (placed) placed_.push_back(&temp);
  if (placed && journal_entry != std::string::npos && journal_.handle() >= 0) {
    std::string line = placed_line(journal_entry);
    (void)platform::write_all(journal_, line.data(), line.size());
  }
  return placed;
}

std::vector<Outcome> Commit::flush_lists(std::size_t may_open) {
  advance(Step::lists_flushed);
  return flush_directories(placed_, may_open);
}

// Once the log says what is done, nothing is in flight. A journal that
// could not be removed names a log that is no longer there.
void Commit::remove_stale_journal(const std::string& log_identity) {
  advance(Step::done);
  (void)journal_.close();
  replace::remove_stale_journal(names_, journal_path_, log_identity);
}

Outcome Commit::place_log(TempFile& log, const CopyLines& copy, const CopyLines* rewrite) {
  assert(step_ == Step::lists_flushed || placed_.empty());
  if (rewrite != nullptr) {
    if (Outcome rewritten = log.rewrite(*rewrite); !rewritten) return rewritten;
  }
  if (Outcome placed = log.put_in_place(copy); !placed) return placed;
  if (Outcome flushed = log.flush_directory(); !flushed) return flushed;
  remove_stale_journal(log.temporary_identity());
  return {};
}

// A journal that names the log still standing says nothing true of any
// list where this commit put none in place, but for what journal_needed
// keeps.
void Commit::keep_log(TempFile& log, bool journal_needed) {
  assert(step_ == Step::lists_flushed || placed_.empty());
  // Gone while the log's temporary still keeps other runs on the log away.
  if (placed_.empty() && !journal_needed) remove_journal();
  std::string standing = log.source_identity();
  log.roll_back();
  if (step_ != Step::done) remove_stale_journal(standing);
}

void Commit::remove_journal() {
  advance(Step::done);
  (void)journal_.close();
  (void)remove_small_file(names_, journal_path_);
}

}  // namespace replace
