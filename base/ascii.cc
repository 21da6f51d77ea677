/*
 * Maps and compares ASCII letters byte by byte through explicit ranges, without the locale, and
 * holds the slower path of equal_ignoring_case.
 */
#include "base/ascii.h"

namespace {

char fold_letter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

std::string fold_case(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = fold_letter(c);
  return folded;
}

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

bool equal_letters_ignoring_case(std::string_view a, std::string_view b) {
  // Only a's size bounds the loop, so b must be as long; equal_ignoring_case compares the sizes
  // first.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold_letter(a[i]) != fold_letter(b[i])) return false;
  return true;
}
