// What the program needs of its process besides files and the console.
#pragma once

#include <string>

// Whether a command-line argument is a switch rather than the log path.
bool is_switch(const std::string& argument);

// Lets the run keep every touched file list open at once.
void raise_open_file_limit();

// While one lives, the signals that ask the process to end (SIGINT, SIGTERM
// and SIGHUP; Ctrl-C and Ctrl-Break on Windows) wait. One that came
// meanwhile ends the process, as it would have, when it goes.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  unsigned held_ = 0;  // a bit for each signal this holds, by its number
};
