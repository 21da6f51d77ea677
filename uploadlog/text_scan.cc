/*
 * A missing needle or a reversed range ends the run through stop_on_log_error, so callers need no
 * failure check of their own; both case routines share fold_letter and so agree.
 */
#include "uploadlog/text_scan.h"

#include "run/fatal.h"

std::size_t find_text(const std::string& text, const std::string& needle,
                      std::size_t start) {
  std::size_t at = text.find(needle, start);
  if (at == std::string::npos) stop_on_log_error();
  return at;
}

std::string copy_range(const std::string& text, std::size_t from,
                       std::size_t to) {
  // The sizes are unsigned: from 2 to 1 would wrap to a huge count, and substr would return the
  // rest of text.
  if (to < from) stop_on_log_error();
  return text.substr(from, to - from);
}

bool is_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
         c == ' ';
}

static char fold_letter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string fold_case(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = fold_letter(c);
  return folded;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Equal sizes keep b[i] in range too.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_letter(a[i]) != fold_letter(b[i])) return false;
  return true;
}
