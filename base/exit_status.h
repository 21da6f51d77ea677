// The exit statuses that batch jobs test. A normal end's status is the
// number of non-fatal errors (a file list that could not be put in place),
// 0 when there were none; every other status is a fatal end, where the
// message printed tells apart the failures that share a number.
#pragma once

namespace exit_status {

constexpr int success = 0;           // a normal end without errors, or the help shown
constexpr int most_non_fatal = 255;  // the count of non-fatal errors stops here

constexpr int list_unreadable = 1;   // a FILES.BBS could not be opened or read
constexpr int log_not_saved = 2;     // the marked log could not replace the log
constexpr int list_temp_failed = 2;  // a FILES.TMP could not be created
constexpr int log_unreadable = 3;    // the upload log could not be opened or read
constexpr int write_failed = 4;      // a write failed: disk full, quota, I/O error
constexpr int log_temp_failed = 5;   // the temporary log could not be created
constexpr int bad_spacing = 6;       // -S outside 1..59
constexpr int out_of_memory = 9;
constexpr int list_missing = 10;      // some directory's file list missing or unreadable
constexpr int log_malformed = 10;     // a separator that a new log line needs is missing
constexpr int bad_colour = 11;        // -C outside 0..15
constexpr int too_many_colours = 12;  // a fifth -C
constexpr int bad_switch = 13;        // one or more switches not known
constexpr int log_corrupted = 15;     // a new log line without a directory

}  // namespace exit_status
