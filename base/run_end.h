// How a run ends before its summary: a RunEnd is thrown with the exit
// status and everything still to be printed, and the program entry prints
// it and exits. On the way out every open file is closed by its owner and
// every temporary file that was not put in place is removed, so nothing is
// left half written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A file that the run could not use, and why: what the reason line on
// standard error says about it.
struct Refused {
  std::string name;      // as the program names it, or an argument
  int error = 0;         // the host's code; 0 where the cause is twk's own finding
  std::string why = "";  // where error is 0: what twk found
};

struct RunEnd {
  int status;         // the exit status
  std::string lines;  // what is still to be printed; "\n" is a line break
  // Why, file by file, for the reason lines on standard error.
  std::vector<Refused> refused = {};
  // Where in lines the reason lines go: right after the line break that
  // opens the fatal lines, so that they stand between the detail and the
  // message; npos puts them after everything.
  std::size_t reason_at = std::string::npos;
  std::string reasons = "";  // the reason lines, once the run has worded them
};

// What a fatal error prints: BEL, a line break, message, a line break and
// "TWK(status) - abnormal termination.", with no line break after it.
std::string fatal_lines(const std::string& message, int status);

// Ends the run with status: first what before says (a detail, with its own
// line break where it has one), then the fatal lines of message; refused
// says why.
[[noreturn]] void fatal_error(const std::string& message, int status,
                              const std::string& before = "", std::vector<Refused> refused = {});

// What is printed when memory, or another of the host's resources, ran out:
// the fatal lines of "Not enough memory to run..." with status 9. Nothing
// tells more about a file than that. A run that runs out throws
// std::bad_alloc, which needs no memory of the run's to be caught, and this
// text is printed as it stands.
constexpr std::string_view exhaustion_lines =
    "\a\nNot enough memory to run...\nTWK(9) - abnormal termination.";

// A write to name failed: "Error writing: name", then the fatal lines of
// "Disk full or write error." with status 4; error is the host's code.
[[noreturn]] void write_error(const std::string& name, int error = 0);
