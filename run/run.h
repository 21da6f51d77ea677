// The run from start to exit: banner, command line, log pass, annotation
// pass, replacing the log, summary.
#pragma once

#include <string>
#include <vector>

// Runs twk on the arguments after the program's name; returns the exit
// status of a normal end.
int run_twk(const std::vector<std::string>& arguments);
