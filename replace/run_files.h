// The files a run reads, which no name of twk's own may be: every log and
// every list. A temporary, backup, journal or record of twk's whose name
// finds one of them (the file itself, reached there by a symbolic link;
// another name of it, a hard link; on Windows a spelling the system takes
// for it) is no leftover of twk's: it is neither removed nor written over.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "platform/host_names.h"

namespace replace {

struct RunFiles {
  // The host path of each, by its directory as fold_case spells it.
  std::unordered_map<std::string, std::vector<std::string>> by_directory;
  std::vector<std::string> identities;  // of each, as platform::file_identity says
  // The identities of the logs with more than one name: only these can
  // have a hard link at a backup's name. A backup that is another area's
  // list is twk's own: the backup of a list once shared by hard links,
  // which goes once that area has a backup of its own.
  std::vector<std::string> logs_with_other_names;
};

// Adds the file at host_path to run.
void add_run_file(RunFiles& run, const std::string& host_path);

// Adds the list of identity, one of run's.
void add_identity(RunFiles& run, const std::string& identity);

// Adds the log of identity, one of run's, with its names (hard links), as
// platform::link_count says.
void add_log_identity(RunFiles& run, const std::string& identity, std::uint64_t names);

// Whether host_path, a name of twk's own that is there most of the time (a
// backup), finds one of run's files: at host_path itself, or as another
// name of a log. Asks the host nothing where no log has another name and
// no file of run's is in host_path's directory.
bool is_run_file(platform::HostNames& names, const RunFiles& run, const std::string& host_path,
                 const std::string& except = "");

// The same for a name of twk's that is seldom there (a temporary, a
// journal): any name of a file of run's, however host_path is spelled, as
// far as run has their identities; the host is asked where its directory's
// listing holds host_path.
bool is_run_file_there(platform::HostNames& names, const RunFiles& run,
                       const std::string& host_path);

}  // namespace replace
