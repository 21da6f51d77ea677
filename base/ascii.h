// The ASCII rules every part of twk shares: which bytes are white space,
// and how names are compared. Only "A".."Z" and "a".."z" have a case;
// bytes 128 to 255 have no class and no case, whatever the code page.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Whether c is tab, line feed, vertical tab, form feed, return or space.
bool is_white_space(char c);

// text with "A".."Z" turned to "a".."z"; every other byte stays.
std::string fold_case(std::string_view text);

// text with "a".."z" turned to "A".."Z"; every other byte stays.
std::string upper_case(std::string_view text);

// Whether a and b are equal when the case of ASCII letters is ignored.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The scans that see every byte of a list take eight bytes at a time, as a
// word whose lowest byte is the first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");

// The size bytes at at, at most eight, as such a word; the rest zero.
inline std::uint64_t load_word(const char* at, std::size_t size) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, size);
  return word;
}

// A word with the high bit set in each byte of word that equals byte, and
// only there.
inline std::uint64_t bytes_equal(std::uint64_t word, unsigned char byte) {
  const std::uint64_t low = 0x7f7f7f7f7f7f7f7full;
  std::uint64_t zero_where_equal = word ^ (0x0101010101010101ull * byte);
  return ~(((zero_where_equal & low) + low) | zero_where_equal | low);
}
