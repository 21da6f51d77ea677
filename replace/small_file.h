// A small file of twk's own beside the files it replaces, read and written
// whole: what a run leaves for the next one when it may be stopped. It is
// named by its host path, beside the file it belongs to.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_names.h"
#include "platform/result.h"

namespace replace {

// The whole of the file at host_path, at most limit bytes of it.
platform::Result<std::string> read_small_file(const std::string& host_path, std::size_t limit);

// Puts bytes in place as the whole of the file at host_path, in place of
// any file there: written to a new file beside it first and renamed over
// it, so that a run stopped at any moment leaves the old file or the whole
// new one there, never a part; it and its name reach stable storage before
// it returns.
platform::Result<> write_small_file(platform::HostNames& names, const std::string& host_path,
                                    std::string_view bytes);

// Where write_small_file writes the new copy of the file at host_path first.
std::string copy_path_of(const std::string& host_path);

// Removes what a run stopped while it wrote the file at host_path left of
// its new copy; for a run that no other run can be writing that file with.
void remove_unfinished_copy(platform::HostNames& names, const std::string& host_path);

// Removes the file at host_path, if it is there.
platform::Result<> remove_small_file(platform::HostNames& names, const std::string& host_path);

}  // namespace replace
