// The command line: the log path, "-C#" colours, "-S#" spacing, "-?" help.
#pragma once

#include <string>
#include <vector>

#include "run/settings.h"

// Whether the arguments ask for a quiet run (-q, --quiet): known before the
// banner is printed.
bool asks_quiet(const std::vector<std::string>& arguments);

// Fills settings from the arguments after the program name. Ends the run for
// help, --version, or an invalid switch or value; every "Invalid switch"
// line is printed at that end, before what ends it.
void parse_command_line(Settings& settings, const std::vector<std::string>& arguments);
