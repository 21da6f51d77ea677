// Replacing a file that the BBS depends on, without ever losing it.
//
// twk never rewrites the upload log or a FILES.BBS where it stands. It
// writes the new contents to a temporary file beside it and puts that in
// place in one step, so that at any moment (power loss, kill -9, Ctrl-C)
// the name holds either the old file or the complete new one. A TempFile
// holds both files, the source it replaces (open for reading) and the
// temporary, and carries the whole protocol out:
//
//   1. create: a stale temporary of that name, left by a run that was
//      killed, is removed; the new one is created exclusively, without
//      following a symbolic link, locked for twk alone, and given the rights
//      of the source, or nothing more happens: a list or log that the BBS
//      could no longer write is worse than none replaced. (A mode that its
//      owner may not write waits for step 5, as the temporary may be opened
//      for writing again.) The temporary's lock is the source's: while it is
//      held, no other twk puts a new file in the source's place, so the
//      source's name must still find the file opened, or the file there now
//      is read instead.
//   2. write: the caller's CopyLines copies the source into the temporary.
//   3. The temporary reaches stable storage. Every write error shows by
//      here, before anything was replaced. Many temporaries are flushed
//      together (flush_all), so that the file system commits them at once,
//      and their directories too once they are in place. put_aside
//      then closes the source meanwhile, and a temporary created with a tag
//      too: a run with more lists than it may keep files open gives those a
//      name of its own (no other run uses it, so none takes them for stale
//      ones), and takes the source's lock under the plain name at step 4.
//   4. put_in_place, first: take in what the BBS appended. It appends to
//      the source without locking, so what it wrote since the source was
//      read is copied the same way, by the same CopyLines, and flushed,
//      until a copy finds nothing new. Another program may have replaced
//      the source meanwhile (another twk, on the same log by another path,
//      or on another log that names the same list): its name must still
//      find the file that was copied, or the copy is made anew from the
//      file that stands there now.
//   5. put_in_place, then: the temporary is closed and put in place in one
//      step, its lock held until it is there; a file list's old contents stay
//      under the backup name (FILES.ORG). A BBS that opened the source just
//      before may still be writing to it: what reaches it is taken into the
//      new file until nobody has it open for writing, where the host can
//      tell, or one look more, where it cannot. Other names of the source
//      (a list linked into several areas) then find the new file too, each
//      keeping the old one under its own backup name. A writer that still
//      has the old file open then writes where the next run finds it: the
//      old log keeps a second name through the rename, the old list is
//      its backup (replace/late_lines.h). From then on it is
//      settled: in place, or, when the rename failed, the complete new file
//      that stays under its own name. can_replace asks beforehand whether
//      the host would refuse the rename.
//   6. flush_directory: the rename itself reaches stable storage.
//
// A file that turns out not to need replacing (a list that gets no new
// line, a log with no new upload) is rolled back instead, so that it keeps
// its bytes, its identity and, for a list, its old backup.
//
// Roll back: a TempFile that is not settled is removed when it goes out of
// scope, so a fatal error on the way leaves no partial file behind.
//
// Where what a temporary is to hold changes after step 3 (the log, once
// some of its uploads are left for a later run), rewrite copies it anew
// before step 4.
//
// A run replaces several files, not one; the order in which its temporaries
// take their places, with the journal that lets the next run finish a
// stopped one, is the commit's (replace/commit.h). The host's own steps
// that these take are platform/host_steps.h.
//
// As everywhere in the host layer, a step that the host refuses for want of
// memory or descriptors ends the run as exhausted instead of returning.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/host_names.h"
#include "platform/host_steps.h"
#include "platform/result.h"
#include "replace/late_lines.h"
#include "replace/outcome.h"
#include "replace/run_files.h"

namespace replace {

// Another name of the source's, in another directory, that is to find the
// new file too.
struct OtherName {
  std::string host_path;    // where the source has that name
  std::string temp_name;    // the program's name of a temporary beside it
  std::string backup_name;  // the program's name of its backup
  Outcome outcome;          // how giving it the new file went
};

class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // 1. Creates name afresh beside source, the open file it is to replace,
  // and takes source over; with tag, under a name of this run's own
  // instead. names is where it rolls back, if it must. None of its names
  // (its temporary's, its backup's, its record's) may find one of run's
  // files, which outlive it.
  Outcome create(platform::HostNames& names, const std::string& name, platform::File source,
                 const RunFiles& run, const std::string& tag = "");

  // For the log, once created: what an old log that an earlier run kept
  // under its second name holds, and the log lacks, is appended to the log
  // before it is read (replace/late_lines.h).
  void take_in_old_log();

