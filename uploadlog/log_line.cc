#include "uploadlog/log_line.h"

#include <cstring>

#include "base/ascii.h"

namespace {

const std::size_t none = std::string_view::npos;

// Of the bytes of line before end, the last one that found marks, found
// looking at eight at a time (bytes_equal); none where it marks none. Every
// log line is searched backwards, for its last ", " and the separator
// before it.
template <typename Marks>
std::size_t last_marked(std::string_view line, std::size_t end, const Marks& found) {
  for (; end >= 8; end -= 8) {
    std::uint64_t marked = found(load_word(line.data() + end - 8, 8));
    if (marked != 0) return end - 8 + static_cast<std::size_t>(63 - __builtin_clzll(marked)) / 8;
  }
  std::uint64_t marked = end == 0
                             ? 0
                             : found(load_word(line.data(), end)) & ((~0ull) >> (64 - 8 * end));
  return marked == 0 ? none : static_cast<std::size_t>(63 - __builtin_clzll(marked)) / 8;
}

// Where the last ", " stands in line; none where it does not.
std::size_t last_comma(std::string_view line) {
  auto commas = [](std::uint64_t word) { return bytes_equal(word, ','); };
  for (std::size_t end = line.size(); end > 0;) {
    std::size_t at = last_marked(line, end, commas);
    if (at == none || (at + 1 < line.size() && line[at + 1] == ' ')) return at;
    end = at;
  }
  return none;
}

// Where the directory ends: the last "\" or "/" before the last ", ", so
// that a separator in the date, the time or after them cannot move it.
std::size_t directory_end(std::string_view line) {
  std::size_t comma = last_comma(line);
  return last_marked(line, comma == none ? line.size() : comma, [](std::uint64_t word) {
    return bytes_equal(word, '\\') | bytes_equal(word, '/');
  });
}

// Where the caller's name begins: after the white space and the Ctrl-Z
// bytes that a DOS editor left at the end of the log before the BBS went on
// writing.
std::size_t caller_start(std::string_view line) {
  const char ctrl_z = 0x1a;
  std::size_t p = 0;
  while (p < line.size() && (is_white_space(line[p]) || line[p] == ctrl_z)) ++p;
  return p;
}

// Where byte first stands in line at or after start; none where it does not.
std::size_t find_byte(std::string_view line, char byte, std::size_t start) {
  if (start >= line.size()) return none;
  const void* found = std::memchr(line.data() + start, byte, line.size() - start);
  return found == nullptr ? none
                          : static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
}

// Where the first " UL " stands in line; none where it does not. Its "U" is
// looked for, as the rarest of its bytes in the names of callers.
std::size_t find_upload_mark(std::string_view line) {
  for (std::size_t u = find_byte(line, 'U', 1); u != none && u + 2 < line.size();
       u = find_byte(line, 'U', u + 1))
    if (line[u - 1] == ' ' && line[u + 1] == 'L' && line[u + 2] == ' ') return u - 1;
  return none;
}

// Where the first ", " stands in line at or after start; none where it does
// not.
std::size_t find_comma_space(std::string_view line, std::size_t start) {
  for (std::size_t c = find_byte(line, ',', start); c != none; c = find_byte(line, ',', c + 1))
    if (c + 1 < line.size() && line[c + 1] == ' ') return c;
  return none;
}

// The bytes of line from from up to, not including, to, as field. A range
// that ends before it starts comes only from a malformed line.
bool copy_range(std::string_view line, std::size_t from, std::size_t to, std::string_view& field) {
  if (to < from) return false;
  field = line.substr(from, to - from);
  return true;
}

}  // namespace

bool is_handled(std::string_view line) { return !line.empty() && line[0] == '*'; }

LineFault parse_log_line(std::string_view line, UploadRecord& record) {
  // A NUL byte cannot be part of a name the host can open, and a CR that
  // survives reading is a lone one: a log with CR-only line ends reads as
  // one long line. Either way the line is garbage, not an upload, and
  // marking it would hide the uploads inside it.
  if (std::memchr(line.data(), '\0', line.size()) != nullptr ||
      std::memchr(line.data(), '\r', line.size()) != nullptr)
    return LineFault::missing_separator;
  std::size_t p = caller_start(line);
  std::size_t u = find_upload_mark(line);
  if (u == none || !copy_range(line, p, u, record.caller)) return LineFault::missing_separator;
  std::size_t b = directory_end(line);
  if (b == none || b == 0 || b < u + 4) return LineFault::no_directory;
  copy_range(line, u + 4, b, record.directory);
  std::size_t s = find_byte(line, ' ', b + 1);
  if (s == none) return LineFault::missing_separator;
  copy_range(line, b + 1, s, record.file_name);
  std::size_t c = find_comma_space(line, b + 1);
  std::size_t d = c == none ? none : find_byte(line, ' ', c + 2);
  if (d == none) return LineFault::missing_separator;
  copy_range(line, c + 2, d, record.date);
  return LineFault::none;
}
