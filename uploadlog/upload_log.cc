#include "uploadlog/upload_log.h"

#include <string>

#include "uploadlog/log_line.h"

int read_upload_log(platform::TextReader& log,
                    platform::TextWriter& temporary_log, PendingList& pending) {
  int new_entries = 0;
  std::string_view line;
  UploadRecord record;
  while (platform::read_line(log, line)) {
    if (is_handled(line)) {
      platform::write_line(temporary_log, line);
      continue;
    }
    ++new_entries;
    parse_log_line(std::string(line), record);
    platform::write_text(temporary_log, "*");
    platform::write_line(temporary_log, line);
    select_or_add_directory(pending, record.directory);
    add_file(pending, record);
    rewind_cursor(pending);
  }
  return new_entries;
}

bool copy_appended_lines(platform::TextReader& log,
                         platform::TextWriter& temporary_log) {
  std::string_view line;
  bool copied = false;
  while (platform::read_line(log, line)) {
    platform::write_line(temporary_log, line);
    copied = true;
  }
  return copied;
}
