// The command that sets a log line aside, for sh.
#include "uploadlog/upload_log.h"

namespace {

// path quoted for sh: in single quotes, each ' in it as '\''.
std::string quoted_for_sh(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// The BBS only appends, so a line's number stays right until it is mended.
std::string set_aside_command(std::uint64_t number, const std::string& log_path) {
  return "sed -i '" + std::to_string(number) + "s/^/*/' " + quoted_for_sh(log_path);
}
