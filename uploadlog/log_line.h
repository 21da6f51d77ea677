// One line of the upload log that the BBS writes, in either of its forms:
//   Jane Doe UL C:\MAX\FILE\UP\GAME.ZIP (51234b), Dec-22-26 12:13:05
//   Jane Doe UL C:\UP\GAME.ZIP 512, 01-02-94 10:15
// A line whose first byte is "*" was handled by an earlier run.
#pragma once

#include <string_view>

#include "pending/upload_record.h"

// What is wrong with a new log line, if anything.
enum class LineFault {
  none,
  missing_separator,  // " UL ", a space after the name or date, or ", "
  no_directory,       // no "\" or "/" ends a directory after " UL "
};

// Whether line was handled by an earlier run.
bool is_handled(std::string_view line);

// Cuts a new line into record, or says what is wrong with it.
LineFault parse_log_line(std::string_view line, UploadRecord& record);
