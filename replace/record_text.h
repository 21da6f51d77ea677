// Reading the small records twk leaves beside its files for the next run
// (the journal, the record of late lines): lines of numbers and words, each
// taken from the front of what is left.
#pragma once

#include <charconv>
#include <string_view>

namespace replace {

// Takes the number at the front of text; false where there is none.
template <typename Number>
bool take_number(std::string_view& text, Number& number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// Takes the line at the front of text, without its line break; false where
// no whole line is left.
inline bool take_line(std::string_view& text, std::string_view& line) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

}  // namespace replace
