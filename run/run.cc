#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "annotate/annotate.h"
#include "base/ascii.h"
#include "base/exit_status.h"
#include "base/run_end.h"
#include "pending/pending_list.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/reason.h"
#include "platform/small_file.h"
#include "platform/temp_file.h"
#include "platform/text_file.h"
#include "run/command_line.h"
#include "run/journal.h"
#include "run/settings.h"
#include "run/verbose.h"
#include "uploadlog/upload_log.h"

namespace {

[[noreturn]] void log_unreadable(const std::string& log_path, int error) {
  fatal_error("Locked or missing file.", exit_status::log_unreadable,
              "Error opening: " + log_path + "\n", {{log_path, error}});
}

[[noreturn]] void log_not_saved(const std::string& log_path, int error) {
  fatal_error("Error saving updated upload log.", exit_status::log_not_saved, "",
              {{log_path, error, "could not be replaced"}});
}

[[noreturn]] void temporary_log_failed(const std::string& name, Refused why) {
  fatal_error("Locked file or invalid path", exit_status::log_temp_failed,
              "Could not create: " + name, {std::move(why)});
}

// Opens the log, once it is known that it could be replaced and that its
// temporary would not be the log itself: a log named *.TMP would be
// emptied by its own copy.
platform::File open_upload_log(platform::HostNames& names, const std::string& log_path) {
  platform::Result<platform::File> log = platform::open_for_reading(names, log_path);
  if (!log) log_unreadable(log_path, log.error);
  // An append-only or immutable log, or one in such a directory, could
  // never be replaced: better said now than after the lists were.
  if (platform::Result<> replaceable = platform::can_replace(log.value); !replaceable)
    log_not_saved(log_path, replaceable.error);
  std::string name = temporary_log_name(log_path);
  if (equal_ignoring_case(name, log_path) || platform::is_same_file(names, name, log.value))
    temporary_log_failed(name, {log_path, 0, "its temporary copy would be the log itself"});
  return std::move(log.value);
}

// What the log pass came to.
struct MarkedLog {
  LogPass pass;
  platform::Copied copied;  // where reading the log or writing its copy failed
};

// The log pass, from log to its marked copy, which is handed to the host.
MarkedLog copy_upload_log(platform::HostNames& names, platform::File& log, platform::File& marked,
                          PendingList& pending, std::uint64_t in_flight_end) {
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  MarkedLog copy;
  // A malformed new line ends the run here, with its reason lines.
  copy.pass = read_upload_log(names, reader, writer, pending, in_flight_end);
  platform::end_copy(reader, writer, copy.copied);
  return copy;
}

// For each new line of the log, whether its upload is done: every one but
// those held. Where none was held, every one is, without a look at each.
std::vector<bool> done_uploads(const LogPass& pass, bool any_held) {
  if (!any_held) return std::vector<bool>(pass.filed.size(), true);
  std::vector<bool> done;
  done.reserve(pass.filed.size());
  for (const FileEntry* upload : pass.filed) done.push_back(!upload->held);
  return done;
}

// Whether any list is to be put in place, rather than left as it is.
bool any_to_replace(const std::deque<PreparedList>& lists) {
  for (const PreparedList& prepared : lists)
    if (!prepared.unchanged) return true;
  return false;
}

// A copy of the log, or its replacement, that failed ends the run; a log
// that could not be replaced keeps its complete copy beside it.
void end_if_failed(const platform::Replaced& replaced, const std::string& copy_name,
                   const std::string& log_path) {
  switch (replaced.stage) {
    case platform::Stage::done:
      return;
    case platform::Stage::not_created:
      temporary_log_failed(copy_name, {copy_name, replaced.error});
    case platform::Stage::rights_not_kept:
      write_error(copy_name, replaced.error);
    case platform::Stage::source_unreadable:
      log_unreadable(log_path, replaced.error);
    case platform::Stage::not_written:
      write_error(copy_name, replaced.error);
    case platform::Stage::temporary_lost:
      temporary_log_failed(copy_name, {copy_name, replaced.error, "another program replaced it"});
    case platform::Stage::no_backup:
    case platform::Stage::not_replaced:
      log_not_saved(log_path, replaced.error);
    case platform::Stage::not_on_disk:
      write_error(log_path, replaced.error);
  }
}

// What the log's copy takes in last: what the BBS appended meanwhile,
// unmarked, for the next run; or, where another twk put its own marked
// copy in the place of the log this run read, that copy, with this run's
// done lines marked in it too.
platform::CopyLines copy_appended(const std::vector<bool>& done) {
  return [&done](platform::File& log, platform::File& marked, platform::File* replaced) {
    if (replaced == nullptr) return platform::copy_text(log, marked);
    platform::TextReader read_before(*replaced);
    platform::TextReader reader(log);
    platform::TextWriter writer(marked);
    mark_done_lines(reader, writer, read_before, done);
    platform::Copied copied;
    platform::end_copy(reader, writer, copied);
    if (read_before.error != 0)
      copied.outcome = {platform::Stage::source_unreadable, read_before.error};
    return copied;
  };
}

// The log copied anew, with only the new lines marked whose uploads are done.
platform::Copied copy_marking(platform::File& log, platform::File& marked,
                              const std::vector<bool>& done) {
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  mark_done(reader, writer, done);
  platform::Copied copied;
  platform::end_copy(reader, writer, copied);
  return copied;
}

// Puts the marked copy in place of the log in one step, with what the BBS
// appended meanwhile taken in.
void save_upload_log(platform::TempFile& temp, const std::string& log_path,
                     const std::vector<bool>& done) {
  end_if_failed(temp.put_in_place(copy_appended(done)), temp.name(), log_path);
  end_if_failed(temp.flush_directory(), temp.name(), log_path);
}

std::string count_line(int count, const char* text) {
  char number[16];
  std::snprintf(number, sizeof number, "%4d", count);
  return number + std::string(text);
}

std::string summary(int new_entries, int updates, int non_fatal_errors) {
  return count_line(new_entries, " new log entries found.\n") +
         count_line(updates, " updates completed.\n") +
         (non_fatal_errors != 0 ? "TWK(1) - Non-fatal error\n" : "\nTWK(0) - Successful!\n");
}

// A tag for the names of the temporaries that this run alone makes: of the
// log's whole host path, so that runs on the logs of several nodes never
// share one, and runs on one log, which never overlap, always do.
std::string tag_of(const std::string& log_host_path) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : log_host_path) hash = (hash ^ c) * 16777619u;
  char tag[8];
  std::snprintf(tag, sizeof tag, "%06X", static_cast<unsigned>(hash & 0xFFFFFF));
  return tag;
}

