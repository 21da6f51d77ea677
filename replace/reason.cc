#include "replace/reason.h"

#include <cerrno>

#include "base/ascii.h"
#include "platform/error_text.h"

namespace replace {
namespace {

bool is_temporary(const std::string& name) {
  return name.size() >= 4 && equal_ignoring_case(name.substr(name.size() - 4), ".TMP");
}

// Where no -D maps its drive, a BBS name like C:\MAX\UL.LOG is looked for
// as /MAX/UL.LOG: the usual first-run slip, where a file is not there.
std::string drive_hint(const platform::HostNames& names, const Refused& refused) {
  char drive = names.dropped_drive(refused.name);
  if (drive == '\0' || refused.error != ENOENT) return "";
  return std::string(" (no -D maps drive ") + drive + ":)";
}

// The line in the host's own terms: its paths, an argument, the system's
// words.
std::string host_line(platform::HostNames& names, const Refused& refused) {
  if (refused.error == 0) return "twk: " + refused.name + ": " + refused.why + "\n";
  std::string host_path = names.find(refused.name);
  if (is_temporary(refused.name) && platform::is_held_elsewhere(refused.error))
    return "twk: another twk run holds " + host_path + "\n";
  return "twk: " + host_path + ": " + platform::error_text(refused.error) +
         drive_hint(names, refused) + "\n";
}

}  // namespace

// The names in it show as the BBS's own names do, beside it on the console.
std::string reason_line(platform::HostNames& names, const Refused& refused) {
  return names.shown(host_line(names, refused));
}

std::string lost_writers_why(const platform::LostWriters& lost) {
  const std::string replaced = " if " + lost.runner_name + " replaced it";
  const std::string or_root = lost.runner_root ? ", or as root with CAP_CHOWN" : ", or as root";
  if (!lost.owner)
    return "its group " + lost.group_name + " could no longer write it" + replaced + ", who is " +
           "not in that group: run twk as a member of " + lost.group_name + or_root;
  return "owned by " + lost.owner_name + ", who could no longer write it" + replaced +
         (lost.group ? ", nor could its group " + lost.group_name : "") + ": run twk as " +
         lost.owner_name + or_root;
}

std::string reason_lines(platform::HostNames& names, const std::vector<Refused>& refused) {
  std::string lines;
  for (const Refused& one : refused) lines += reason_line(names, one);
  return lines;
}

}  // namespace replace
