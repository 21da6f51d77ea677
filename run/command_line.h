// The command line: the log path, "-C#" colours, "-S#" spacing, "-?" help.
#pragma once

#include <string>
#include <vector>

#include "run/settings.h"

// Fills settings from the arguments after the program name. Ends the run for
// help, --version, or an invalid switch or value; every "Invalid switch"
// line is printed at that end, before what ends it.
void parse_command_line(Settings& settings, const std::vector<std::string>& arguments);
