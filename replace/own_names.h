// The names of twk's own files beside the files it replaces: the
// temporaries, the backup and the tag that keeps one log's put-aside
// temporaries apart from another's. Named here once, for every host; the
// journal's name is the journal's own (replace/journal.h).
#pragma once

#include <string>

#include "platform/file.h"

namespace replace {

// The last component of the program's name for a new file (FILES.TMP),
// beside model_base, the name the file it replaces has on the disk. A model
// that a link led to may have a name of its own ("up.bbs" for FILES.BBS);
// the new files then take that name with their own extension ("up.tmp"),
// so that lists linked into one directory keep apart. They take the letter
// case of model_base when that is all lower case. With a tag, the tag goes
// in front of the extension ("FILES.1A2B3C.TMP").
std::string new_base(const std::string& name, const std::string& model_base,
                     const std::string& tag);

// Where a new file that the program names name goes on the host: beside
// model, the file it is to replace or stand beside, named by new_base.
std::string new_file_path(const std::string& name, const platform::File& model,
                          const std::string& tag = "");

// The temporary log beside log_path: the extension of its last component
// replaced by ".TMP", or ".TMP" added when that component has none.
std::string temporary_log_name(const std::string& log_path);

// A tag for the names of the temporaries that runs on one log alone make:
// of the log's whole host path, so that runs on the logs of several nodes
// never share one, and runs on one log, which never overlap, always do.
std::string tag_of(const std::string& log_host_path);

}  // namespace replace
