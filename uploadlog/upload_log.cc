#include "uploadlog/upload_log.h"

#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "base/run_end.h"
#include "uploadlog/log_line.h"

namespace {

// What a malformed new line means for the run: it ends, and as the log is
// not replaced the sysop can mend the line and run twk again.
void stop_on(LineFault fault, std::string_view line) {
  switch (fault) {
    case LineFault::none:
      return;
    case LineFault::missing_separator:
      throw RunEnd{exit_status::log_malformed, "Error in Log file.\n"};
    case LineFault::no_directory:
      // line keeps its own line break, so an empty line follows it.
      fatal_error("Corrupted log file", exit_status::log_corrupted,
                  "Invalid path in line: " + std::string(line) + "\n");
  }
}

// How many bytes at the start of raw are whole lines handled by an earlier
// run that end in CR LF already: they are copied as they are, at once.
std::size_t handled_lines(std::string_view raw) {
  std::size_t at = 0;
  while (at < raw.size() && raw[at] == '*') {
    const void* newline = std::memchr(raw.data() + at, '\n', raw.size() - at);
    if (newline == nullptr) break;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - raw.data());
    if (raw[end - 1] != '\r') break;  // a bare LF: the line gets its CR LF below
    at = end + 1;
  }
  return at;
}

}  // namespace

int read_upload_log(platform::HostNames& names, platform::TextReader& log,
                    platform::TextWriter& marked, PendingList& pending) {
  int new_entries = 0;
  std::string_view line;
  UploadRecord record;
  for (;;) {
    if (std::size_t run = handled_lines(platform::buffered(log)); run > 0) {
      platform::pass_on(log, marked, run);
      continue;
    }
    if (!platform::read_line(log, line)) break;
    std::string_view content = platform::line_content(line);
    if (is_handled(content)) {
      platform::write_line(marked, line);
      continue;
    }
    ++new_entries;
    stop_on(parse_log_line(content, record), content);
    // A byte-order mark stays in front, the mark goes before the content.
    platform::write_text(marked, line.substr(0, line.size() - content.size()));
    platform::write_text(marked, "*");
    platform::write_line(marked, content);
    // The host is asked once for each spelling, however many uploads use it.
    if (!pending.knows(record.directory)) {
      std::string path(record.directory);
      pending.add_directory(path, platform::directory_identity(names, path));
    }
    pending.add_file(record);
  }
  return new_entries;
}
