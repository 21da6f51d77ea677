#include "annotate/annotate.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <utility>

#include "annotate/copy.h"
#include "base/ascii.h"
#include "base/exit_status.h"
#include "base/run_end.h"
#include "platform/error_text.h"
#include "platform/host_steps.h"
#include "platform/process.h"
#include "replace/failure.h"
#include "replace/own_names.h"
#include "replace/reason.h"
#include "replace/stopped_replacement.h"

namespace {

// The names that what goes wrong with the list of directory says.
replace::Subject subject_of(const std::string& directory) {
  return {directory + "\\FILES.BBS", directory + "\\FILES.TMP"};
}

[[noreturn]] void list_unreadable(const std::string& directory, int error) {
  replace::end_run(replace::Stage::source_unreadable, replace::Role::list, subject_of(directory),
                   error);
}

// Holds the uploads of every directory that found the list at found_at, or
// of all of them where found_at is "".
void leave_for_later(const PreparedList& prepared, const std::string& found_at,
                     Annotated& annotated) {
  for (std::size_t at = 0; at < prepared.directories.size(); ++at) {
    if (!found_at.empty() && prepared.found_at[at] != found_at) continue;
    for (FileEntry* upload : prepared.directories[at]->uploads) {
      upload->left_for_later = true;
      annotated.journal_still_says += upload->found_annotated;
    }
  }
  annotated.any_left_for_later = true;
}

// What a failure to copy a list, or to put it in place, means for the run:
// the fatal ones end it; a rename that failed leaves the annotated list
// behind as FILES.TMP and is one or two non-fatal errors.
void note_failure(const replace::Outcome& replaced, const PreparedList& prepared,
                  Annotated& annotated) {
  if (replaced) return;
  replace::end_if_fatal(replaced, replace::Role::list, subject_of(prepared.directory));
  if (replaced.stage == replace::Stage::no_backup) {
    annotated.rename_errors.push_back("Error saving " + prepared.backup_name);
    if (replaced.error != 0)
      annotated.rename_refused.push_back({prepared.backup_name, replaced.error});
  }
  annotated.rename_errors.push_back("Error saving updated " + prepared.list_name);
  if (replaced.stage == replace::Stage::not_replaced && replaced.error != 0)
    annotated.rename_refused.push_back({prepared.list_name, replaced.error});
  leave_for_later(prepared, "", annotated);
}

// The list's other names that could not be given the new list are one
// non-fatal error each, as a rename that failed; the uploads of their areas
// stay unmarked, so that a later run annotates the list those names find.
void note_other_names(const PreparedList& prepared, Annotated& annotated) {
  for (const replace::OtherName& other : prepared.others) {
    if (other.outcome) continue;
    for (std::size_t at = 0; at < prepared.found_at.size(); ++at) {
      if (prepared.found_at[at] != other.host_path) continue;
      annotated.rename_errors.push_back("Error saving updated " + prepared.directories[at]->path +
                                        "\\FILES.BBS");
      break;
    }
    leave_for_later(prepared, other.host_path, annotated);
  }
}

const std::int64_t day = 24 * 60 * 60;

// What standard error is told about file, which has waited age seconds, more
// than a day, for its line in list.
std::string waited_line(const std::string& file, const std::string& list, std::int64_t age) {
  std::int64_t days = age / day;
  return "twk: " + file + " has waited " + std::to_string(days) + (days == 1 ? " day" : " days") +
         " for its line in " + list +
         ": the BBS lists a file once its caller has typed the description; add its line to "
         "the list by hand, or mark its log line done with a *\n";
}

// The BBS logs an upload before the caller has typed its description, and
// lists it only after that: an upload whose name no line of its list names
// while its file is in its directory is left for a later run, which
// annotates it once it is listed; one whose file is older than a day is
// told about, as its caller may never type one. One whose file is not
// there either is done without a line, and so is one whose name a line
// names for another upload.
void leave_unlisted_for_later(platform::HostNames& names, const PreparedList& prepared,
                              Annotated& annotated) {
  for (DirectoryEntry* directory : prepared.directories) {
    // A crowded area's list names all its uploads, and a look at each
    // would read them all from memory once more.
    if (!any_pending(*directory)) continue;
    for (FileEntry* upload : directory->uploads) {
      if (upload->taken || upload->name_listed) continue;
      std::string file = directory->path + "\\" + std::string(upload->file_name());
      platform::Result<std::int64_t> age = platform::age_of(names, file);
      if (!age) continue;
      upload->left_for_later = true;
      annotated.any_left_for_later = true;
      if (age.value > day)
        annotated.waiting.push_back(waited_line(file, prepared.list_name, age.value));
    }
  }
}

// The uploads of a list that are done: the annotation lines that its copy
// added, and the uploads whose lines it found standing.
int updates_of(const PreparedList& prepared, int added) {
  int found = 0;
  for (const DirectoryEntry* directory : prepared.directories)
    found += static_cast<int>(found_annotated(*directory));
  return added + found;
}

// A copy of a list that failed ends the run: nothing has been replaced by it.
void end_if_failed(const replace::Outcome& copied, const PreparedList& prepared) {
  replace::end_if_fatal(copied, replace::Role::list, subject_of(prepared.directory));
}

// Whether a caller's file that spelled names in the list's directory, as
// the BBS's name is looked up on the host, is the file that the program
// names own there (FILES.ORG, FILES.TMP), of the spelling that the list's
// name gives it. Where the file system tells letter case apart, a caller's
// "FILES.ORG" beside "files.bbs", whose backup is "files.org", is another
// file.
bool is_own_file(platform::HostNames& names, const PreparedList& prepared, std::string_view spelled,
                 std::string_view own) {
  platform::File list(-1, prepared.host_path);
  return platform::is_one_entry(
      names.find(prepared.directory + "\\" + std::string(spelled)),
      replace::new_file_path(prepared.directory + "\\" + std::string(own), list));
}

// How the protocol copies this list: with the annotations of its uploads,
// all of them put back first when the copy starts over.
replace::CopyLines list_copy(PreparedList& prepared, const AnnotationParts& parts) {
  return
      [&prepared, &parts](platform::File& source, platform::File& temp, platform::File* replaced) {
        if (replaced != nullptr) {
          for (DirectoryEntry* directory : prepared.directories) put_back(*directory);
          prepared.shown.clear();
        }
        std::string own_name;
        replace::Copied copied = copy_lines(source, temp, prepared.directories, parts,
                                            prepared.shows_lines ? &prepared.shown : nullptr,
                                            &own_name);
        prepared.names_backup = equal_ignoring_case(own_name, "FILES.ORG") ? own_name : "";
        return copied;
      };
}

// A directory whose list another directory found already under another
// name: a list linked into both areas.
void note_other_name(PreparedList& prepared, const DirectoryEntry& directory,
                     const std::string& host_path) {
  if (host_path == prepared.host_path) return;
  for (const replace::OtherName& other : prepared.others)
    if (other.host_path == host_path) return;
  replace::OtherName& other = prepared.others.emplace_back();
  other.host_path = host_path;
  other.temp_name = directory.path + "\\FILES.TMP";
  other.backup_name = directory.path + "\\FILES.ORG";
}

// A list that a stopped run left under its temporary's name only, between
// the two steps of a replacement, takes its name again: its temporary with
// the run's tag, or else FILES.TMP.
void finish_replacement(platform::HostNames& names, const DirectoryEntry& directory,
                        const std::string& run_tag) {
  std::string list = directory.path + "\\FILES.BBS";
  std::string backup = directory.path + "\\FILES.ORG";
  if (!replace::finish_replacement(names, list, backup,
                                   directory.path + "\\FILES." + run_tag + ".TMP"))
    (void)replace::finish_replacement(names, list, backup, directory.path + "\\FILES.TMP");
}

// How long a list that another twk run has just put in place stays locked
// at most, while that run takes in what the BBS wrote to the old one after
// the rename (replace/temp_file.cc: three waits of 98 ms), and how often it
// is tried meanwhile.
const std::chrono::milliseconds placed_list_held(400);
const std::chrono::milliseconds between_tries(2);

// Opens the list of directory, under the program's own spelling of its
// name: a list held by another program is waited for as long as another
// twk run holds the list it has just put in place, then refused.
platform::Result<platform::File> open_found_list(platform::HostNames& names,
                                                 const std::string& directory) {
  const auto give_up = std::chrono::steady_clock::now() + placed_list_held;
  for (;;) {
    // The BBS's Unix build opens exactly "files.bbs": where a directory
    // holds that and another spelling, that is the list it reads.
    platform::Result<platform::File> found = platform::open_preferring(
        names, directory + "\\FILES.BBS", "files.bbs");
    if (found || !platform::is_held_elsewhere(found.error) ||
        std::chrono::steady_clock::now() >= give_up)
      return found;
    std::this_thread::sleep_for(between_tries);
  }
}

// Checks that the file list of every pending directory can be read, and
// finds them, one per list: "C:\UP" and "/UP" may find one. If any cannot
// be read, all such are reported and nothing has changed. Each stays open
// for its copy with keep_open; otherwise it is closed again, so that the
// run keeps few files open. With run_tag, what a stopped run left between
// the two steps of a replacement is finished first.
std::deque<PreparedList> find_file_lists(platform::HostNames& names,
                                         const std::vector<DirectoryEntry*>& directories,
                                         bool keep_open, const std::string& run_tag = "") {
  std::deque<PreparedList> lists;
  std::unordered_map<std::string, PreparedList*> by_identity;
  std::string missing;
  std::vector<Refused> refused;
  for (DirectoryEntry* directory : directories) {
    if (!run_tag.empty()) finish_replacement(names, *directory, run_tag);
    // The list is looked for, and later replaced, under the program's own
    // spelling of its name; the message keeps the spelling it always had.
    platform::Result<platform::File> found = open_found_list(names, directory->path);
    if (!found) {
      missing += directory->path + "\\Files.Bbs not found or access denied!\n";
      refused.push_back({directory->path + "\\FILES.BBS", found.error});
      continue;
    }
    const std::string host_path = found.value.host_path();
    PreparedList*& prepared = by_identity[platform::file_identity(found.value)];
    if (prepared == nullptr) {
      prepared = &lists.emplace_back();
      prepared->directory = directory->path;
      prepared->list_name = directory->path + "\\FILES.BBS";
      prepared->backup_name = directory->path + "\\FILES.ORG";
      prepared->host_path = host_path;
      if (keep_open) prepared->list = std::move(found.value);
    } else {
      note_other_name(*prepared, *directory, host_path);
    }
    prepared->directories.push_back(directory);
    prepared->found_at.push_back(host_path);
  }
  if (!missing.empty())
    fatal_error("0 changes made. Please correct error and rerun.", exit_status::list_missing,
                missing, std::move(refused));
  return lists;
}

// The list that prepared found: as it was kept open, or opened again where
// its name finds it now.
platform::File open_list(PreparedList& prepared) {
  if (prepared.list.handle() >= 0) return std::move(prepared.list);
  platform::Result<platform::File> list = platform::reopen_for_reading(prepared.host_path);
  if (!list) list_unreadable(prepared.directory, list.error);
  return std::move(list.value);
}

// The list that prepared found, to be copied: where another run holds it
// (putting its own new list in place), the run may start over.
platform::File open_list_to_copy(PreparedList& prepared) {
  if (prepared.list.handle() < 0) {
    platform::Result<platform::File> list = platform::reopen_for_reading(prepared.host_path);
    if (!list && platform::is_held_elsewhere(list.error))
      throw AreaHeld{prepared.directory, list.error, replace::Stage::source_unreadable};
    if (list) prepared.list = std::move(list.value);
  }
  return open_list(prepared);
}

// The first upload into directory, in the order of the log, whose file
// would be one of twk's own; null for none. Its name index is asked, so
// that a crowded area's uploads are not all read once more.
const FileEntry* first_own_upload(platform::HostNames& names, const PreparedList& prepared,
                                  const DirectoryEntry& directory) {
  const FileEntry* first = nullptr;
  for (std::string_view own : own_names)
    for (const FileEntry* upload :
         pending_uploads(directory, pending_place(directory, key_of(own)))) {
      if (!is_own_file(names, prepared, upload->file_name(), own)) continue;
      if (first == nullptr || upload->order < first->order) first = upload;
    }
  return first;
}

// A FILES.ORG or FILES.TMP that an upload into the list's directories names
// is a caller's file, and so is a FILES.TMP that the list itself names: it
// is found before FILES.TMP is made, which would remove it. A FILES.ORG that
// the list names is found as the list is copied.
std::string callers_file(platform::HostNames& names, PreparedList& prepared,
                         const AnnotationParts& parts) {
  for (const DirectoryEntry* directory : prepared.directories)
    if (const FileEntry* upload = first_own_upload(names, prepared, *directory))
      return prepared.directory + "\\" + upper_case(upload->file_name());
  std::string temp_name = prepared.directory + "\\FILES.TMP";
  if (!platform::is_listed(names, temp_name)) return "";
  platform::File list = open_list(prepared);
  platform::Result<platform::File> nowhere = platform::open_null_device();
  if (!nowhere) write_error(platform::null_device, nowhere.error);
  std::string own_name;
  replace::Copied copied = copy_lines(list, nowhere.value, {}, parts, nullptr, &own_name);
  if (copied.outcome.stage == replace::Stage::source_unreadable)
    list_unreadable(prepared.directory, copied.outcome.error);
  return equal_ignoring_case(own_name, "FILES.TMP") &&
                 is_own_file(names, prepared, own_name, "FILES.TMP")
             ? temp_name
             : "";
}

// Whether the host would refuse to put a new list in place under each of
// the list's names, list being open under the first: the host's code where
// it would under the first, 0 where not. The directory of an area that is
// append-only or immutable takes new files but lets none go, so what twk
// made there would stay for good. Another name that would refuse it is not
// given the new list.
int replacement_refused(const platform::HostNames& names, PreparedList& prepared,
                        const platform::File& list) {
  if (platform::Result<> replaceable = platform::can_replace(names, list); !replaceable)
    return replaceable.error;
  for (replace::OtherName& other : prepared.others) {
    platform::Result<platform::File> named = platform::reopen_for_reading(other.host_path);
    platform::Result<> replaceable = named ? platform::can_replace(names, named.value)
                                           : platform::Result<>(platform::HostError{named.error});
    if (!replaceable) other.outcome = {replace::Stage::not_replaced, replaceable.error};
  }
  return 0;
}

// Whether one of the files of identities is the list, or its backup: where
// a stopped run put its new list in place and another run then put its own
// over it, the stopped run's list is that run's backup, and what it held
// stands in the list now.
bool is_list_or_backup(platform::HostNames& names, const PreparedList& prepared,
                       const std::vector<std::string>& identities) {
  auto among = [&identities](const std::string& identity) {
    return std::find(identities.begin(), identities.end(), identity) != identities.end();
  };
  if (among(prepared.identity)) return true;
  platform::Result<platform::File> backup = platform::open_for_reading(names, prepared.backup_name);
  return backup && among(platform::file_identity(backup.value));
}

// The uploads of the list's areas that the journal says a stopped run
// annotated in a list that is not this one, nor its backup, count as not
// annotated: that run's list never took this one's place, or was replaced
// since by another file, and an annotation that stands here is another's.
void forget_unplaced(platform::HostNames& names, const PreparedList& prepared,
                     const replace::Journal& journal) {
  if (journal.lists.empty()) return;
  std::vector<int> placed(journal.lists.size() + 1, -1);  // by journal_list: unknown, no, yes
  placed[0] = 0;
  for (DirectoryEntry* directory : prepared.directories)
    for (FileEntry* upload : directory->uploads) {
      int& here = placed[upload->journal_list];
      const replace::JournaledList& entry = journal.lists[upload->journal_list - 1];
      if (here < 0) here = entry.placed || is_list_or_backup(names, prepared, entry.identities);
      if (here == 0) upload->journal_list = 0;
    }
}

// A temporary that a stopped run on this log put aside under the log's tag
// goes, whatever name this run gives its own: no other run makes one of
// that name, and the runs on one log never overlap while they make theirs.
// A file of the run's of that name is no temporary, and stays.
void remove_leftover(platform::HostNames& names, const PreparedList& prepared,
                     const platform::File& list, const std::string& run_tag,
                     const replace::RunFiles& run) {
  std::string leftover = replace::new_file_path(prepared.directory + "\\FILES.TMP", list, run_tag);
  if (platform::is_listed_at(names, leftover) && !replace::is_run_file_there(names, run, leftover))
    (void)platform::remove_stale(names, leftover);
}

// Whether the backup that the program names backup_name, beside the name
// host_path of the list of identity, is that very list: a run stopped
// between making the backup and the rename leaves one.
bool backup_is_list(const std::string& backup_name, const std::string& host_path,
                    const std::string& identity) {
  platform::File list(-1, host_path, identity);
  platform::Result<platform::File> backup = platform::reopen_for_reading(
      replace::new_file_path(backup_name, list));
  return backup && platform::file_identity(backup.value) == identity;
}

// The names of list, open under its first, that the run knows: each that
// a directory of the run found it by, and a backup beside one of them that
// is the list itself.
std::uint64_t names_known(const PreparedList& prepared, const platform::File& list) {
  const std::string identity = platform::file_identity(list);
  std::uint64_t known = 1 + prepared.others.size();
  known += backup_is_list(prepared.backup_name, prepared.host_path, identity);
  for (const replace::OtherName& other : prepared.others)
    known += backup_is_list(other.backup_name, other.host_path, identity);
  return known;
}

// What the reason line says where list, open under its first name, has
// names that the run does not know, in areas it has no upload for: a new
// list under the run's names alone would leave those with the old one.
// "" where it has none.
std::string split_by_replacing(const PreparedList& prepared, const platform::File& list) {
  std::uint64_t names = platform::link_count(list);
  std::uint64_t areas = 1 + prepared.others.size();
  if (names <= areas || names <= names_known(prepared, list)) return "";
  return "has " + std::to_string(names) + " names (hard links), " + std::to_string(areas) +
         " of them in this run's areas; not replaced, so that it stays one list: make the "
         "other names symbolic links to it, or wait for a night with an upload into each "
         "area that shares it";
}

// Writes the new list to FILES.TMP, or the name that tag gives it (tag
// being run_tag or none): whether it is to reach the disk, to be put in
// place later.
bool copy_list(platform::HostNames& names, PreparedList& prepared, const AnnotationParts& parts,
               const std::string& tag, const std::string& run_tag, const replace::Journal& journal,
               replace::RunFiles& run) {
  for (DirectoryEntry* directory : prepared.directories) index_names(*directory);
  prepared.in_the_way = callers_file(names, prepared, parts);
  if (!prepared.in_the_way.empty()) return false;
  platform::File list = open_list_to_copy(prepared);
  prepared.identity = platform::file_identity(list);
  replace::add_identity(run, prepared.identity);
  forget_unplaced(names, prepared, journal);
  prepared.refused = replacement_refused(names, prepared, list);
  if (prepared.refused != 0) return false;
  if (platform::LostWriters lost = platform::writers_lost(list)) {
    prepared.loses_writers = replace::lost_writers_why(lost);
    return false;
  }
  remove_leftover(names, prepared, list, run_tag, run);
  prepared.splits = split_by_replacing(prepared, list);
  replace::Outcome created = prepared.temp.create(names, prepared.directory + "\\FILES.TMP",
                                                  std::move(list), run, tag);
  if (created.stage == replace::Stage::writers_lost) {
    prepared.loses_writers = replace::lost_writers_why(prepared.temp.lost_writers());
    prepared.temp.roll_back();
    return false;
  }
  if (created.stage == replace::Stage::not_created && platform::is_held_elsewhere(created.error))
    throw AreaHeld{prepared.directory, created.error, replace::Stage::not_created};
  end_if_failed(created, prepared);
  end_if_failed(prepared.temp.copy_in(list_copy(prepared, parts)), prepared);
  prepared.updates = updates_of(prepared, prepared.temp.added());
  // A list that gets no new line keeps its bytes, and its backup the list
  // before the one that had them; so does one that names a file of the
  // area's called FILES.ORG, which its backup would take the place of, and
  // one whose new file would split it from its names in other areas.
  if (!prepared.names_backup.empty() &&
      is_own_file(names, prepared, prepared.names_backup, "FILES.ORG") &&
      platform::is_listed(names, prepared.backup_name))
    prepared.in_the_way = prepared.backup_name;
  prepared.unchanged = prepared.temp.added() == 0;
  if (!prepared.unchanged && prepared.in_the_way.empty() && prepared.splits.empty()) return true;
  prepared.temp.roll_back();
  return false;
}

// Has the new lists reach the disk, all at once, and puts aside each that
// does not stay open with its list.
void flush_lists(std::vector<PreparedList*>& unflushed) {
  std::vector<replace::TempFile*> temps;
  for (PreparedList* prepared : unflushed) temps.push_back(&prepared->temp);
  std::vector<replace::Outcome> flushed = replace::flush_all(temps);
  for (std::size_t at = 0; at < unflushed.size(); ++at) {
    PreparedList& prepared = *unflushed[at];
    end_if_failed(flushed[at], prepared);
    if (prepared.stays_open) continue;
    if (platform::Result<> aside = prepared.temp.put_aside(); !aside)
      write_error(prepared.temp.name(), aside.error);
  }
  unflushed.clear();
}

// Keeps the old list as FILES.ORG and puts FILES.TMP in place of FILES.BBS.
void replace_list(PreparedList& prepared, const AnnotationParts& parts, replace::Commit& commit,
                  Annotated& annotated) {
  if (prepared.refused != 0) {
    note_failure({replace::Stage::not_replaced, prepared.refused}, prepared, annotated);
    prepared.updates = 0;
    return;
  }
  if (!prepared.in_the_way.empty()) {
    // As if the rename it would have taken had failed, and nothing changed.
    bool backup = equal_ignoring_case(prepared.in_the_way, prepared.backup_name);
    note_failure({backup ? replace::Stage::no_backup : replace::Stage::not_replaced, 0}, prepared,
                 annotated);
    annotated.in_the_way.push_back(prepared.in_the_way +
                                   " is a file of the area, not twk's: rename it, then run "
                                   "twk again");
    prepared.updates = 0;
    return;
  }
  if (!prepared.loses_writers.empty()) {
    // As a rename that failed: the list stays as it was, its writers' own.
    note_failure({replace::Stage::not_replaced, 0}, prepared, annotated);
    annotated.rename_refused.push_back({prepared.host_path, 0, prepared.loses_writers});
    prepared.updates = 0;
    return;
  }
  if (prepared.unchanged) return;
  if (!prepared.splits.empty()) {
    // As a rename that failed: the list keeps its names, all one file.
    note_failure({replace::Stage::not_replaced, 0}, prepared, annotated);
    annotated.rename_refused.push_back({prepared.host_path, 0, prepared.splits});
    prepared.updates = 0;
    return;
  }
  replace::Outcome replaced = commit.place_list(prepared.temp, list_copy(prepared, parts),
                                                prepared.backup_name, prepared.others,
                                                prepared.journal_places);
  prepared.updates = updates_of(prepared, prepared.temp.added());
  prepared.in_place = bool(replaced);
  note_failure(replaced, prepared, annotated);
  if (replaced) note_other_names(prepared, annotated);
}

}  // namespace

