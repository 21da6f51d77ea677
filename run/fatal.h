// How a run ends: the fatal errors that stop it at once, the non-fatal
// errors it counts and goes on after, and the exit status of each.
//
// Ending a run throws RunEnd, which the program entry catches; on the way
// out every open file is closed by its owner and every temporary file that
// was not put in place is removed, so nothing is left half written.
#pragma once

#include <string>

// Thrown to end the run with status; the program entry catches it.
struct RunEnd {
  int status;
};

// Prints the fatal error lines for message and status without ending.
void report_fatal_error(const std::string& message, int status);

// Prints BEL, message and "TWK(status) - abnormal termination.", then ends.
[[noreturn]] void fatal_error(const std::string& message, int status);

// A separator the log parser needs is missing: "Error in Log file.", 10.
[[noreturn]] void stop_on_log_error();

// Prints "Error writing: name", then ends with status 4.
[[noreturn]] void write_error(const std::string& name);

// Adds one to the non-fatal error count, which stops at 255.
void count_non_fatal_error();

// The non-fatal errors counted so far: the status of a normal end.
int non_fatal_errors();
