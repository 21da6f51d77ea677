// What the command line sets for the run.
#pragma once

#include <string>

#include "annotate/annotation.h"

struct Settings {
  std::string log_path = "UL.LOG";
  AnnotationStyle style;  // the indent (-S) and the colours (-C)
  int colour_count = 0;   // colour slots filled, in order
};