// Everything is written and on disk before the first file is replaced, so
// that a failure up to there changes nothing. Then the lists are replaced
// and the log last, with the signals that would end the run held, so that
// nothing but a kill or a power cut leaves lists replaced and the log not
// marked; the next run then finds their annotations in place and does not
// write them again.
int annotate_and_mark(platform::HostNames& names, const Settings& settings, platform::File log) {
  const std::string log_path = log.host_path();
  const std::string run_tag = tag_of(log_path);
  platform::TempFile temp;
  std::string name = temporary_log_name(settings.log_path);
  end_if_failed(temp.create(names, name, std::move(log)), name, settings.log_path);
  // The log is this run's from here on: its temporary's lock keeps every
  // other twk on it away until its marked copy is in place.
  const std::string journal = journal_name(settings.log_path);
  const std::string log_identity = temp.source_identity();
  const std::uint64_t in_flight = in_flight_end(names, journal, log_identity);
  PendingList pending;
  MarkedLog marked;
  platform::Replaced written = temp.write(
      [&](platform::File& source, platform::File& copy, platform::File*) {
        marked = copy_upload_log(names, source, copy, pending, in_flight);
        return marked.copied;
      });
  end_if_failed(written, temp.name(), settings.log_path);
  int new_entries = marked.pass.new_entries;
  std::deque<PreparedList> lists;
  if (new_entries > 0) {
    try {
      lists = prepare_file_lists(names, pending, settings.style, run_tag, settings.verbose,
                                 in_flight > 0);
    } catch (RunEnd& end) {
      point_at_first_uploads(end, marked.pass, log_path);
      throw;
    }
  }
  Annotated annotated;
  {
    HeldSignals held;
    if (any_to_replace(lists) && !write_journal(names, journal, log_identity, marked.pass.read))
      write_error(journal);
    annotated = replace_file_lists(names, lists, settings.style);
    for (const std::string& error : annotated.rename_errors) say(error + "\n");
    tell(platform::reason_lines(names, annotated.rename_refused));
    for (const std::string& file : annotated.in_the_way) say(file + "\n");
    if (annotated.stopped) throw *annotated.stopped;
    // A list that is not in place keeps its uploads unmarked in the log, so
    // that running twk again, once the cause is mended, finishes them, and so
    // does an upload that the BBS has yet to list; the other uploads are done.
    std::vector<bool> done = done_uploads(marked.pass, annotated.any_held);
    if (annotated.any_held) {
      end_if_failed(
          temp.rewrite([&done](platform::File& source, platform::File& copy, platform::File*) {
            return copy_marking(source, copy, done);
          }),
          temp.name(), settings.log_path);
    }
    // A log in which no line is to be marked keeps its bytes and identity.
    if (std::find(done.begin(), done.end(), true) != done.end())
      save_upload_log(temp, settings.log_path, done);
    else
      temp.roll_back();
    // Once the log says what is done, nothing is in flight. A journal that
    // could not be removed names a log that is no longer there.
    (void)platform::remove_small_file(names, journal);
  }
  // The count is the exit status; stopping at 255 keeps a run with errors
  // from ever reporting success to the batch job.
  int non_fatal_errors = static_cast<int>(
      std::min<std::size_t>(annotated.rename_errors.size(), exit_status::most_non_fatal));
  say(summary(new_entries, annotated.updates, non_fatal_errors));
  if (settings.verbose) say(verbose_report(lists));
  return non_fatal_errors;
}

