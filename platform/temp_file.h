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
//      keeping the old one under its own backup name. From then on it is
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
// A run replaces several files, not one: every temporary is through step 3
// before the first is put in place, the file lists go first and the log
// last, and the signals that ask the process to end wait meanwhile. Where
// what a temporary is to hold changes after step 3 (the log, once some of
// its uploads are held back), rewrite copies it anew before step 4. A run
// that still stops in between (kill -9, power loss, a refused rename) has
// annotated lists and an unmarked log; it leaves a journal beside the log
// for that, from which the next run knows which annotations stand already,
// so that run leaves every file as one uninterrupted run would have.
//
// As everywhere in the host layer, a step that the host refuses for want of
// memory or descriptors ends the run as exhausted instead of returning.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/host_names.h"
#include "platform/result.h"

namespace platform {

// Where replacing a file stopped.
enum class Stage {
  done,               // every step so far went well
  not_created,        // the temporary could not be created and locked
  rights_not_kept,    // the temporary could not be given the source's rights
  source_unreadable,  // the source could not be read, or opened again
  not_written,        // the temporary could not be written, flushed or closed
  temporary_lost,     // it is not the file this run made any more
  no_backup,          // the backup could not be made; nothing was replaced
  not_replaced,       // the source is still in place; the temporary keeps its name
  not_on_disk,        // in place, but not all of it is on stable storage yet
};

// How far a step of the protocol got, with the host's code where it stopped.
struct Replaced {
  Stage stage = Stage::done;
  int error = 0;
  explicit operator bool() const { return stage == Stage::done; }
};

// What one copy of a source's lines into its temporary came to.
struct Copied {
  std::uint64_t lines = 0;  // lines copied
  int added = 0;            // lines the copy added to them
  bool broken_off = false;  // the last line copied has no line break (yet)
  Replaced outcome;         // source_unreadable or not_written where it failed
};

// Copies the lines of source, from where its reading stands to its end, into
// temp, where its writing stands. replaced: where the copy starts over,
// from the start of source into an emptied temporary, so that whatever an
// earlier copy took note of is to be forgotten: the file copied before,
// read from its start, where another program put source in its place, or
// source itself, copied again once the BBS ended its last line. nullptr
// for every other copy.
using CopyLines = std::function<Copied(File& source, File& temp, File* replaced)>;

// Another name of the source's, in another directory, that is to find the
// new file too.
struct OtherName {
  std::string host_path;    // where the source has that name
  std::string temp_name;    // the program's name of a temporary beside it
  std::string backup_name;  // the program's name of its backup
  Replaced outcome;         // how giving it the new file went
};

class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // 1. Creates name afresh beside source, the open file it is to replace,
  // and takes source over; with tag, under a name of this run's own
  // instead. names is where it rolls back, if it must.
  Replaced create(HostNames& names, const std::string& name, File source,
                  const std::string& tag = "");

  // The temporary's name as the program formed it, for messages.
  const std::string& name() const { return name_; }
  // The lines that the copies added to what the temporary holds now.
  int added() const { return added_; }
  // Which file the source is: the one that its name found once the
  // temporary was locked.
  std::string source_identity() const;

  // 2 and 3. Copies the source with copy and has the temporary reach
  // stable storage.
  Replaced write(const CopyLines& copy);
  // 2 alone: flush_all then does 3.
  Replaced copy_in(const CopyLines& copy);

  // Once the temporary is on disk (3), closes the source, and a temporary
  // created with a tag, keeping what was read of the source and which
  // files they are: a run over thousands of lists keeps few files open.
  Result<> put_aside();

  // 4 and 5. Takes in what the BBS appended with copy, copying anew where
  // another program replaced the source, and puts the temporary in the
  // source's place in one step: over it (the log), or keeping the source's
  // old contents under backup_name, where an older backup is removed first,
  // and giving the new file each of others' names too.
  Replaced put_in_place(const CopyLines& copy);
  Replaced put_in_place(const CopyLines& copy, const std::string& backup_name,
                        std::vector<OtherName>& others);

  // 6. Makes the source's directory record the rename on stable storage.
  Replaced flush_directory() const;

  // Copies the source with copy once more, from its start, into the emptied
  // temporary, and has that reach stable storage: where what is to be
  // written changed after the first copy.
  Replaced rewrite(const CopyLines& copy);

  // Removes the temporary now, as going out of scope would, and lets the
  // source be: it is not to be replaced.
  void roll_back();

 private:
  friend std::vector<Replaced> flush_all(const std::vector<TempFile*>& temps);
  friend std::vector<Replaced> flush_directories(const std::vector<const TempFile*>& temps,
                                                 std::size_t may_open);
  Replaced take_up_named_source();
  Replaced copy_from_source(const CopyLines& copy, bool anew, File* replaced);
  Replaced copy_and_flush(const CopyLines& copy, bool anew, File* replaced);
  Replaced copy_anew(const CopyLines& copy);
  Replaced lock_source();
  Replaced reopen_aside(const CopyLines& copy);
  Replaced take_in_appended(const CopyLines& copy, bool adds_lines);
  Replaced copy_again(const CopyLines& copy, File* replaced);
  Replaced commit(const std::string* backup_name);
  Replaced take_in_after_rename(const CopyLines& copy);
  Replaced give_other_name(OtherName& other);
  Replaced place(const CopyLines& copy, const std::string* backup_name,
                 std::vector<OtherName>* others);
  Replaced put_in_place(const CopyLines& copy, const std::string* backup_name,
                        std::vector<OtherName>* others);
  void release_source_lock();

  HostNames* names_ = nullptr;  // where it was created
  File source_;
  File file_;
  std::string name_;
  int added_ = 0;
  int held_mode_ = -1;  // the mode to give the temporary at the commit
  // For a temporary with a tag: where the source's lock is taken, and the
  // lock itself while it is held.
  std::string lock_path_;
  File source_lock_;
  File placed_;  // the new file in its place, still locked, written at its end
  // What put_aside keeps: how far the source was read, and which files the
  // two are.
  bool aside_ = false;
  std::uint64_t source_read_ = 0;
  std::string source_identity_, file_identity_;
  bool settled_ = false;  // in place, or kept: not removed at the end
  // What the temporary holds of the source ends in the middle of a line.
  bool broken_off_ = false;
};
// 3 for each of temps, several at once: how each went, in their order.
std::vector<Replaced> flush_all(const std::vector<TempFile*>& temps);

// 6 for each of temps, several at once, with no more than may_open
// directories open at a time: how each went, in their order.
std::vector<Replaced> flush_directories(const std::vector<const TempFile*>& temps,
                                        std::size_t may_open);

// Whether target could be replaced right now, as far as the host can tell
// without trying: a file or directory that is append-only, immutable or
// read-only, or another user's file in a shared directory, refuses it.
Result<> can_replace(const File& target);

// Where a host without hard links makes the backup in two steps, a run
// stopped between them leaves the old file under backup_name and the
// complete new one under temp_name, and nothing under name. Gives the
// temporary the name, where it is so and the temporary is not empty (an
// empty one is the lock of a temporary with a tag): whether it did.
bool finish_replacement(HostNames& names, const std::string& name, const std::string& backup_name,
                        const std::string& temp_name);

}  // namespace platform
