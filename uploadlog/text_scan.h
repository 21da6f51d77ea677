// Small routines on 8-bit text: searching and cutting upload log lines, and
// the one way names are compared (ASCII letters without regard to case).
#pragma once

#include <cstddef>
#include <string>

// Where needle first stands in text at or after start. When it does not,
// the log is malformed: prints "Error in Log file." and ends the run (10).
std::size_t find_text(const std::string& text, const std::string& needle,
                      std::size_t start);

// The bytes of text from from up to, not including, to. A range that ends
// before it starts comes only from a malformed log line: as find_text.
std::string copy_range(const std::string& text, std::size_t from,
                       std::size_t to);

// Whether c is tab, line feed, vertical tab, form feed, return or space.
bool is_white_space(char c);

// text with "A".."Z" turned to "a".."z"; every other byte stays.
std::string fold_case(const std::string& text);

// Whether a and b are equal when the case of ASCII letters is ignored.
bool equal_ignoring_case(const std::string& a, const std::string& b);
