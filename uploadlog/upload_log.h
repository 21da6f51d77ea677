// The upload log pass: copies the log to the temporary log, marking each new
// line with "*" and filing its upload in the pending list.
#pragma once

#include "pending/pending_list.h"
#include "platform/text_file.h"

// Copies every line of log to temporary_log; returns the new entries.
int read_upload_log(platform::TextReader& log,
                    platform::TextWriter& temporary_log, PendingList& pending);

// Copies what the BBS appended to log since it was read, unchanged and
// unmarked, so that the next run handles it. Returns whether there was any.
bool copy_appended_lines(platform::TextReader& log,
                         platform::TextWriter& temporary_log);
