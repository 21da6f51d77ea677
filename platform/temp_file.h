// Replacing a file that the BBS depends on, without ever losing it.
//
// twk never rewrites the upload log or a FILES.BBS where it stands. It
// writes the new contents to a temporary file beside it and puts that in
// place in one step, so that at any moment (power loss, kill -9, Ctrl-C)
// the name holds either the old file or the complete new one:
//
//   1. create_temp: a stale temporary of that name, left by a run that was
//      killed, is removed; the new one is created exclusively, without
//      following a symbolic link, locked for twk alone, and given the rights
//      of the file it will replace.
//   2. Write through a TextWriter over temp.file.
//   3. flush_text, then flush_to_disk: the writer's buffer goes to the host
//      and the file to stable storage. Every write error shows here, before
//      anything was replaced. Several temporaries flushed one after the
//      other let the file system commit them together.
//   4. close_file, then put it in place in one step: replace_file for the
//      log, replace_keeping_backup for a file list (which keeps the old list
//      as FILES.ORG). Set done: from here on it is in place, or it is the
//      complete new file that stays for the sysop because the rename failed.
//   5. flush_directory_of, so that the rename itself is durable.
//
// A TempFile that is not done is removed when it goes out of scope, so a
// fatal error on the way leaves no partial file behind.
#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

struct TempFile {
  TempFile() = default;
  TempFile(TempFile&&) = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  File file;
  std::string name;    // as the program formed it, for messages
  bool done = false;   // in place or kept: the destructor leaves it alone
};

// Step 1: creates name afresh beside model, the file it is to replace.
bool create_temp(TempFile& temp, const std::string& name, const File& model);

}  // namespace platform
