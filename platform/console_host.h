// The host's side of the console (platform/console.h).
#pragma once

#include <cstdio>
#include <string_view>

// Writes text to stream, standard output or standard error, at once; each
// "\n" in it becomes the host's line break.
void write_console(std::FILE* stream, std::string_view text);
