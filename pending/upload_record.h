// One new upload log line, cut into its fields.
#pragma once

#include <string>

struct UploadRecord {
  std::string file_name;
  std::string directory;  // the upload directory, without its last separator
  std::string caller;
  std::string date;
};
