/*
 * Collects a run's files under two keys, path by directory and identity, and answers whether a
 * given path finds one of them. Both queries compare entries in the path's own directory first and
 * turn to identities only when that finds nothing. They differ in the identities they search:
 * is_run_file those of logs with several names, is_run_file_there all that were added.
 */
#include "replace/run_files.h"

#include <algorithm>

#include "base/ascii.h"

namespace replace {
namespace {

// Folded, so that spellings differing only in case share a bucket; is_entry_of then decides on
// each file there. A path without a separator gets the empty key.
std::string directory_key(const std::string& host_path) {
  std::size_t cut = host_path.find_last_of("\\/");
  return fold_case(cut == std::string::npos ? "" : host_path.substr(0, cut));
}

}  // namespace

void add_run_file(RunFiles& run, const std::string& host_path) {
  run.by_directory[directory_key(host_path)].push_back(host_path);
}

void add_identity(RunFiles& run, const std::string& identity) {
  run.identities.push_back(identity);
}

void add_log_identity(RunFiles& run, const std::string& identity, std::uint64_t names) {
  add_identity(run, identity);
  if (names > 1) run.logs_with_other_names.push_back(identity);
}

namespace {

bool is_entry_of_one(const RunFiles& run, const std::string& host_path) {
  auto beside = run.by_directory.find(directory_key(host_path));
  if (beside == run.by_directory.end()) return false;
  for (const std::string& file : beside->second)
    if (platform::is_entry_of(host_path, platform::File(-1, file))) return true;
  return false;
}

// Whether the file that host_path names is one of identities, other than
// except.
bool is_among(platform::HostNames& names, const std::vector<std::string>& identities,
              const std::string& host_path, const std::string& except) {
  // Returns before identity_at, so that an empty list costs no question to the host.
  if (identities.empty()) return false;
  std::string identity = platform::identity_at(names, host_path);
  // An empty identity matches nothing, which also lets an empty except exclude nothing.
  return !identity.empty() && identity != except &&
         std::find(identities.begin(), identities.end(), identity) != identities.end();
}

}  // namespace

bool is_run_file(platform::HostNames& names, const RunFiles& run, const std::string& host_path,
                 const std::string& except) {
  return is_entry_of_one(run, host_path) ||
         is_among(names, run.logs_with_other_names, host_path, except);
}

bool is_run_file_there(platform::HostNames& names, const RunFiles& run,
                       const std::string& host_path) {
  return is_entry_of_one(run, host_path) || is_among(names, run.identities, host_path, "");
}

}  // namespace replace
