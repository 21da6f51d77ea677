// What the command line sets for the run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "annotate/annotation.h"

struct Settings {
  // The logs as given, each a name or a pattern (run/log_names.h); UL.LOG
  // where none is.
  std::vector<std::string> log_paths;
  AnnotationStyle style;  // the indent (-S) and the colours (-C)
  int colour_count = 0;   // colour slots filled, in order
  // -D: by upper-case drive letter, where that drive of the BBS is here.
  std::map<char, std::string> drives;
  // -P#: the code page of the BBS's names; 0 for the host's default.
  unsigned code_page = 0;
  bool preview = false;  // -N: say what would change, change nothing
  bool quiet = false;    // -q: say nothing when the run succeeds
  bool verbose = false;  // -v: after the summary, every line added and every upload not listed
  // -W#: how many seconds a run waits at most for areas that other twk runs
  // hold, 0 to 3600.
  int wait_seconds = 30;
};
