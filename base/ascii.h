// The ASCII rules every part of twk shares: which bytes are white space,
// and how names are compared. Only "A".."Z" and "a".."z" have a case;
// bytes 128 to 255 have no class and no case, whatever the code page.
#pragma once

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
