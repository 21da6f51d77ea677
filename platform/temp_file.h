// Replacing a file that the BBS depends on, without ever losing it.
//
// twk never rewrites the upload log or a FILES.BBS where it stands. It
// writes the new contents to a temporary file beside it and puts that in
// place in one step, so that at any moment (power loss, kill -9, Ctrl-C)
// the name holds either the old file or the complete new one. A TempFile
// holds both files, the source it replaces (open for reading) and the
// temporary, and goes through these steps:
//
//   1. create: a stale temporary of that name, left by a run that was
//      killed, is removed; the new one is created exclusively, without
//      following a symbolic link, locked for twk alone, and given the rights
//      of the source.
//   2. Write through a TextWriter over file(), reading the source through a
//      TextReader over source(); flush_text hands the writer's buffer over.
//   3. flush: the temporary reaches stable storage. Every write error shows
//      by here, before anything was replaced. Several temporaries flushed
//      one after the other let the file system commit them together.
//      put_aside closes both files meanwhile, when there are many to
//      replace, and take_up opens them again; the temporary must still be
//      the file this run made.
//   4. Take in what the BBS appended: it appends to the source without
//      locking, so what it wrote since the source was read is copied the
//      same way and flushed, until a look finds nothing new
//      (take_in_appended, with the file lists' annotation); the commit
//      follows that last look at once.
//      Another program may have replaced the source meanwhile (another
//      twk, on another log that names the same list): source_in_place
//      tells, and reopen_source and empty start the copy again from the
//      file that stands there now.
//   5. commit_over (the log) or commit_keeping_backup (a file list, whose
//      old contents stay under the backup name, FILES.ORG): the temporary is
//      closed and put in place in one step, its lock held until it is there,
//      so that another twk cannot take it for a stale one in between. From
//      then on it is settled: in place, or, when the rename failed, the
//      complete new file that stays under its own name. can_replace asks
//      beforehand whether the host would refuse the rename.
//   6. flush_directory: the rename itself reaches stable storage.
//
// Roll back: a TempFile that is not settled is removed when it goes out of
// scope, so a fatal error on the way leaves no partial file behind.
//
// A run replaces several files, not one: every temporary is through step 3
// before the first commit, the file lists are committed first and the log
// last, and the signals that ask the process to end wait meanwhile. A run
// that still stops in between (kill -9, power loss, a refused rename) has
// annotated lists and an unmarked log; the next run copies those lists
// again, and the annotation pass writes no line that stands below its file's
// line already (annotate/copy.h), so that run leaves every file as one
// uninterrupted run would have.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace platform {

class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // 1. Creates name afresh beside source, the open file it is to replace,
  // and takes source over. fs is where it rolls back, if it must.
  Result create(FileSystem& fs, const std::string& name, File source);

  // 2. The temporary, to write the new contents to.
  File& file() { return file_; }
  // The file it replaces, to read from where its reading stands.
  File& source() { return source_; }
  // The temporary's name as the program formed it, for messages.
  const std::string& name() const { return name_; }

  // 3. Makes everything written so far reach stable storage.
  Result flush() { return flush_to_disk(file_); }

  // Once the temporary is on disk, closes it and the source, keeping what
  // was read of the source and which files they are: a run over thousands
  // of lists keeps only the files of one open at a time.
  Result put_aside();
  // What take_up found.
  enum class Resumed {
    ready,              // both open again; the source is read on from there
    source_replaced,    // another program put a new file in its place
    source_unreadable,  // it cannot be opened again
    temporary_lost,     // it is not the file this run made any more
  };
  // Opens both again, for step 4 and the commit. The temporary must be the
  // file this run made: another twk may have taken it for a stale one in
  // between, and then it is that run's, not to be touched.
  Resumed take_up();

  // Whether the source's name still finds the source, not a file that
  // another program put in its place since it was opened.
  bool source_in_place() const { return still_named(source_); }
  // Opens anew what the source's name finds now, to read it from its start.
  Result reopen_source();
  // Empties the temporary, for the new contents to be written anew.
  Result empty() { return empty_file(file_); }

  // 5. Puts the complete temporary in the source's place in one step.
  Committed commit_over();
  // 5. Keeps the source's old contents under backup_name, where an older
  // backup is removed first, and puts the complete temporary in its place.
  Committed commit_keeping_backup(const std::string& backup_name);

  // 6. Makes the source's directory record the commit on stable storage.
  Result flush_directory() const { return flush_directory_of(source_); }

 private:
  FileSystem* fs_ = nullptr;  // where it was created
  File source_;
  File file_;
  File lock_;  // the temporary's lock, held from its close until it is in place
  std::string name_;
  // What put_aside keeps: how far the source was read, and which files
  // the two are.
  std::uint64_t source_read_ = 0;
  std::string source_identity_, file_identity_;
  bool settled_ = false;  // in place, or kept: not removed at the end
};

}  // namespace platform
