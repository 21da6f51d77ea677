#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "annotate/annotate.h"
#include "annotate/copy.h"
#include "base/ascii.h"
#include "base/exit_status.h"
#include "base/run_end.h"
#include "pending/pending_list.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/temp_file.h"
#include "platform/text_file.h"
#include "run/command_line.h"
#include "run/settings.h"
#include "uploadlog/upload_log.h"

namespace {

[[noreturn]] void log_unreadable(const std::string& log_path) {
  fatal_error("Locked or missing file.", exit_status::log_unreadable,
              "Error opening: " + log_path + "\n");
}

// Creates the temporary log beside the log, which it takes over. It must
// never be the log itself: a log named *.TMP would be emptied by its copy.
void create_temporary_log(platform::FileSystem& fs, platform::TempFile& temp,
                          const std::string& log_path, platform::File log) {
  std::string name = temporary_log_name(log_path);
  bool is_log = equal_ignoring_case(name, log_path) ||
                platform::is_same_file(fs, name, log);
  if (is_log || !temp.create(fs, name, std::move(log)))
    fatal_error("Locked file or invalid path", exit_status::log_temp_failed,
                "Could not create: " + name);
}

// A copy of the log that failed ends the run before the log is replaced.
void end_if_failed(const Copied& copied, const platform::TempFile& temp,
                   const std::string& log_path) {
  if (!copied.read) log_unreadable(log_path);
  if (!copied.written) write_error(temp.name());
}

// The log pass. The marked copy is on disk before any file list is
// touched: a full disk stops the run while nothing has changed.
int copy_upload_log(platform::FileSystem& fs, platform::TempFile& temp,
                    const std::string& log_path, PendingList& pending) {
  platform::TextReader reader(temp.source());
  platform::TextWriter writer(temp.file());
  Copied copied;
  int new_entries = read_upload_log(fs, reader, writer, pending);
  copied.read = platform::Result{reader.error};
  copied.written = platform::flush_text(writer);
  if (copied.written) copied.written = temp.flush();
  end_if_failed(copied, temp, log_path);
  return new_entries;
}

[[noreturn]] void log_not_saved() {
  fatal_error("Error saving updated upload log.", exit_status::log_not_saved);
}

// Puts the marked copy in place of the log in one step, with what the BBS
// appended meanwhile taken in, unmarked, for the next run.
void save_upload_log(platform::TempFile& temp, const std::string& log_path) {
  const std::vector<DirectoryEntry*> no_uploads;  // the log names none
  end_if_failed(take_in_appended(temp, no_uploads, AnnotationStyle()), temp, log_path);
  switch (temp.commit_over().stage) {
    case platform::Commit::done:
      break;
    case platform::Commit::not_closed:
      write_error(temp.name());
    case platform::Commit::no_backup:
    case platform::Commit::not_replaced:  // the complete copy stays beside it
      log_not_saved();
  }
  if (!temp.flush_directory()) write_error(log_path);
}

std::string count_line(int count, const char* text) {
  char number[16];
  std::snprintf(number, sizeof number, "%4d", count);
  return number + std::string(text);
}

std::string summary(int new_entries, int updates, int non_fatal_errors) {
  return count_line(new_entries, " new log entries found.\n") +
         count_line(updates, " updates completed.\n") +
         (non_fatal_errors != 0 ? "TWK(1) - Non-fatal error\n"
                                : "\nTWK(0) - Successful!\n");
}

}  // namespace

std::string temporary_log_name(const std::string& log_path) {
  std::size_t component = log_path.find_last_of("\\/:");
  component = component == std::string::npos ? 0 : component + 1;
  std::size_t dot = log_path.rfind('.');
  if (dot != std::string::npos && dot > component)
    return log_path.substr(0, dot) + ".TMP";
  return log_path + ".TMP";
}

// Everything is written and on disk before the first file is replaced, so
// that a failure up to there changes nothing. Then the lists are replaced
// and the log last, with the signals that would end the run held, so that
// nothing but a kill or a power cut leaves lists replaced and the log not
// marked; the next run then finds their annotations in place and does not
// write them again.
int run_twk(int argc, char** argv) {
  say("Tarnwick v2.13\n\n");
  Settings settings;
  parse_command_line(settings, std::vector<std::string>(argv + 1, argv + argc));
  raise_open_file_limit();
  platform::FileSystem fs;
  platform::File log;
  if (!platform::open_for_reading(fs, log, settings.log_path))
    log_unreadable(settings.log_path);
  // An append-only or immutable log, or one in such a directory, could
  // never be replaced: better said now than after the lists were.
  if (!platform::can_replace(log)) log_not_saved();
  platform::TempFile temp;
  create_temporary_log(fs, temp, settings.log_path, std::move(log));
  PendingList pending;
  int new_entries = copy_upload_log(fs, temp, settings.log_path, pending);
  Annotated annotated;
  std::deque<PreparedList> lists;
  if (new_entries > 0) lists = prepare_file_lists(fs, pending, settings.style);
  {
    HeldSignals held;
    replace_file_lists(lists, settings.style, annotated);
    for (const std::string& error : annotated.rename_errors) say(error + "\n");
    // A list that is not in place keeps its uploads unmarked in the log, so
    // that running twk again, once the cause is mended, finishes it.
    if (annotated.rename_errors.empty()) save_upload_log(temp, settings.log_path);
  }
  // The count is the exit status; stopping at 255 keeps a run with errors
  // from ever reporting success to the batch job.
  int non_fatal_errors = static_cast<int>(
      std::min<std::size_t>(annotated.rename_errors.size(), exit_status::most_non_fatal));
  say(summary(new_entries, annotated.updates, non_fatal_errors));
  return non_fatal_errors;
}