std::deque<PreparedList> prepare_file_lists(platform::HostNames& names, PendingList& pending,
                                            const AnnotationStyle& style,
                                            const std::string& run_tag, bool show_lines,
                                            const replace::Journal& journal,
                                            replace::RunFiles& run) {
  // Every new list reaches the disk before any is put in place, a batch at
  // a time; until then each keeps its list open too. A temporary kept open
  // keeps its lock, and with it the list, to this run. What the run may
  // keep open decides the rest: every list with its temporary from its
  // check to its replacement; or each list from its check to its copy, and
  // its temporary from then on, the first lists that still fit keeping
  // their list too (a list closed must be opened, locked and checked again
  // for its replacement); or beyond that, temporaries under the run's tag
  // that are closed once on disk.
  std::size_t may_keep = raise_open_file_limit();
  const std::vector<DirectoryEntry*>& directories = pending.visiting_order();
  std::size_t count = directories.size();
  bool all_open = 2 * count <= may_keep;
  std::size_t batch = all_open ? count : std::max<std::size_t>(may_keep / 8, 1);
  bool lists_open = all_open || count + 2 * batch <= may_keep;
  // Each list holds one descriptor through the copies, and one more while
  // its temporary waits for the batch's flush or for its replacement.
  std::size_t may_stay = lists_open && !all_open ? may_keep - count - batch : 0;
  // Where every list stays open with its temporary, half of what is left
  // keeps the areas' directories open from their listing to their flush;
  // the other half stays for the run's other names and logs.
  names.keep_directories(all_open ? (may_keep - 2 * count) / 2 : 0);
  std::deque<PreparedList> lists = find_file_lists(names, directories, lists_open,
                                                   journal.lists.empty() ? "" : run_tag);
  for (const PreparedList& prepared : lists)
    for (const std::string& host_path : prepared.found_at) replace::add_run_file(run, host_path);
  std::vector<PreparedList*> unflushed;
  std::size_t kept = 0, staying = 0;
  const AnnotationParts parts = parts_of(style);
  for (PreparedList& prepared : lists) {
    prepared.shows_lines = show_lines;
    prepared.stays_open = all_open || staying < may_stay;
    bool keep = lists_open || kept + 2 * batch < may_keep;
    if (copy_list(names, prepared, parts, keep ? "" : run_tag, run_tag, journal, run))
      unflushed.push_back(&prepared);
    kept += keep && is_to_replace(prepared);
    staying += prepared.stays_open && is_to_replace(prepared);
    if (unflushed.size() >= batch) flush_lists(unflushed);
  }
  flush_lists(unflushed);
  return lists;
}

