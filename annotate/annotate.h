// The annotation pass: below each uploaded file's line in its directory's
// FILES.BBS, an annotation line; the old list kept as FILES.ORG.
//
// It comes in two halves so that the run decides what reaches the disk
// when. prepare_file_lists checks every pending directory's list, writes
// each new list to FILES.TMP and flushes them all to disk; a fatal error up
// to there removes every FILES.TMP of the run, so "0 changes made" holds.
// replace_file_lists then has the run's commit (replace/commit.h) put each
// in place, FILES.BBS becoming FILES.ORG.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "annotate/annotation.h"
#include "base/run_end.h"
#include "pending/pending_list.h"
#include "platform/host_names.h"
#include "replace/commit.h"
#include "replace/journal.h"
#include "replace/run_files.h"
#include "replace/temp_file.h"

// One file list between its copy and its replacement.
struct PreparedList {
  std::string directory;    // as the log spells it
  std::string list_name;    // directory\FILES.BBS
  std::string backup_name;  // directory\FILES.ORG
  // Every pending directory entry that names this list, in visiting order:
  // "C:\UP" and "C:\UP\." are two entries but one list.
  std::vector<DirectoryEntry*> directories;
  // Where each of directories found the list: a list linked into several
  // areas has several names, and each is to find the new list.
  std::vector<std::string> found_at;
  std::string host_path;  // where the list was found on the host first
  std::string identity;   // which file the list is, once it was copied
  // Where the commit's journals name the uploads its copy annotated, for
  // saying once it is in place: none where they name none.
  std::vector<replace::JournalPlace> journal_places;
  platform::File list;      // the list, where it stays open from its check to its copy
  bool stays_open = false;  // it stays open with its temporary up to the replacement
  std::vector<replace::OtherName> others;  // its other names, as found_at has them
  replace::TempFile temp;                  // directory\FILES.TMP, with the list it replaces
  // Uploads done: their annotation lines written, or found standing.
  int updates = 0;
  bool unchanged = false;  // no new line: the list is left as it is
  // A file of the area's that has the name of FILES.ORG or FILES.TMP, as the
  // program spells it; "" where none stands in the way.
  std::string in_the_way;
  std::string names_backup;  // a line of it names FILES.ORG, spelled so; "" where none does
  // The host's code where it would refuse the list's replacement (an
  // append-only or immutable list or directory), 0 where not: nothing is
  // made there then, and it counts as a rename that failed.
  int refused = 0;
  // Where the list has names (hard links) beyond those this run found for
  // it, what the reason line says about it: a new list under this run's
  // names alone would split it in two. Nothing is made there then either,
  // and it counts as a rename that failed. "" where it has no other names.
  std::string splits;
  // Where a new list would take the right to write it from its owner or
  // group, because it could not be given them, what the reason line says
  // about it; nothing is made there then either, and it counts as a rename
  // that failed. "" where its writers keep the right.
  std::string loses_writers;
  // Each line the copies added, marked "+", after the list line it follows,
  // where they are to be shown.
  bool shows_lines = false;
  std::string shown;
  bool in_place = false;  // put in place, FILES.BBS kept as FILES.ORG
};

// Thrown by prepare_file_lists where another twk run holds an area's
// FILES.TMP, or its list while it puts its own new one there. Nothing of this
// run's has changed, and every temporary of it is gone by the time it is
// caught, so the run may start over once that run is done.
struct AreaHeld {
  std::string directory;  // as the log spells it
  int error;              // the host's code
  // Where it was met: its FILES.TMP not created, or its list, which that
  // run is putting in place this moment, not opened again.
  replace::Stage stage;
};

// Ends the run as one that met held ends, once it has waited as long as it
// may: as today without waiting, with status 2 or 1.
[[noreturn]] void end_as_held(const AreaHeld& held);

// What putting the lists in place came to.
struct Annotated {
  int updates = 0;  // annotation lines in the lists put in place
  // What is printed for each list that could not be put in place; each
  // line is one non-fatal error.
  std::vector<std::string> rename_errors;
  // Why, for each list that could not be put in place.
  std::vector<Refused> rename_refused;
  // The fatal failure that stopped it, after the lists before were in place.
  std::optional<RunEnd> stopped;
  // Whether the journal still says what a later run needs: an upload whose
  // annotation it found standing is left for that run.
  bool journal_still_says = false;
  // Whether any upload is left for a later run, not done
  // (FileEntry::left_for_later).
  bool any_left_for_later = false;
  // For each upload left for a later run whose file has waited more than a
  // day for its line, what standard error is told, also in a quiet run.
  std::vector<std::string> waiting;
  // For each file of an area's that stood in the way, what is printed after
  // the lines above; they are not counted.
  std::vector<std::string> in_the_way;
};

// Checks the file list of every pending directory, then copies each with
// its annotations to FILES.TMP and flushes them all to disk; throws
// AreaHeld where another twk run holds one of them. Beyond the
// files the run may keep open, a list's temporary takes the name that
// run_tag, a tag of this run's own, gives it instead, and is closed.
// With show_lines, each list keeps the lines it gets, to be shown. After a
// run on the same log that was stopped while it put lists in place (its
// journal names lists), a list that it left under its temporary's name
// only is put in place first, and an annotation counts as written by that
// run only where journal says it put it in that very list. Every list is
// added to run, which outlives the lists.
std::deque<PreparedList> prepare_file_lists(platform::HostNames& names, PendingList& pending,
                                            const AnnotationStyle& style,
                                            const std::string& run_tag, bool show_lines,
                                            const replace::Journal& journal,
                                            replace::RunFiles& run);

// What one file list would get.
struct ListPreview {
  std::string list_name;  // directory\FILES.BBS, as the log spells it
  // Each line it would get, marked "+", after the list line it would follow.
  std::string added;
  int updates = 0;  // as the summary would count them
};

// Checks and reads the file list of every pending directory as
// prepare_file_lists does, and says what each would get instead of
// writing it anywhere.
std::vector<ListPreview> preview_file_lists(platform::HostNames& names, PendingList& pending,
                                            const AnnotationStyle& style,
                                            const replace::Journal& journal);

// Whether the list's copy is to take its place: it has new lines, and
// nothing stands in the way.
bool is_to_replace(const PreparedList& prepared);

// Whether any of lists is to take its place, so that the commit needs its
// journal.
bool any_to_replace(const std::deque<PreparedList>& lists);

// The lists of the journals of a run over lists, one journal for each of
// the run's logs (FileEntry::log), by its place: for each list, the uploads
// of that log whose annotation it will hold.
void add_journal_lists(std::deque<PreparedList>& lists, std::vector<replace::Journal>& journals);

// Puts every prepared list in place through commit, with what the BBS
// appended to it meanwhile, keeping the old one as FILES.ORG, and has the
// renames reach the disk; stops at the first fatal failure. Holds the
// uploads of every list that could not be put in place, and those whose
// file is in its directory but not yet in its list.
Annotated replace_file_lists(platform::HostNames& names, std::deque<PreparedList>& lists,
                             const AnnotationStyle& style, replace::Commit& commit);
