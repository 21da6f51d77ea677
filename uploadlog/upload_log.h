// The upload log pass: copies the log to its marked copy, marking each new
// line with "*" and filing its upload in the pending list.
#pragma once

#include "pending/pending_list.h"
#include "platform/file.h"
#include "platform/text_file.h"

// Copies every line of log to marked, each new one with "*" in front, its
// upload filed in pending under the directory that its path finds through
// names; returns the new entries. A malformed new line ends the run before
// anything has changed: "Error in Log file." (10) for a missing separator,
// "Invalid path in line: <line>" and "Corrupted log file" (15) for a
// missing directory.
int read_upload_log(platform::HostNames& names, platform::TextReader& log,
                    platform::TextWriter& marked, PendingList& pending);
