// The reason lines: for each file that a run could not use, one line on
// standard error with where twk looked on this host and the host's own
// reason, "twk: /srv/bbs/MAX/UL.LOG: No such file or directory".
#pragma once

#include <string>
#include <vector>

#include "base/run_end.h"
#include "platform/host_names.h"
#include "platform/host_steps.h"

namespace replace {

// The reason line for refused, with its line break. A drive letter that no
// -D maps, on a host that then drops it, is named in a hint; a temporary of
// twk's (*.TMP) held elsewhere is held by another twk run.
std::string reason_line(platform::HostNames& names, const Refused& refused);

// What the reason line says about a file that twk does not replace, as lost
// says who could write it and could not write the new one: whom to run twk
// as instead.
std::string lost_writers_why(const platform::LostWriters& lost);

// The reason lines for all of refused, in order.
std::string reason_lines(platform::HostNames& names, const std::vector<Refused>& refused);

}  // namespace replace
