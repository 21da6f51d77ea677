// The host's own words for why a call failed, for the reason lines.
#pragma once

#include <string>

namespace platform {

// The host's own words for its code: "Permission denied", and "held by
// another program" for a lock or share mode in the way.
std::string error_text(int code);

// Whether code says that another process holds the file to itself.
bool is_held_elsewhere(int code);

}  // namespace platform
