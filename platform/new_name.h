// The name of a new file beside the file it is to replace: the same on
// every host.
#pragma once

#include <string>

namespace platform {

// The last component of the program's name for a new file (FILES.TMP),
// beside model_base, the name the file it replaces has on the disk. A model
// that a link led to may have a name of its own ("up.bbs" for FILES.BBS);
// the new files then take that name with their own extension ("up.tmp"),
// so that lists linked into one directory keep apart. They take the letter
// case of model_base when that is all lower case. With a tag, the tag goes
// in front of the extension ("FILES.1A2B3C.TMP").
std::string new_base(const std::string& name, const std::string& model_base,
                     const std::string& tag);

}  // namespace platform
