// The logs of a run: every log argument, each a log's name or a multi-node
// BBS's pattern for its nodes' logs.
//
// A BBS with several nodes names its upload log with a "*" in its
// configuration, "C:\MAX\UL*.LOG", and each node writes its own log, the
// first "*" of the name being the node's number as two lower-case hex
// digits: UL01.LOG, UL0a.LOG. twk takes the pattern as the BBS gives it, on
// every host (a POSIX shell leaves it alone where it is quoted, and
// expands it into several arguments where it is not: twk takes them all).
#pragma once

#include <string>
#include <vector>

#include "platform/host_names.h"

// The BBS's name for the node's log that entry, a name in the log's
// directory, is, where pattern is the file name of the log with its "*":
// pattern with the "*" replaced by entry's two hex digits, in lower case,
// where the rest of entry is pattern's without regard to ASCII case; ""
// where entry is no node's log.
std::string node_log_name(const std::string& pattern, const std::string& entry);

// Whether argument names its logs by a pattern: its file name holds a "*".
bool is_node_pattern(const std::string& argument);

// The names of the logs that arguments give, in byte order, each once: a
// name as given, a pattern as the name of each node's log its directory
// holds. A pattern that finds none ends the run as a missing log would,
// with status 3.
std::vector<std::string> log_names(platform::HostNames& names,
                                   const std::vector<std::string>& arguments);
