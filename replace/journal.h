// What a run has in hand while it puts the file lists in place, left beside
// the log for the next run in case this one is stopped.
//
// Between the first list put in place and the marked log, a run that is
// stopped (kill -9, power loss, a refused rename) leaves lists that hold its
// annotations under a log that does not say so. The next run must not write
// those annotations again, yet it must not take an annotation that an
// earlier, finished run wrote for an upload of the same name, caller and
// date as proof that this upload was written. So before it puts the first
// list in place, a run writes the journal, and it removes it once the
// marked log is in place: the identity of the log it read and how far it
// read it. The new lines of that very log up to there are the ones it had
// in flight; only for those may an annotation that stands in a list already
// count as written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_names.h"
#include "platform/result.h"

namespace replace {

// Where the new lines that a stopped run had in flight end in the log of
// log_identity, as the journal name says: 0 where there is no journal, or
// it is of another log (the marked copy took the log's place since).
std::uint64_t journaled_end(platform::HostNames& names, const std::string& name,
                            const std::string& log_identity);

// Writes the journal name for the log of log_identity, whose first read
// bytes hold the lines the run handled, and has it reach stable storage.
platform::Result<> write_journal(platform::HostNames& names, const std::string& name,
                                 const std::string& log_identity, std::uint64_t read);

}  // namespace replace
