// The console: standard output, where every message and the summary go.
#pragma once

#include <string_view>

// Writes text to standard output; each "\n" in it is the host's line break.
void say(std::string_view text);

// Hands everything said so far to the host (at every end of the run).
void flush_console();
