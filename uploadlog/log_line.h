// One line of the upload log that the BBS writes, in either of its forms:
//   Jane Doe UL C:\MAX\FILE\UP\GAME.ZIP (51234b), Dec-22-26 12:13:05
//   Jane Doe UL C:\UP\GAME.ZIP 512, 01-02-94 10:15
// A line whose first byte is "*" was handled by an earlier run.
#pragma once

#include <string>
#include <string_view>

#include "pending/upload_record.h"

// What is wrong with a new log line, if anything: the first field or
// separator that the parser looked for and did not find.
enum class LineFault {
  none,
  nul_byte,        // a NUL byte anywhere in the line
  lone_cr,         // a CR that ends no line: CR-only line ends read as one line
  no_upload_mark,  // no " UL " after the caller
  no_caller,       // " UL " only among the blanks in front of the caller
  no_directory,    // no "\" or "/" ends a directory after " UL "
  no_name_end,     // no space after the file name
  no_date_mark,    // no ", " before the date
  no_date_end,     // no space after the date
};

// Whether line was handled by an earlier run.
bool is_handled(std::string_view line);

// Cuts a new line into record, or says what is wrong with it.
LineFault parse_log_line(std::string_view line, UploadRecord& record);

// What fault says is wrong, worded to follow "line 12 ": "lacks the \", \"
// before the date".
std::string_view fault_text(LineFault fault);

// line, without its line break, as a reason line shows it: a byte that is
// not printable ASCII as \xNN, and no more than 60 bytes in all, the last
// three "..." where the rest is left out.
std::string shown_line(std::string_view line);