std::vector<ListPreview> preview_file_lists(platform::HostNames& names, PendingList& pending,
                                            const AnnotationStyle& style,
                                            const replace::Journal& journal) {
  std::deque<PreparedList> lists = find_file_lists(names, pending.visiting_order(), false);
  platform::Result<platform::File> nowhere = platform::open_null_device();
  if (!nowhere) write_error(platform::null_device, nowhere.error);
  std::vector<ListPreview> previews;
  const AnnotationParts parts = parts_of(style);
  for (PreparedList& prepared : lists) {
    // A directory that the host says takes no new file fails the run here.
    if (platform::Result<> beside = platform::can_create_beside(prepared.host_path); !beside)
      replace::end_run(replace::Stage::not_created, replace::Role::list,
                       subject_of(prepared.directory), beside.error);
    ListPreview& preview = previews.emplace_back();
    preview.list_name = prepared.list_name;
    platform::File list = open_list(prepared);
    prepared.identity = platform::file_identity(list);
    forget_unplaced(names, prepared, journal);
    for (DirectoryEntry* directory : prepared.directories) index_names(*directory);
    replace::Copied copied = copy_lines(list, nowhere.value, prepared.directories, parts,
                                        &preview.added);
    if (copied.outcome.stage == replace::Stage::source_unreadable)
      list_unreadable(prepared.directory, copied.outcome.error);
    preview.updates = updates_of(prepared, copied.added);
  }
  return previews;
}

