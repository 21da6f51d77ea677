// What a run has in hand while it puts the file lists in place, left beside
// the log for the next run in case this one is stopped.
//
// Between the first list put in place and the marked log, a run that is
// stopped (kill -9, power loss, a refused rename) leaves lists that hold
// its annotations under a log that does not say so. The next run must not
// write those annotations again, yet it must not take an annotation that
// an earlier, finished run wrote for an upload of the same name, caller and
// date as proof that this upload was written. So before it puts the first
// list in place, a run writes the journal: which log it read and how far,
// and for each list, which file the list is once put in place and which of
// the log's new lines have their annotation in it; right after each list
// takes its place, a line at the journal's end says so. Only where the
// journal says a list took its place, or the list is still that file (or
// that file is its backup, another run having put its own new list over it
// since), does the next run take an annotation that stands there for one of
// those lines as written: other nodes' runs may have put new lists over it
// many times since, each keeping what stood in it.
//
// Files are named by their identity with their birth time, so that a log
// rotated since, or a list removed and made anew, whose new file got the
// old inode number, is never taken for the file the journal names. A
// journal whose log is not the log now there, or is shorter than it was
// read, says nothing.
//
// The journal is written whole as a new file and renamed into place, so
// that a run stopped while it writes one leaves the one before; each run
// that writes one carries on the lines of the one before that it counts as
// written. It goes once the log that it names is no longer there: the run
// that marked the log removes it, and a run that finds it stale.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/host_names.h"
#include "platform/result.h"

namespace replace {

// The log's new lines by their place among them, first to last.
using LineRange = std::pair<std::uint32_t, std::uint32_t>;

// One list a run put in place, or found its uploads' lines standing in.
struct JournaledList {
  // The files, as platform::file_identity says, that hold the lines'
  // annotations: the new list, and for annotations that stood in the old
  // one already, the old one too, where the new one never took its place.
  std::vector<std::string> identities;
  std::vector<LineRange> lines;  // the new lines whose annotation they hold
  // The list took its place for certain: the run said so right after the
  // rename, or the run before it had found those annotations standing.
  bool placed = false;
};

// What a journal says.
struct Journal {
  std::string log_identity;      // the log the run read
  std::uint64_t read = 0;        // how many bytes of it the run read
  std::uint32_t new_lines = 0;   // how many new lines the run found in them
  std::uint64_t lines_hash = 0;  // what tells those lines' uploads apart
  std::vector<JournaledList> lists;
};

// The journal's host path: beside the log's file, the log's whole name on
// disk with ".JNL" after it, however the log was named.
std::string journal_path(const platform::File& log);

// What the journal at path says about the log of log_identity: nothing
// where there is none, where it does not read whole, or where it names
// another log. Whether the log's new lines are still the ones it names, the
// log pass tells (uploadlog/upload_log.h): a log rewritten in place keeps
// its identity.
Journal read_journal(const std::string& path, const std::string& log_identity);

// Puts journal in place at path, whole, and has it reach stable storage.
platform::Result<> write_journal(platform::HostNames& names, const std::string& path,
                                 const Journal& journal);

// The line that says, at the end of a journal, that its list at the place
// entry took its place: written right after the rename and not flushed on
// its own. A run killed before it has the list's identity to go by; one
// whose power failed lost the rename too where it lost the line, as the
// file system commits its changes in order.
std::string placed_line(std::size_t entry);

// Removes the journal at path where it names a log other than the file of
// log_identity, the log as it stands now: a journal that another run wrote
// for this log since stays.
void remove_stale_journal(platform::HostNames& names, const std::string& path,
                          const std::string& log_identity);

}  // namespace replace
