// What the command line sets for the run.
#pragma once

#include <string>

struct Settings {
  std::string log_path = "UL.LOG";
  std::string indent = std::string(21, ' ');  // opens every annotation line
  // Colour sequences: before the label, the caller, "on" and the date.
  std::string colours[4];
  int colour_count = 0;  // slots filled, in order
};
