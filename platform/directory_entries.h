// The names a directory holds, for a log named by a pattern (UL*.LOG), one
// for each node of the BBS.
#pragma once

#include <string>
#include <vector>

#include "platform/host_names.h"

namespace platform {

// The names of the entries in the directory that the front of a name in the
// program's form names, up to and with its last separator ("C:\MAX\"; ""
// for the working directory), as the disk spells them, in byte order,
// without "." and ".."; none where it cannot be read.
std::vector<std::string> directory_entries(HostNames& names, const std::string& front);

}  // namespace platform
