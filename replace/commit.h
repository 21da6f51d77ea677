// A run's commit: how the new files of one run take the places of the old
// ones, so that whatever stops the run, every file is the old one or the
// new one, and the next run finishes the work without annotating an upload
// twice.
//
// A TempFile (replace/temp_file.h) replaces one file safely. A run replaces
// many: every file list that gets new lines, and the log whose lines say
// which uploads are done. Their order is what keeps the log true:
//
//   0. Before a Commit: every temporary is written and has reached stable
//      storage (TempFile steps 1 to 3, many flushed together), so that a
//      failure up to there changes nothing and removes every temporary.
//   1. A Commit holds the signals that ask the process to end (Ctrl-C,
//      SIGTERM, SIGHUP) for as long as it lives: once the first list is in
//      place, only a kill or a power cut stops the run before the log says
//      what was done.
//   2. write_journal, for each log of the run: before the first list is
//      put in place, the journal beside the log (replace/journal.h) says
//      which of that log's new lines this run has in flight, and reaches
//      stable storage. A run stopped after this leaves annotated lists
//      under logs that do not mark them; the next run reads each log's
//      journal and counts the annotations it finds for those lines as
//      written, and for no others.
//   3. place_list, for each list in turn: its temporary takes in what the
//      BBS appended and takes the list's place, the old list kept as
//      FILES.ORG, and a line at the end of each journal that names uploads
//      in it says so. A rename that the host refuses leaves that list as it
//      was and the run goes on; its uploads stay unmarked.
//   4. flush_lists: the directories of every list put in place record the
//      renames on stable storage, before the log is marked, so that a crash
//      never leaves a marked log over lists without their annotations.
//   5. place_log, last, for each log in turn: the marked copy of the log,
//      rewritten first where some uploads were left for a later run after
//      all, takes the log's place, its directory is flushed, and its
//      journal goes: the log says it all now. keep_log instead, where no
//      line is to be marked: the log keeps its bytes and identity.
//
// Each step is taken at most once and in this order (step 5 once for each
// log); a failure that ends the run leaves the Commit where it stopped,
// the journals of the logs not yet placed standing for the next run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_names.h"
#include "platform/process.h"
#include "platform/result.h"
#include "replace/journal.h"
#include "replace/outcome.h"
#include "replace/temp_file.h"

namespace replace {

// Where a journal of the run names the uploads of a list: the journal, by
// its log's place among the run's logs, and the list's entry in it.
struct JournalPlace {
  std::size_t journal;
  std::size_t entry;
};

class Commit {
 public:
  // Defers the signals that ask the process to end, for the journals at
  // journal_paths, one beside each log of the run, in the run's order of
  // the logs; a list that another twk run holds at its rename is waited
  // for, at most for wait.
  Commit(platform::HostNames& names, std::vector<std::string> journal_paths,
         std::chrono::milliseconds wait);
  Commit(const Commit&) = delete;
  Commit& operator=(const Commit&) = delete;

  // 2. The journal of the log at place log, written only where a list is
  // to be placed, and for every log before the first list is.
  platform::Result<> write_journal(std::size_t log, const Journal& journal);

  // 3. Puts one list's temporary in place with what the BBS appended,
  // keeping the old list as backup_name and giving the new one each of
  // others' names too; then says at the end of each journal that names its
  // uploads, at journal_places, that it is in place.
  Outcome place_list(TempFile& temp, const CopyLines& copy, const std::string& backup_name,
                     std::vector<OtherName>& others,
                     const std::vector<JournalPlace>& journal_places);

  // 4. Has the renames of every list placed reach stable storage, with no
  // more than may_open directories open at a time: how each went, in the
  // order they were placed.
  std::vector<Outcome> flush_lists(std::size_t may_open);

  // 5. Puts the marked copy of the log at place log in place, with what
  // the BBS appended taken in by copy; rewritten first by rewrite, where
  // given, from the log's start. Then its journal goes, unless another run
  // wrote one for the new log meanwhile.
  Outcome place_log(std::size_t log, TempFile& temp, const CopyLines& copy,
                    const CopyLines* rewrite);

  // 5, where no line of the log at place log is to be marked: its
  // temporary is rolled back, and its journal goes unless it still says
  // what a later run on the log needs (journal_needed): annotations that
  // stand for lines that stay unmarked.
  void keep_log(std::size_t log, TempFile& temp, bool journal_needed);

 private:
  // Where the commit stands: each step comes after the ones before it.
  enum class Step { started, journaled, lists_placed, lists_flushed, logs };
  // One log's journal.
  struct LogJournal {
    std::string path;
    platform::File file;        // open to say which lists are in place
    bool names_placed = false;  // a list it may name uploads in is in place
    bool done = false;          // its log is placed or kept: it is settled
  };
  void advance(Step to);
  void remove_stale_journal(LogJournal& journal, const std::string& log_identity);
  void remove_journal(LogJournal& journal);

  platform::HostNames& names_;
  std::vector<LogJournal> journals_;  // by the log's place
  std::chrono::milliseconds wait_;
  SignalsDeferred signals_deferred_;
  Step step_ = Step::started;
  std::size_t journaled_ = 0;            // how many journals were written
  std::vector<const TempFile*> placed_;  // the lists put in place, in order
};

}  // namespace replace
