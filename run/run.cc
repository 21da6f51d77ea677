#include "run/run.h"

#include <cstdio>
#include <vector>

#include "annotate/annotate.h"
#include "pending/pending_list.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/temp_file.h"
#include "platform/text_file.h"
#include "run/command_line.h"
#include "run/fatal.h"
#include "run/settings.h"
#include "uploadlog/text_scan.h"
#include "uploadlog/upload_log.h"

namespace {

[[noreturn]] void log_unreadable(const std::string& log_path) {
  say("Error opening: " + log_path + "\n");
  fatal_error("Locked or missing file.", 3);
}

// Creates the temporary log, which must never be the log itself: a log
// named *.TMP would otherwise be emptied by its own copy.
void create_temporary_log(platform::TempFile& temp, const std::string& log_path,
                          const platform::File& log) {
  std::string name = temporary_log_name(log_path);
  bool is_log = equal_ignoring_case(name, log_path) ||
                platform::is_same_file(name, log);
  if (is_log || !platform::create_temp(temp, name, log)) {
    say("Could not create: " + name);
    fatal_error("Locked file or invalid path", 5);
  }
}

// The log pass, with the marked copy handed to the host before any file
// list is touched: a full disk stops the run while nothing has changed.
int copy_upload_log(platform::File& log, platform::TempFile& temp,
                    const std::string& log_path, PendingList& pending) {
  platform::TextReader reader(log);
  platform::TextWriter writer(temp.file);
  int new_entries = read_upload_log(reader, writer, pending);
  if (reader.failed) log_unreadable(log_path);
  if (!platform::flush_text(writer)) write_error(temp.name);
  return new_entries;
}

// Takes in what the BBS appended to the log since it was read; returns
// whether there was anything.
bool catch_up(platform::File& log, platform::TempFile& temp,
              const std::string& log_path) {
  platform::TextReader reader(log);
  platform::TextWriter writer(temp.file);
  bool copied = copy_appended_lines(reader, writer);
  if (reader.failed) log_unreadable(log_path);
  if (!platform::flush_text(writer)) write_error(temp.name);
  return copied;
}

// Puts the marked copy in place of the log in one step. The BBS appends
// without locking, so after the copy reached the disk what it wrote
// meanwhile is taken in until a look finds nothing new, and the rename
// follows right after that look.
void save_upload_log(platform::File& log, platform::TempFile& temp,
                     const std::string& log_path) {
  do {
    if (!platform::flush_to_disk(temp.file)) write_error(temp.name);
  } while (catch_up(log, temp, log_path));
  if (!platform::close_file(temp.file)) write_error(temp.name);
  if (!platform::replace_file(temp.file, log)) {
    temp.done = true;  // the complete marked copy stays for the sysop
    fatal_error("Error saving updated upload log.", 2);
  }
  temp.done = true;
  if (!platform::flush_directory_of(log)) write_error(log_path);
}

std::string count_line(int count, const char* text) {
  char number[16];
  std::snprintf(number, sizeof number, "%4d", count);
  return number + std::string(text);
}

void print_summary(int new_entries, int updates) {
  say(count_line(new_entries, " new log entries found.\n"));
  say(count_line(updates, " updates completed.\n"));
  if (non_fatal_errors() != 0)
    say("TWK(1) - Non-fatal error\n");
  else
    say("\nTWK(0) - Successful!\n");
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

int run_twk(int argc, char** argv) {
  say("Tarnwick v2.13\n\n");
  Settings settings;
  parse_command_line(settings, std::vector<std::string>(argv + 1, argv + argc));
  raise_open_file_limit();
  platform::File log;
  if (!platform::open_for_reading(log, settings.log_path))
    log_unreadable(settings.log_path);
  platform::TempFile temp;
  create_temporary_log(temp, settings.log_path, log);
  PendingList pending;
  int new_entries = copy_upload_log(log, temp, settings.log_path, pending);
  int updates = new_entries > 0 ? annotate_file_lists(pending, settings) : 0;
  save_upload_log(log, temp, settings.log_path);
  print_summary(new_entries, updates);
  return non_fatal_errors();
}
