#include "uploadlog/log_line.h"

#include "platform/console.h"
#include "run/fatal.h"
#include "uploadlog/text_scan.h"

namespace {

const std::size_t none = std::string::npos;

[[noreturn]] void invalid_path(const std::string& line) {
  // line keeps its own line break, so an empty line follows it.
  say("Invalid path in line: " + line + "\n");
  fatal_error("Corrupted log file", 15);
}

// Where the directory ends: the last "\" or "/" before the last ", ", so
// that a separator in the date, the time or after them cannot move it.
std::size_t directory_end(const std::string& line) {
  std::size_t comma = line.rfind(", ");
  std::size_t before = comma == none ? line.size() : comma;
  if (before == 0) return none;
  return line.find_last_of("\\/", before - 1);
}

std::size_t leading_white_space(const std::string& line) {
  std::size_t p = 0;
  while (p < line.size() && is_white_space(line[p])) ++p;
  return p;
}

}  // namespace

bool is_handled(std::string_view line) {
  return !line.empty() && line[0] == '*';
}

void parse_log_line(const std::string& line, UploadRecord& record) {
  // A NUL byte cannot be part of a name the host can open, and a CR that
  // survives reading is a lone one: a log with CR-only line ends reads as
  // one long line. Either way the line is garbage, not an upload, and
  // marking it would hide the uploads inside it.
  if (line.find('\0') != none || line.find('\r') != none) stop_on_log_error();
  std::size_t p = leading_white_space(line);
  std::size_t u = find_text(line, " UL ", 0);
  record.caller = copy_range(line, p, u);
  std::size_t b = directory_end(line);
  if (b == none || b == 0 || b < u + 4) invalid_path(line);
  record.directory = copy_range(line, u + 4, b);
  std::size_t s = find_text(line, " ", b + 1);
  record.file_name = copy_range(line, b + 1, s);
  std::size_t c = find_text(line, ", ", b + 1);
  std::size_t d = find_text(line, " ", c + 2);
  record.date = copy_range(line, c + 2, d);
}
