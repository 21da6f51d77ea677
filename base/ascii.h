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

// Copies text to to. The fields of an upload and of its annotation are a few
// bytes each, and there are hundreds of thousands: up to sixteen bytes are
// copied inline, as two words that may overlap, with no call.
inline void copy_short(char* to, std::string_view text) {
  std::size_t size = text.size();
  const char* from = text.data();
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    std::uint64_t first = load_word(from, 8), last = load_word(from + size - 8, 8);
    std::memcpy(to, &first, 8);
    std::memcpy(to + size - 8, &last, 8);
  } else if (size >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + size - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + size - 4, &last, 4);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Whether a and b, of one size, are the same bytes: up to sixteen are
// compared inline, as two words that may overlap, with no call.
inline bool same_bytes(std::string_view a, std::string_view b) {
  std::size_t size = a.size();
  if (size > 16) return std::memcmp(a.data(), b.data(), size) == 0;
  if (size >= 8)
    return load_word(a.data(), 8) == load_word(b.data(), 8) &&
           load_word(a.data() + size - 8, 8) == load_word(b.data() + size - 8, 8);
  return load_word(a.data(), size) == load_word(b.data(), size);
}

// Whether a and b, of one size, are equal when the case of ASCII letters is
// ignored, though their bytes differ.
bool equal_letters_ignoring_case(std::string_view a, std::string_view b);

// Whether a and b are equal when the case of ASCII letters is ignored. Most
// names that match are spelled alike, byte for byte.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (same_bytes(a, b) || equal_letters_ignoring_case(a, b));
}
