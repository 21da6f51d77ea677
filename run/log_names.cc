/*
 * Turns the log arguments into a sorted list of distinct log names. A plain name passes through
 * log_names unchanged; for a pattern it lists the directory in front of the file name and lets
 * node_log_name accept or reject each entry. A pattern without a match ends the run before later
 * arguments are looked at.
 */
#include "run/log_names.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "platform/directory_entries.h"
#include "replace/failure.h"
#include "replace/own_names.h"

namespace {

// Where the file name of a log's name begins: after its last separator, or
// after the colon of a drive.
std::size_t file_name_at(const std::string& name) {
  std::size_t separator = name.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string node_log_name(const std::string& pattern, const std::string& entry) {
  std::size_t star = pattern.find('*');
  // Two digits stand in for one "*", so a match is exactly one longer: "UL*.LOG" has 7 characters,
  // "UL01.LOG" 8. This also keeps the indexing at star + 1 and star + 2 below within entry.
  if (star == std::string::npos || entry.size() != pattern.size() + 1) return "";
  std::string_view before(pattern.data(), star), after(pattern.data() + star + 1);
  std::string_view entry_view(entry);
  if (!equal_ignoring_case(entry_view.substr(0, star), before) ||
      !equal_ignoring_case(entry_view.substr(star + 2), after) || !is_hex_digit(entry[star]) ||
      !is_hex_digit(entry[star + 1]))
    return "";
  // Spelled as the pattern is, not as the entry: "ul1F.log" under "UL*.LOG" gives "UL1f.LOG".
  return std::string(before) + fold_case(entry.substr(star, 2)) + std::string(after);
}

bool is_node_pattern(const std::string& argument) {
  return argument.find('*', file_name_at(argument)) != std::string::npos;
}

std::vector<std::string> log_names(platform::HostNames& names,
                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> logs;
  for (const std::string& argument : arguments) {
    if (!is_node_pattern(argument)) {
      logs.push_back(argument);
      continue;
    }
    const std::size_t at = file_name_at(argument);
    // front keeps its separator or colon, so front + node_log is a whole name again.
    const std::string front = argument.substr(0, at), pattern = argument.substr(at);
    std::size_t found = logs.size();
    for (const std::string& entry : platform::directory_entries(names, front)) {
      std::string node_log = node_log_name(pattern, entry);
      if (!node_log.empty()) logs.push_back(front + node_log);
    }
    // Nothing was added since found was taken, so this pattern matched no entry, whatever earlier
    // arguments gave.
    if (logs.size() == found)
      replace::end_run(replace::Stage::source_unreadable, replace::Role::log,
                       {argument, replace::temporary_log_name(argument)}, ENOENT);
  }
  // std::unique drops only neighbours that are equal, so the sort must come first. A log given
  // both by name and through its pattern is then kept once.
  std::sort(logs.begin(), logs.end());
  logs.erase(std::unique(logs.begin(), logs.end()), logs.end());
  return logs;
}
