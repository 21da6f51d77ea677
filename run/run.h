// The run from start to exit: banner, command line, log pass, annotation
// pass, replacing the log, summary.
#pragma once

#include <string>

// The temporary log beside log_path: the extension of its last component
// replaced by ".TMP", or ".TMP" added when that component has none.
std::string temporary_log_name(const std::string& log_path);

// Runs twk on the arguments; returns the exit status of a normal end.
int run_twk(int argc, char** argv);
