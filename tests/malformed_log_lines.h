// For every level of the tests: new log lines that are no upload as the BBS
// writes one, each with what twk makes of it. The parser's tests check the
// fault it finds, the log pass's tests and the end-to-end tests that the
// run ends with its message before anything has changed, or, for a last
// line that the BBS may still be writing, that it is left for the next run.
#pragma once

#include <string>

struct MalformedLogLine {
  const char* what;
  // The line as the reader hands it: a CR LF read as "\n"; without one it
  // is the last line of the log.
  std::string line;
  // What its reason line says is wrong with it, after "line <n> ".
  std::string fault;
  bool no_directory;  // no "\" or "/" ends a directory; else a separator is missing
  // The last line, without its line break: the BBS may be writing it.
  bool being_written = false;

  // The line's bytes in a log that the BBS wrote on DOS: CR LF for "\n".
  std::string in_log() const {
    std::string bytes;
    for (char c : line) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return bytes;
  }
  // The exit status of a run that meets the line.
  int status() const { return no_directory ? 15 : 10; }
  // What that run prints for the line, after the banner.
  std::string printed() const {
    // The line keeps its own line break, so an empty line follows it.
    return no_directory ? "Invalid path in line: " + line +
                              "\n\a\nCorrupted log file\nTWK(15) - abnormal termination."
                        : "Error in Log file.\n";
  }
};

inline const MalformedLogLine malformed_log_lines[] = {
    {"an empty line", "\n", "lacks the \" UL \" after the caller", false},
    {"garbage", "garbage\n", "lacks the \" UL \" after the caller", false},
    {"no \" UL \"", "Jane Doe C:\\UP\\A.ZIP 1, d t\n", "lacks the \" UL \" after the caller",
     false},
    {"no size or date", "Jane UL C:\\UP\\A.ZIP\n", "lacks the space after the file name", false},
    {"the last line, cut short after the name", "Jane UL C:\\UP\\A.ZIP",
     "lacks the space after the file name", false, true},
    {"no \", \" before the date", "Jane Doe UL C:\\FILE\\UP\\GAME.ZIP (512b)\n",
     "lacks the \", \" before the date", false},
    {"no space after the date", "Jane UL C:\\UP\\A.ZIP 1, 01-02-94\n",
     "lacks the space after the date", false},
    {"the last line, without a space after the date", "Jane UL C:\\UP\\A.ZIP 1, 01-02-94",
     "lacks the space after the date", false, true},
    {"\" UL \" in the leading blanks", "  UL x\\A.ZIP 1, d t\n", "lacks the caller before \" UL \"",
     false},
    {"a NUL byte", std::string("Jane UL C:\\UP\\A\0.ZIP 1, d t\n", 28), "holds a NUL byte", false},
    // A log with CR-only line ends reads as one long line; marking it would
    // hide the uploads inside it, and leaving it for a next run would leave
    // it for ever.
    {"CR-only line ends", "Jane UL C:\\UP\\A.ZIP 1, d t\rJane UL C:\\UP\\B.ZIP 1, d t\r",
     "holds a CR that ends no line", false},
    {"no directory", "Jane UL A.ZIP 1, d t\n", "lacks the directory after \" UL \"", true},
    {"the last line, cut short in the path", "Jane UL C:", "lacks the directory after \" UL \"",
     true, true},
    {"a separator only in front of the caller", "\\Jane UL A.ZIP 1, d t\n",
     "lacks the directory after \" UL \"", true},
    {"a separator only before \" UL \"", "a\\b UL A.ZIP 1, d t\n",
     "lacks the directory after \" UL \"", true},
    {"a separator only in the date", "Jane UL A.ZIP 1, 01\\02\\94 t\n",
     "lacks the directory after \" UL \"", true},
    {"binary garbage", "\x01\x02\xff\xfe UL \x80\n", "lacks the directory after \" UL \"", true},
};
