#include "platform/console.h"

#include <cstdio>

// On POSIX the console's line break is the host's own "\n", so that scripts
// and logs read the output as ordinary text.
void say(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void flush_console() { std::fflush(stdout); }