// Says what a run would change, and changes nothing: it reads the log and
// every list as a run does, under the same shared locks, and writes the new
// contents nowhere. It ends as that run would if nothing failed.
int preview(platform::HostNames& names, const Settings& settings, platform::File log) {
  // A log beside which no temporary could be made fails the run first.
  std::string name = temporary_log_name(settings.log_path);
  if (platform::Result<> beside = platform::can_create_beside(log.host_path()); !beside)
    temporary_log_failed(name, {name, beside.error});
  platform::Result<platform::File> nowhere = platform::open_null_device();
  if (!nowhere) write_error(platform::null_device, nowhere.error);
  PendingList pending;
  std::uint64_t in_flight = in_flight_end(names, journal_name(settings.log_path),
                                          platform::file_identity(log));
  MarkedLog marked = copy_upload_log(names, log, nowhere.value, pending, in_flight);
  end_if_failed(marked.copied.outcome, platform::null_device, settings.log_path);
  int new_entries = marked.pass.new_entries;
  int updates = 0;
  std::vector<ListPreview> previews;
  try {
    if (new_entries > 0) previews = preview_file_lists(names, pending, settings.style);
  } catch (RunEnd& end) {
    point_at_first_uploads(end, marked.pass, log.host_path());
    throw;
  }
  for (const ListPreview& list : previews) {
    if (!list.added.empty()) say(list.list_name + "\n" + list.added + "\n");
    updates += list.updates;
  }
  say(summary(new_entries, updates, 0));
  return exit_status::success;
}

}  // namespace

std::string temporary_log_name(const std::string& log_path) {
  std::size_t component = log_path.find_last_of("\\/:");
  component = component == std::string::npos ? 0 : component + 1;
  std::size_t dot = log_path.rfind('.');
  if (dot != std::string::npos && dot > component) return log_path.substr(0, dot) + ".TMP";
  return log_path + ".TMP";
}

// The banner first, whatever follows; then the switches, the log, and
// either the preview or the run itself.
// A quiet run holds everything it says from the banner on, and drops it
// when it succeeds.
int run_twk(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (asks_quiet(arguments)) hold_console();
  say("Tarnwick v2.13\n\n");
  Settings settings;
  platform::HostNames names;
  int status;
  try {
    parse_command_line(settings, arguments);
    names = platform::HostNames(settings.drives);
    platform::File log = open_upload_log(names, settings.log_path);
    status = settings.preview ? preview(names, settings, std::move(log))
                              : annotate_and_mark(names, settings, std::move(log));
  } catch (RunEnd& end) {
    end.reasons = platform::reason_lines(names, end.refused);
    throw;
  }
  if (settings.quiet && status == exit_status::success) drop_console();
  return status;
}
