// One new upload log line, cut into its fields: views into the line, valid
// as long as it is. The pending list keeps copies of its own.
#pragma once

#include <string_view>

struct UploadRecord {
  std::string_view file_name;
  std::string_view directory;  // the upload directory, without its last separator
  std::string_view caller;
  std::string_view date;
};
