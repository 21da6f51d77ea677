// What -v adds after the summary of a run.
#pragma once

#include <deque>
#include <string>

#include "annotate/annotate.h"

// For each list put in place, its name and each line it got, as -N shows
// them; then each upload that got no line because its list does not name
// its file, and whether a later run will look for it again.
std::string verbose_report(const std::deque<PreparedList>& lists);
