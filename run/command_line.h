// The command line: the log path, "-C#" colours, "-S#" spacing, "-?" help.
#pragma once

#include <string>
#include <vector>

#include "run/settings.h"

// Fills settings from the arguments after the program name; ends the run
// for help, --version, or an invalid switch or value.
void parse_command_line(Settings& settings,
                        const std::vector<std::string>& arguments);

// Prints the help text and ends the run with status 0.
[[noreturn]] void show_help();
