// Fuzzes the upload log pass. Besides crashes it checks that the marked log
// is the input log with "*" in front of exactly the new lines.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/fatal.h"
#include "tests/fuzz/memory_file.h"
#include "uploadlog/upload_log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::freopen("/dev/null", "w", stdout)) abort();  // the run's messages
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::File log, copy;
  log.handle = memory_file(data, size);
  copy.handle = memory_file(nullptr, 0);
  // What the reader makes of the input, line by line, for the expectation.
  std::vector<std::string> lines;
  {
    platform::TextReader reader(log);
    for (std::string_view line; platform::read_line(reader, line);) lines.emplace_back(line);
  }
  lseek(log.handle, 0, SEEK_SET);
  platform::TextReader reader(log);
  platform::TextWriter writer(copy);
  PendingList pending;
  int new_entries;
  try {
    new_entries = read_upload_log(reader, writer, pending);
  } catch (const RunEnd& end) {
    if (end.status != 10 && end.status != 15) abort();
    return 0;  // a malformed line: the log is not replaced
  }
  if (!platform::flush_text(writer)) abort();
  std::string expected;
  int unmarked = 0;
  for (const std::string& line : lines) {
    bool handled = !line.empty() && line[0] == '*';
    expected += with_crlf(handled ? line : "*" + line);
    if (!handled) ++unmarked;
  }
  if (unmarked != new_entries || contents(copy) != expected) abort();
  return 0;
}
