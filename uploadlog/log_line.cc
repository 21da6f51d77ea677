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

// Whether a reason line may show byte as it is: printable ASCII only, so
// that no control byte nor stray half of a character reaches the terminal.
bool printable(char byte) { return byte >= 0x20 && byte < 0x7f; }

// How many bytes byte takes up where it is shown.
std::size_t shown_size(char byte) { return printable(byte) ? 1 : 4; }

// Adds byte to shown: as it is, or as \xNN.
void show_byte(char byte, std::string& shown) {
  if (printable(byte)) {
    shown += byte;
    return;
  }
  const char* digits = "0123456789ABCDEF";
  unsigned char b = static_cast<unsigned char>(byte);
  shown += {'\\', 'x', digits[b >> 4], digits[b & 0xf]};
}

// The first bytes of line as shown, up to room bytes, and "...".
std::string cut_short(std::string_view line, std::size_t room) {
  std::string shown;
  for (std::size_t at = 0; at < line.size() && shown.size() + shown_size(line[at]) <= room; ++at)
    show_byte(line[at], shown);
  return shown + "...";
}

}  // namespace

bool is_handled(std::string_view line) { return !line.empty() && line[0] == '*'; }

LineFault parse_log_line(std::string_view line, UploadRecord& record) {
  // A NUL byte cannot be part of a name the host can open, and a CR that
  // survives reading is a lone one: a log with CR-only line ends reads as
  // one long line. Either way the line is garbage, not an upload, and
  // marking it would hide the uploads inside it.
  if (std::memchr(line.data(), '\0', line.size()) != nullptr) return LineFault::nul_byte;
  if (std::memchr(line.data(), '\r', line.size()) != nullptr) return LineFault::lone_cr;
  std::size_t p = caller_start(line);
  std::size_t u = find_upload_mark(line);
  if (u == none) return LineFault::no_upload_mark;
  if (!copy_range(line, p, u, record.caller)) return LineFault::no_caller;
  std::size_t b = directory_end(line);
  if (b == none || b == 0 || b < u + 4) return LineFault::no_directory;
  copy_range(line, u + 4, b, record.directory);
  std::size_t s = find_byte(line, ' ', b + 1);
  if (s == none) return LineFault::no_name_end;
  copy_range(line, b + 1, s, record.file_name);
  std::size_t c = find_comma_space(line, b + 1);
  if (c == none) return LineFault::no_date_mark;
  std::size_t d = find_byte(line, ' ', c + 2);
  if (d == none) return LineFault::no_date_end;
  copy_range(line, c + 2, d, record.date);
  return LineFault::none;
}

std::string_view fault_text(LineFault fault) {
  switch (fault) {
    case LineFault::none:
      break;
    case LineFault::nul_byte:
      return "holds a NUL byte";
    case LineFault::lone_cr:
      return "holds a CR that ends no line";
    case LineFault::no_upload_mark:
      return "lacks the \" UL \" after the caller";
    case LineFault::no_caller:
      return "lacks the caller before \" UL \"";
    case LineFault::no_directory:
      return "lacks the directory after \" UL \"";
    case LineFault::no_name_end:
      return "lacks the space after the file name";
    case LineFault::no_date_mark:
      return "lacks the \", \" before the date";
    case LineFault::no_date_end:
      return "lacks the space after the date";
  }
  return "is an upload";
}

std::string shown_line(std::string_view line) {
  const std::size_t most = 60;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::string shown;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (shown.size() + shown_size(line[at]) > most) return cut_short(line, most - 3);
    show_byte(line[at], shown);
  }
  return shown;
}
