// One line of the upload log that the BBS writes, in either of its forms:
//   Jane Doe UL C:\MAX\FILE\UP\GAME.ZIP (51234b), Dec-22-26 12:13:05
//   Jane Doe UL C:\UP\GAME.ZIP 512, 01-02-94 10:15
// A line whose first byte is "*" was handled by an earlier run.
#pragma once

#include <string>
#include <string_view>

#include "uploadlog/upload_record.h"

// Whether line was handled by an earlier run.
bool is_handled(std::string_view line);

// Cuts a new line into record. A malformed line ends the run: "Error in Log
// file." (10) for a missing separator, "Invalid path in line" (15) for a
// missing directory.
void parse_log_line(const std::string& line, UploadRecord& record);