void end_as_held(const AreaHeld& held) {
  replace::end_run(held.stage, replace::Role::list, subject_of(held.directory), held.error);
}

bool is_to_replace(const PreparedList& prepared) {
  return !prepared.unchanged && prepared.in_the_way.empty() && prepared.refused == 0 &&
         prepared.loses_writers.empty() && prepared.splits.empty();
}

bool any_to_replace(const std::deque<PreparedList>& lists) {
  return std::any_of(lists.begin(), lists.end(), is_to_replace);
}

namespace {

// The places among the log's new lines of uploads, in the log's order, as
// ranges added to lines.
void add_lines(std::vector<replace::LineRange>& lines, const FileEntry& upload) {
  if (!lines.empty() && lines.back().second + 1 == upload.line)
    lines.back().second = upload.line;
  else
    lines.push_back({upload.line, upload.line});
}

// The entries for prepared of the journal of the log at place log: under
// the file it will be, the uploads of that log whose annotation its copy
// wrote; under the file it is, those whose annotation the journal before
// found standing in it, for where its new list never takes its place.
void add_to_journal(PreparedList& prepared, std::uint32_t log, replace::Journal& journal) {
  replace::JournaledList written, found;
  bool placed = is_to_replace(prepared);
  if (placed) written.identities = {prepared.temp.temporary_identity()};
  found.identities = {prepared.identity};
  found.placed = true;
  for (const DirectoryEntry* directory : prepared.directories)
    for (const FileEntry* upload : directory->uploads) {
      if (upload->log != log) continue;
      if (upload->found_annotated)
        add_lines(found.lines, *upload);
      else if (placed && upload->taken)
        add_lines(written.lines, *upload);
    }
  if (!written.lines.empty()) {
    prepared.journal_places.push_back({log, journal.lists.size()});
    journal.lists.push_back(std::move(written));
  }
  if (!found.lines.empty()) journal.lists.push_back(std::move(found));
}

}  // namespace

