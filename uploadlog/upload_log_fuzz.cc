// Fuzzes the log parser and the upload log pass. Besides crashes it checks
// that the parser takes a line without a fault only when the pass can file
// it, that the pass stops on a malformed new line unless it is the last,
// without its line break, and that the marked log is the input log with "*"
// in front of exactly the new lines (behind a byte-order mark, where one
// opens a line) and such a last line, if the pass went on, as it is.
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_end.h"
#include "tests/fuzz/memory_file.h"
#include "uploadlog/log_line.h"
#include "uploadlog/upload_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::File log(memory_file(data, size), "log");
  platform::File copy(memory_file(nullptr, 0), "copy");
  // What the reader makes of the input, line by line, for the expectation.
  std::vector<std::string> lines;
  {
    platform::TextReader reader(log);
    for (std::string_view line; platform::read_line(reader, line);) lines.emplace_back(line);
  }
  std::string expected;
  int unmarked = 0;
  bool malformed = false;       // a new line that must stop the pass
  bool may_be_written = false;  // a last line without its break that does not parse
  for (std::size_t at = 0; at < lines.size() && !malformed; ++at) {
    const std::string& line = lines[at];
    std::string_view content = platform::line_content(line);
    if (is_handled(content)) {
      expected += with_crlf(line);
      continue;
    }
    UploadRecord record;
    // What is printed when a malformed line stops the pass, and which such
    // last lines do, is the unit tests' business.
    if (parse_log_line(content, record) != LineFault::none) {
      may_be_written = at + 1 == lines.size() && line.back() != '\n';
      malformed = !may_be_written;
      expected += line;  // as it is, where the pass goes on
      continue;
    }
    std::string named = std::string(record.caller) + " UL " + std::string(record.directory);
    if (content.find(named) == std::string::npos) abort();
    // A byte-order mark stays in front of the "*".
    expected += with_crlf(line.substr(0, line.size() - content.size()) + "*" +
                          std::string(content));
    ++unmarked;
  }
  lseek(log.handle(), 0, SEEK_SET);
  platform::TextReader reader(log);
  platform::TextWriter writer(copy);
  PendingList pending;
  platform::HostNames fs;
  int new_entries = 0;
  bool stopped = false;
  try {
    new_entries = read_upload_log(fs, reader, writer, pending).new_entries;
  } catch (const RunEnd&) {
    stopped = true;
  }
  if (stopped != malformed && !may_be_written) abort();
  if (stopped) return 0;
  if (!platform::flush_text(writer)) abort();
  if (unmarked != new_entries || contents(copy) != expected) abort();
  return 0;
}
