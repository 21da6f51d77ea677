// Finishing what a stopped run left between the two steps of a replacement.
#pragma once

#include <string>

#include "platform/host_names.h"

namespace replace {

// Where a host without hard links makes the backup in two steps, a run
// stopped between them leaves the old file under backup_name and the
// complete new one under temp_name, and nothing under name. Gives the
// temporary the name, where it is so and the temporary is not empty (an
// empty one is the lock of a temporary with a tag): whether it did. The
// next run calls it before it looks for the list.
bool finish_replacement(platform::HostNames& names, const std::string& name,
                        const std::string& backup_name, const std::string& temp_name);

}  // namespace replace
