#include "run/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "annotate/annotate.h"
#include "base/ascii.h"
#include "base/exit_status.h"
#include "base/run_end.h"
#include "pending/pending_list.h"
#include "platform/console.h"
#include "platform/error_text.h"
#include "platform/host_steps.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "replace/commit.h"
#include "replace/copy_text.h"
#include "replace/failure.h"
#include "replace/journal.h"
#include "replace/own_names.h"
#include "replace/reason.h"
#include "replace/small_file.h"
#include "replace/temp_file.h"
#include "run/command_line.h"
#include "run/log_names.h"
#include "run/settings.h"
#include "run/verbose.h"
#include "uploadlog/upload_log.h"

namespace {

// The names that what goes wrong with the log says: the log as given, and
// its temporary (or where a preview writes instead).
replace::Subject subject_of(const std::string& log_path) {
  return {log_path, replace::temporary_log_name(log_path)};
}

// A failure of the log at stage ends the run.
[[noreturn]] void log_failed(replace::Stage stage, const std::string& log_path, int error) {
  replace::end_run(stage, replace::Role::log, subject_of(log_path), error);
}

// A log that the run does not replace, since its new file would take the
// right to write it from lost, ends the run before anything changed.
[[noreturn]] void lost_writers(const std::string& log_path, const std::string& host_path,
                               const platform::LostWriters& lost) {
  replace::end_run(replace::Stage::not_replaced, replace::Role::log, subject_of(log_path), 0,
                   replace::lost_writers_why(lost), host_path);
}

// The program's name for the temporary of log, named log_path: beside the
// log as named, with the name the log has on disk, so that every spelling
// of the log, and every link to it, finds the one temporary, whose lock
// keeps the runs on one log from overlapping.
std::string temporary_name_of(const std::string& log_path, const platform::File& log) {
  std::size_t component = log_path.find_last_of("\\/:");
  std::string directory = component == std::string::npos ? "" : log_path.substr(0, component + 1);
  return directory + replace::temporary_log_name(platform::name_on_disk(log));
}

// Opens the log, once it is known that it could be replaced and that its
// temporary would not be the log itself: a log named *.TMP would be
// emptied by its own copy, or removed for a stale one, however it was
// named (a link to it, a name Windows shortens, as "UL.TMP." is "UL.TMP").
platform::File open_upload_log(platform::HostNames& names, const std::string& log_path) {
  platform::Result<platform::File> log = platform::open_for_reading(names, log_path);
  if (!log) log_failed(replace::Stage::source_unreadable, log_path, log.error);
  // An append-only or immutable log, or one in such a directory, could
  // never be replaced: better said now than after the lists were.
  if (platform::Result<> replaceable = platform::can_replace(names, log.value); !replaceable)
    log_failed(replace::Stage::not_replaced, log_path, replaceable.error);
  // Nor is one whose new file would take the right to write it from the
  // BBS: its uploads would no longer be logged.
  if (platform::LostWriters lost = platform::writers_lost(log.value))
    lost_writers(log_path, log.value.host_path(), lost);
  std::string name = replace::temporary_log_name(log_path);
  std::string temp_name = temporary_name_of(log_path, log.value);
  if (equal_ignoring_case(name, log_path) || platform::is_same_file(names, name, log.value) ||
      platform::is_one_entry(replace::new_file_path(temp_name, log.value), log.value.host_path()))
    replace::end_run(replace::Stage::not_created, replace::Role::log, {log_path, temp_name}, 0,
                     "its temporary copy would be the log itself", log_path);
  return std::move(log.value);
}

// What the log pass came to.
struct MarkedLog {
  LogPass pass;
  replace::Copied copied;  // where reading the log or writing its copy failed
};

// The log pass, from log, the log at place among the run's, to its marked
// copy, which is handed to the host.
MarkedLog copy_upload_log(platform::HostNames& names, platform::File& log, platform::File& marked,
                          PendingList& pending, const replace::Journal& journal,
                          std::uint32_t place) {
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  MarkedLog copy;
  // A malformed new line ends the run here, with its reason lines.
  copy.pass = read_upload_log(names, reader, writer, pending, journal, place);
  replace::end_copy(reader, writer, copy.copied);
  return copy;
}

// For each new line of the log, whether its upload is done: every one but
// those left for a later run. Where none was, every one is, without a look
// at each.
std::vector<bool> done_uploads(const LogPass& pass, bool any_left_for_later) {
  if (!any_left_for_later) return std::vector<bool>(pass.filed.size(), true);
  std::vector<bool> done;
  done.reserve(pass.filed.size());
  for (const FileEntry* upload : pass.filed) done.push_back(!upload->left_for_later);
  return done;
}

// A copy of the log, or its replacement, that failed ends the run; a log
// that could not be replaced keeps its complete copy beside it.
void end_if_failed(const replace::Outcome& replaced, const replace::Subject& log) {
  replace::end_if_fatal(replaced, replace::Role::log, log);
}

// What the log's copy takes in last: what the BBS appended meanwhile,
// unmarked, for the next run; or, where another twk put its own marked
// copy in the place of the log this run read, that copy, with this run's
// done lines marked in it too.
replace::CopyLines copy_appended(const std::vector<bool>& done) {
  return [&done](platform::File& log, platform::File& marked, platform::File* replaced) {
    if (replaced == nullptr) return replace::copy_text(log, marked);
    platform::TextReader read_before(*replaced);
    platform::TextReader reader(log);
    platform::TextWriter writer(marked);
    mark_done_lines(reader, writer, read_before, done);
    replace::Copied copied;
    replace::end_copy(reader, writer, copied);
    if (read_before.error != 0)
      copied.outcome = {replace::Stage::source_unreadable, read_before.error};
    return copied;
  };
}

// The log copied anew, with only the new lines marked whose uploads are done.
replace::Copied copy_marking(platform::File& log, platform::File& marked,
                             const std::vector<bool>& done) {
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  mark_done(reader, writer, done);
  replace::Copied copied;
  replace::end_copy(reader, writer, copied);
  return copied;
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

// One log of the run, from its open to its marked copy in place.
struct RunLog {
  std::string name;       // as the program names it: given, or found by a pattern
  platform::File opened;  // the log, open, until its temporary takes it over
  std::string host_path;
  std::string journal_path;
  replace::Subject subject;
  replace::TempFile temp;
  std::string identity;      // which file the log is, once its temporary holds it
  replace::Journal journal;  // what a stopped run's journal says of it
  MarkedLog marked;
  std::vector<bool> done;  // for each of its new lines, whether its upload is done
};

// The logs of the run that the settings name, each opened once: a log
// named twice, by two spellings, a link, or a pattern and a name, is one.
// Two logs whose names differ only in their extension (UL.1, UL.2) share
// one temporary, which one run cannot make twice: such a run ends before
// anything is made.
std::deque<RunLog> open_upload_logs(platform::HostNames& names, const Settings& settings) {
  std::deque<RunLog> logs;
  std::vector<std::string> identities, temporaries;
  for (const std::string& name : log_names(names, settings.log_paths)) {
    platform::File log = open_upload_log(names, name);
    std::string identity = platform::file_identity(log);
    if (std::find(identities.begin(), identities.end(), identity) != identities.end()) continue;
    identities.push_back(identity);
    const std::string temp_name = temporary_name_of(name, log);
    std::string temporary = replace::new_file_path(temp_name, log);
    if (auto other = std::find(temporaries.begin(), temporaries.end(), temporary);
        other != temporaries.end())
      replace::end_run(replace::Stage::not_created, replace::Role::log, {name, temp_name}, 0,
                       "the temporary of both " + logs[other - temporaries.begin()].name + " and " +
                           name + ": give twk one of them at a time",
                       temporary);
    temporaries.push_back(temporary);
    RunLog& run_log = logs.emplace_back();
    run_log.name = name;
    run_log.subject = {name, temp_name};
    run_log.opened = std::move(log);
  }
  return logs;
}

// A log of several that another twk run holds: that run does its own log's
// work only, so this one waits for it as for an area.
struct LogHeld {
  replace::Outcome created;
  replace::Subject subject;
};

// The log's temporary is made and its log pass run, its uploads filed in
// pending as those of the log at place among the run's: what a
// stopped run's journal of it says, and what the log pass found. A run on
// one log that another run holds ends: that run does the work.
void read_log(platform::HostNames& names, RunLog& log, std::uint32_t place, PendingList& pending,
              bool one_of_several, const replace::RunFiles& run) {
  log.host_path = log.opened.host_path();
  // The log's own files are named from the file it is, however it was
  // named: its name on disk for the journal and the temporary.
  log.journal_path = replace::journal_path(log.opened);
  replace::Outcome created = log.temp.create(names, log.subject.temporary, std::move(log.opened),
                                             run);
  if (created.stage == replace::Stage::writers_lost) {
    log.temp.roll_back();
    lost_writers(log.name, log.host_path, log.temp.lost_writers());
  }
  if (one_of_several && created.stage == replace::Stage::not_created &&
      platform::is_held_elsewhere(created.error))
    throw LogHeld{created, log.subject};
  end_if_failed(created, log.subject);
  // The log is this run's from here on: its temporary's lock keeps every
  // other twk on it away until its marked copy is in place.
  log.temp.take_in_old_log();
  replace::remove_unfinished_copy(names, log.journal_path);
  log.identity = log.temp.source_identity();
  log.journal = replace::read_journal(log.journal_path, log.identity);
  replace::Outcome written = log.temp.write(
      [&](platform::File& source, platform::File& copy, platform::File*) {
        log.marked = copy_upload_log(names, source, copy, pending, log.journal, place);
        return log.marked.copied;
      });
  end_if_failed(written, log.subject);
  check_journal(log.marked.pass, log.journal);
}

// The journals of logs read, as one: the lists of each after those of the
// logs before it, each upload's journal_list counted among them all. Where
// several logs are read, the uploads that their journals name come first
// in every directory.
replace::Journal joined_journal(std::deque<RunLog>& logs, PendingList& pending) {
  replace::Journal joined;
  std::vector<std::uint32_t> journaled;
  for (RunLog& log : logs) {
    auto before = static_cast<std::uint32_t>(joined.lists.size());
    journaled.push_back(log.journal.lists.empty() ? 0 : log.journal.new_lines);
    for (FileEntry* upload : log.marked.pass.filed)
      if (upload->journal_list != 0) upload->journal_list += before;
    for (replace::JournaledList& list : log.journal.lists) joined.lists.push_back(list);
  }
  if (logs.size() > 1) put_journaled_first(pending, journaled);
  return joined;
}

// Where end is status 10 for missing lists, each log's first upload into
// their areas, the first log's first.
void point_at_first_uploads(RunEnd& end, const std::deque<RunLog>& logs) {
  for (auto log = logs.rbegin(); log != logs.rend(); ++log)
    point_at_first_uploads(end, log->marked.pass, log->host_path);
}

// The journal of each log, for a commit that puts lists in place: which of
// its new lines the run has in flight, in which list.
std::vector<replace::Journal> journals_of(std::deque<RunLog>& logs,
                                          std::deque<PreparedList>& lists) {
  std::vector<replace::Journal> journals;
  for (RunLog& log : logs) {
    replace::Journal& journal = journals.emplace_back();
    journal.log_identity = log.identity;
    journal.read = log.marked.pass.read;
    journal.new_lines = static_cast<std::uint32_t>(log.marked.pass.filed.size());
    journal.lines_hash = hash_of_uploads(log.marked.pass, log.marked.pass.filed.size());
  }
  add_journal_lists(lists, journals);
  return journals;
}

// Whether the journal of log still says what a later run needs: an upload
// of it whose annotation it found standing is left for that run.
bool journal_still_says(const RunLog& log) {
  for (const FileEntry* upload : log.marked.pass.filed)
    if (upload->found_annotated && upload->left_for_later) return true;
  return false;
}

// The log at place takes its marked copy, or keeps its bytes where no line
// of it is to be marked.
void mark_log(RunLog& log, std::size_t place, bool any_left_for_later, replace::Commit& commit) {
  log.done = done_uploads(log.marked.pass, any_left_for_later);
  const std::vector<bool>& done = log.done;
  const replace::CopyLines marking = [&done](platform::File& source, platform::File& copy,
                                             platform::File*) {
    return copy_marking(source, copy, done);
  };
  // A log in which no line is to be marked keeps its bytes and identity.
  if (std::find(done.begin(), done.end(), true) != done.end())
    end_if_failed(commit.place_log(place, log.temp, copy_appended(done),
                                   any_left_for_later ? &marking : nullptr),
                  log.subject);
  else
    commit.keep_log(place, log.temp, journal_still_says(log));
}

// The run's logs, open, as the first of the run's files.
replace::RunFiles run_files_of(const std::deque<RunLog>& logs) {
  replace::RunFiles run;
  for (const RunLog& log : logs) {
    replace::add_run_file(run, log.opened.host_path());
    replace::add_log_identity(run, platform::file_identity(log.opened),
                              platform::link_count(log.opened));
  }
  return run;
}

// A journal whose name, or its new copy's, finds one of the run's files (a
// list reached by a link to UL.LOG.JNL) would be written over it: the run
// ends before any list is put in place.
void refuse_journal_of_run_file(platform::HostNames& names, const RunLog& log,
                                const replace::RunFiles& run) {
  for (const std::string& path : {log.journal_path, replace::copy_path_of(log.journal_path)})
    if (replace::is_run_file_there(names, run, path))
      replace::end_run(replace::Stage::not_created, replace::Role::log, log.subject, 0,
                       "its journal " + path + " is a file of this run, not twk's", log.name);
}

// Everything is written and on disk before the first file is replaced, so
// that a failure up to there changes nothing; then the commit puts the
// lists in place and each log last (replace/commit.h). Every log is read
// before any list, so that each area is annotated once for all of them.
int annotate_and_mark(platform::HostNames& names, const Settings& settings,
                      std::deque<RunLog> logs) {
  // The areas' temporaries put aside are named from the first log's real
  // path, however it was named: only runs on that log, which never overlap,
  // use its tag.
  const std::string run_tag = replace::tag_of(platform::real_path(logs.front().opened));
  replace::RunFiles run = run_files_of(logs);
  PendingList pending;
  int new_entries = 0;
  for (std::size_t place = 0; place < logs.size(); ++place) {
    read_log(names, logs[place], static_cast<std::uint32_t>(place), pending, logs.size() > 1, run);
    new_entries += logs[place].marked.pass.new_entries;
  }
  const replace::Journal journal = joined_journal(logs, pending);
  std::deque<PreparedList> lists;
  if (new_entries > 0) {
    try {
      lists = prepare_file_lists(names, pending, settings.style, run_tag, settings.verbose, journal,
                                 run);
    } catch (RunEnd& end) {
      point_at_first_uploads(end, logs);
      throw;
    }
  }
  Annotated annotated;
  {
    std::vector<std::string> journal_paths;
    for (const RunLog& log : logs) journal_paths.push_back(log.journal_path);
    replace::Commit commit(names, journal_paths, std::chrono::seconds(settings.wait_seconds));
    if (any_to_replace(lists)) {
      std::vector<replace::Journal> journals = journals_of(logs, lists);
      for (const RunLog& log : logs) refuse_journal_of_run_file(names, log, run);
      for (std::size_t place = 0; place < logs.size(); ++place) {
        platform::Result<> journaled = commit.write_journal(place, journals[place]);
        if (!journaled) write_error(logs[place].journal_path, journaled.error);
      }
    }
    annotated = replace_file_lists(names, lists, settings.style, commit);
    for (const std::string& error : annotated.rename_errors) say(error + "\n");
    tell(replace::reason_lines(names, annotated.rename_refused));
    for (const std::string& file : annotated.in_the_way) say(file + "\n");
    for (const std::string& line : annotated.waiting) tell_now(line);
    if (annotated.stopped) throw *annotated.stopped;
    // A list that is not in place keeps its uploads unmarked in the log, so
    // that running twk again, once the cause is mended, finishes them, and so
    // does an upload that the BBS has yet to list; the other uploads are done.
    for (std::size_t place = 0; place < logs.size(); ++place)
      mark_log(logs[place], place, annotated.any_left_for_later, commit);
  }
  // The count is the exit status; stopping at 255 keeps a run with errors
  // from ever reporting success to the batch job.
  int non_fatal_errors = static_cast<int>(
      std::min<std::size_t>(annotated.rename_errors.size(), exit_status::most_non_fatal));
  say(summary(new_entries, annotated.updates, non_fatal_errors));
  if (settings.verbose) say(verbose_report(lists));
  return non_fatal_errors;
}

// Says what a run would change, and changes nothing: it reads every log and
// every list as a run does, under the same shared locks, and writes the new
// contents nowhere. It ends as that run would if nothing failed.
int preview(platform::HostNames& names, const Settings& settings, std::deque<RunLog> logs) {
  platform::Result<platform::File> nowhere = platform::open_null_device();
  if (!nowhere) write_error(platform::null_device, nowhere.error);
  PendingList pending;
  int new_entries = 0;
  for (std::size_t place = 0; place < logs.size(); ++place) {
    RunLog& log = logs[place];
    log.host_path = log.opened.host_path();
    // A log beside which no temporary could be made fails the run first.
    if (platform::Result<> beside = platform::can_create_beside(log.host_path); !beside)
      log_failed(replace::Stage::not_created, log.name, beside.error);
    log.journal = replace::read_journal(replace::journal_path(log.opened),
                                        platform::file_identity(log.opened));
    log.marked = copy_upload_log(names, log.opened, nowhere.value, pending, log.journal,
                                 static_cast<std::uint32_t>(place));
    check_journal(log.marked.pass, log.journal);
    replace::end_if_fatal(log.marked.copied.outcome, replace::Role::log,
                          {log.name, platform::null_device});
    new_entries += log.marked.pass.new_entries;
  }
  const replace::Journal journal = joined_journal(logs, pending);
  int updates = 0;
  std::vector<ListPreview> previews;
  try {
    if (new_entries > 0) previews = preview_file_lists(names, pending, settings.style, journal);
  } catch (RunEnd& end) {
    point_at_first_uploads(end, logs);
    throw;
  }
  for (const ListPreview& list : previews) {
    if (!list.added.empty()) say(list.list_name + "\n" + list.added + "\n");
    updates += list.updates;
  }
  say(summary(new_entries, updates, 0));
  return exit_status::success;
}

// Runs twk on the logs, once more each time another twk run held an area
// (or, of several logs, a log) before anything changed, until
// settings.wait_seconds have gone by. Every run starts over from the logs,
// holding nothing while it waits, so that runs that need each other's areas
// never wait for each other in a ring; each waits a while of its own, so
// that two that met do not meet again.
int run_waiting_for_areas(platform::HostNames& names, const Settings& settings) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(settings.wait_seconds);
  std::minstd_rand jitter(std::random_device{}());
  for (;;) {
    try {
      return annotate_and_mark(names, settings, open_upload_logs(names, settings));
    } catch (const AreaHeld& held) {
      if (Clock::now() >= give_up) end_as_held(held);
    } catch (const LogHeld& held) {
      if (Clock::now() >= give_up) end_if_failed(held.created, held.subject);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + jitter() % 180));
    names = platform::HostNames(settings.drives, settings.code_page);
  }
}

}  // namespace

// The banner first, whatever follows; then the switches, the log, and
// either the preview or the run itself.
// A quiet run holds everything it says from the banner on, and drops it
// when it succeeds.
int run_twk(const std::vector<std::string>& arguments) {
  if (asks_quiet(arguments)) collect_console();
  say("Tarnwick v2.13\n\n");
  Settings settings;
  platform::HostNames names;
  int status;
  try {
    parse_command_line(settings, arguments);
    names = platform::HostNames(settings.drives, settings.code_page);
    status = settings.preview ? preview(names, settings, open_upload_logs(names, settings))
                              : run_waiting_for_areas(names, settings);
  } catch (RunEnd& end) {
    end.reasons = replace::reason_lines(names, end.refused);
    throw;
  }
  if (settings.quiet && status == exit_status::success) drop_console();
  return status;
}
