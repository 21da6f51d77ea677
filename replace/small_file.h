// A small file of twk's own beside the files it replaces, read and written
// whole: what a run leaves for the next one when it may be stopped. Its name
// is always spelled as twk spells it, so its last component is never looked
// up in another case.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_names.h"
#include "platform/result.h"

namespace replace {

// The whole of the file name, at most limit bytes of it.
platform::Result<std::string> read_small_file(platform::HostNames& names, const std::string& name,
                                              std::size_t limit);

// Writes bytes as the whole of a new file name, in place of any file of that
// name, and has it and its name reach stable storage before it returns.
platform::Result<> write_small_file(platform::HostNames& names, const std::string& name,
                                    std::string_view bytes);

// Removes the file name, if it is there.
platform::Result<> remove_small_file(platform::HostNames& names, const std::string& name);

}  // namespace replace
