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

[[noreturn]] void log_not_saved() {
  fatal_error("Error saving updated upload log.", exit_status::log_not_saved);
}

[[noreturn]] void temporary_log_failed(const std::string& name) {
  fatal_error("Locked file or invalid path", exit_status::log_temp_failed,
              "Could not create: " + name);
}

// Opens the log, once it is known that it could be replaced and that its
// temporary would not be the log itself: a log named *.TMP would be
// emptied by its own copy.
platform::File open_upload_log(platform::FileSystem& fs, const std::string& log_path) {
  platform::File log;
  if (!platform::open_for_reading(fs, log, log_path)) log_unreadable(log_path);
  // An append-only or immutable log, or one in such a directory, could
  // never be replaced: better said now than after the lists were.
  if (!platform::can_replace(log)) log_not_saved();
  std::string name = temporary_log_name(log_path);
  if (equal_ignoring_case(name, log_path) || platform::is_same_file(fs, name, log))
    temporary_log_failed(name);
  return log;
}

// A copy of the log that failed ends the run before the log is replaced.
void end_if_failed(const Copied& copied, const std::string& copy_name,
                   const std::string& log_path) {
  if (!copied.read) log_unreadable(log_path);
  if (!copied.written) write_error(copy_name);
}

// The log pass, from log to its marked copy, which is handed to the host.
int copy_upload_log(platform::FileSystem& fs, platform::File& log, platform::File& marked,
                    const std::string& marked_name, const std::string& log_path,
                    PendingList& pending) {
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  Copied copied;
  int new_entries = read_upload_log(fs, reader, writer, pending);
  copied.read = platform::Result{reader.error};
  copied.written = platform::flush_text(writer);
  end_if_failed(copied, marked_name, log_path);
  return new_entries;
}

// Puts the marked copy in place of the log in one step, with what the BBS
// appended meanwhile taken in, unmarked, for the next run.
void save_upload_log(platform::TempFile& temp, const std::string& log_path) {
  const std::vector<DirectoryEntry*> no_uploads;  // the log names none
  end_if_failed(take_in_appended(temp, no_uploads, AnnotationStyle()), temp.name(),
                log_path);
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

// Everything is written and on disk before the first file is replaced, so
// that a failure up to there changes nothing. Then the lists are replaced
// and the log last, with the signals that would end the run held, so that
// nothing but a kill or a power cut leaves lists replaced and the log not
// marked; the next run then finds their annotations in place and does not
// write them again.
int annotate_and_mark(platform::FileSystem& fs, const Settings& settings,
                      platform::File log) {
  platform::TempFile temp;
  std::string name = temporary_log_name(settings.log_path);
  if (!temp.create(fs, name, std::move(log))) temporary_log_failed(name);
  PendingList pending;
  int new_entries = copy_upload_log(fs, temp.source(), temp.file(), temp.name(),
                                    settings.log_path, pending);
  if (!temp.flush()) write_error(temp.name());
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

// Says what a run would change, and changes nothing: it reads the log and
// every list as a run does, under the same shared locks, and writes the new
// contents nowhere. It ends as that run would if nothing failed.
int preview(platform::FileSystem& fs, const Settings& settings, platform::File log) {
  platform::File nowhere;
  if (!platform::open_null_device(nowhere)) write_error(platform::null_device);
  PendingList pending;
  int new_entries = copy_upload_log(fs, log, nowhere, platform::null_device,
                                    settings.log_path, pending);
  int updates = 0;
  if (new_entries > 0) {
    for (const ListPreview& list : preview_file_lists(fs, pending, settings.style)) {
      if (!list.added.empty()) say(list.list_name + "\n" + list.added + "\n");
      updates += list.updates;
    }
  }
  say(summary(new_entries, updates, 0));
  return exit_status::success;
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

// The banner first, whatever follows; then the switches, the log, and
// either the preview or the run itself.
int run_twk(int argc, char** argv) {
  say("Tarnwick v2.13\n\n");
  Settings settings;
  parse_command_line(settings, std::vector<std::string>(argv + 1, argv + argc));
  platform::FileSystem fs;
  fs.drives = settings.drives;
  platform::File log = open_upload_log(fs, settings.log_path);
  if (settings.preview) return preview(fs, settings, std::move(log));
  return annotate_and_mark(fs, settings, std::move(log));
}
