// The upload log pass: copies the log to its marked copy, marking each new
// line with "*" and filing its upload in the pending list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "pending/pending_list.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/text_file.h"
#include "replace/journal.h"

// The first new line of the log that uploads into a directory.
struct FirstUpload {
  const DirectoryEntry* directory;
  std::uint64_t line;  // its line number, 1 for the first line of the log
};

// What the log pass found.
struct LogPass {
  int new_entries = 0;
  // Each new line's upload as filed, in the order of the log.
  platform::LargeArray<FileEntry*> filed;
  // Bytes of the log that its lines take up: not a line the BBS is still
  // writing, which is no line of this run.
  std::uint64_t read = 0;
  // Each directory's first upload, in the order of the log.
  std::vector<FirstUpload> first_uploads;
  std::uint32_t log = 0;  // the log's place among the run's logs
};

// Copies every line of log to marked, each new one with "*" in front, its
// upload filed in pending under the directory that its path finds through
// names. journal says which new lines a stopped run annotated, and in
// which list. Each upload is filed as one of the log at place log among
// the run's logs; uploads of the logs before it may be filed already, and
// a directory's first upload is its first of this log. A malformed new line ends the
// run before anything has changed: "Error in Log file." (10) for a missing
// separator, "Invalid path in line: <line>" and "Corrupted log file" (15)
// for a missing directory; two reason lines on the log name the line by
// its number, with what it lacks, and the command that sets it aside. But a last line without its
// line break that does not parse is the line the BBS is writing: it is copied as it is, neither
// counted nor filed, for the next run.
LogPass read_upload_log(platform::HostNames& names, platform::TextReader& log,
                        platform::TextWriter& marked, PendingList& pending,
                        const replace::Journal& journal = {}, std::uint32_t log_place = 0);

// What tells the uploads of the first count new lines of a log apart from
// any others: a hash of their file names, dates and callers, in order. A
// journal keeps it, so that a log whose new lines are no longer the ones it
// names (rotated, made anew, rewritten) is not taken for the one it is of.
std::uint64_t hash_of_uploads(const LogPass& pass, std::size_t count);

// Takes back what journal said of pass's uploads where the log's first new
// lines are not the ones it names: then it says nothing of them.
void check_journal(LogPass& pass, replace::Journal& journal);

// The command that sets the line of number aside in the log at log_path,
// the host's path, with a "*" in front of it: a sed command for sh, on
// Windows a PowerShell one for cmd (set_aside-<host>.cc).
std::string set_aside_command(std::uint64_t number, const std::string& log_path);

// Where end is status 10 for missing lists, a reason line on the log at
// log_path after each list of a directory that pass filed uploads into: its
// first such line, and the command that sets it aside, for an area that was
// removed from the BBS.
void point_at_first_uploads(RunEnd& end, const LogPass& pass, const std::string& log_path);

// Copies every line of log, as read_upload_log read it, to marked again,
// with "*" in front of the new lines whose uploads are done only: the n-th
// new line where done[n]. New lines past done, which the BBS appended
// since, stay as they are.
void mark_done(platform::TextReader& log, platform::TextWriter& marked,
               const std::vector<bool>& done);

// Copies every line of log, which another run put in the place of read,
// the log that read_upload_log read, to marked: with "*" in front of each
// new line that is also the n-th new line of read where done[n], as often
// as read has it so.
void mark_done_lines(platform::TextReader& log, platform::TextWriter& marked,
                     platform::TextReader& read, const std::vector<bool>& done);