void add_journal_lists(std::deque<PreparedList>& lists, std::vector<replace::Journal>& journals) {
  for (PreparedList& prepared : lists)
    for (std::size_t log = 0; log < journals.size(); ++log)
      add_to_journal(prepared, static_cast<std::uint32_t>(log), journals[log]);
}

// A fatal failure travels back with the lists that could not be put in
// place before it, so that the run says both.
Annotated replace_file_lists(platform::HostNames& names, std::deque<PreparedList>& lists,
                             const AnnotationStyle& style, replace::Commit& commit) {
  Annotated annotated;
  const AnnotationParts parts = parts_of(style);
  try {
    for (PreparedList& prepared : lists) {
      replace_list(prepared, parts, commit, annotated);
      leave_unlisted_for_later(names, prepared, annotated);
      annotated.updates += prepared.updates;
    }
    // Every list is closed by now: the directories may take what the run
    // may keep open. They are flushed in the order the lists were placed.
    std::vector<replace::Outcome> flushed = commit.flush_lists(raise_open_file_limit());
    std::size_t at = 0;
    for (const PreparedList& prepared : lists)
      if (prepared.in_place) note_failure(flushed[at++], prepared, annotated);
  } catch (const RunEnd& end) {
    annotated.stopped = end;
  }
  return annotated;
}