  // Where create stopped at writers_lost: who could write the source and
  // could not write the temporary.
  const platform::LostWriters& lost_writers() const { return lost_writers_; }
  // The temporary's name as the program formed it, for messages.
  const std::string& name() const { return name_; }
  // The lines that the copies added to what the temporary holds now.
  int added() const { return added_; }
  // Which file the source is: the one that its name found once the
  // temporary was locked.
  std::string source_identity() const;
  // Which file the temporary is: the one the source's name finds once it
  // is in place.
  const std::string& temporary_identity() const { return file_identity_; }

  // 2 and 3. Copies the source with copy and has the temporary reach
  // stable storage.
  Outcome write(const CopyLines& copy);
  // 2 alone: flush_all then does 3.
  Outcome copy_in(const CopyLines& copy);

  // Once the temporary is on disk (3), closes the source, and a temporary
  // created with a tag, keeping what was read of the source and which
  // files they are: a run over thousands of lists keeps few files open.
  platform::Result<> put_aside();

  // 4 and 5. Takes in what the BBS appended with copy, copying anew where
  // another program replaced the source, and puts the temporary in the
  // source's place in one step: over it (the log), or keeping the source's
  // old contents under backup_name, where an older backup is removed first,
  // and giving the new file each of others' names too. A temporary put
  // aside waits, at most for wait, for another twk run that holds the
  // source's plain temporary name at that moment.
  Outcome put_in_place(const CopyLines& copy);
  Outcome put_in_place(const CopyLines& copy, const std::string& backup_name,
                       std::vector<OtherName>& others, std::chrono::milliseconds wait);

  // 6. Makes the source's directory record the rename on stable storage.
  Outcome flush_directory() const;

  // Copies the source with copy once more, from its start, into the emptied
  // temporary, and has that reach stable storage: where what is to be
  // written changed after the first copy.
  Outcome rewrite(const CopyLines& copy);

  // Removes the temporary now, as going out of scope would, and lets the
  // source be: it is not to be replaced.
  void roll_back();

 private:
  friend std::vector<Outcome> flush_all(const std::vector<TempFile*>& temps);
  friend std::vector<Outcome> flush_directories(const std::vector<const TempFile*>& temps,
                                                std::size_t may_open);
  Outcome take_up_named_source();
  Outcome copy_from_source(const CopyLines& copy, bool anew, platform::File* replaced);
  Outcome copy_and_flush(const CopyLines& copy, bool anew, platform::File* replaced);
  Outcome copy_anew(const CopyLines& copy);
  Outcome lock_source(std::chrono::milliseconds wait);
  Outcome reopen_aside(const CopyLines& copy);
  Outcome take_in_appended(const CopyLines& copy, bool adds_lines);
  Outcome copy_again(const CopyLines& copy, platform::File* replaced);
  Outcome commit(const std::string* backup_name);
  Outcome replace_log();
  Outcome take_in_after_rename(const CopyLines& copy, const std::string* backup_name);
  void note_late_writer(const std::string* backup_name);
  void settle_late_lines();
  Outcome give_other_name(OtherName& other);
  Outcome place(const CopyLines& copy, const std::string* backup_name,
                std::vector<OtherName>* others, std::chrono::milliseconds wait);
  Outcome put_in_place(const CopyLines& copy, const std::string* backup_name,
                       std::vector<OtherName>* others, std::chrono::milliseconds wait);
  void release_source_lock();

  platform::HostNames* names_ = nullptr;  // where it was created
  const RunFiles* run_ = nullptr;         // the files its names may not find
  platform::File source_;
  platform::File file_;
  std::string name_;
  int added_ = 0;
  int final_mode_ = -1;                 // the mode to give the temporary at the commit
  platform::LostWriters lost_writers_;  // where the temporary could not keep the writers
  // For a temporary with a tag: where the source's lock is taken, and the
  // lock itself while it is held.
  std::string lock_path_;
  platform::File source_lock_;
  platform::File placed_;  // the new file in its place, still locked, written at its end
  // What put_aside keeps: how far the source was read, and which files the
  // two are.
  bool aside_ = false;
  std::uint64_t source_read_ = 0;
  std::string source_identity_;
  std::string file_identity_;  // the temporary's, from its create on
  bool settled_ = false;       // in place, or kept: not removed at the end
  // What the temporary holds of the source ends in the middle of a line.
  bool ends_unfinished_ = false;
  // Writers of the old file after the rename (replace/late_lines.h): the
  // old log's second name, where it was given one; whether a list's record
  // was left; whether anyone still had the old file open once this run was
  // done waiting.
  std::string second_name_;
  bool late_recorded_ = false;
  bool writers_remain_ = false;
};
// 3 for each of temps, several at once: how each went, in their order.
std::vector<Outcome> flush_all(const std::vector<TempFile*>& temps);

// 6 for each of temps, several at once, with no more than may_open
// directories open at a time: how each went, in their order.
std::vector<Outcome> flush_directories(const std::vector<const TempFile*>& temps,
                                       std::size_t may_open);

}  // namespace replace
