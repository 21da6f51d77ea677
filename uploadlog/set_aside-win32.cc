// The command that sets a log line aside, for the Command Prompt (cmd),
// where a Windows sysop has no sed: PowerShell, which every Windows since 7
// has, puts the "*" in. The log is read and written as ISO 8859-1, whose
// characters are its bytes one for one, so that every other byte stays as
// it was, line ends and the BBS's code page alike; it is cut after each LF,
// as sed counts lines.
#include "uploadlog/upload_log.h"

namespace {

// path in PowerShell's single quotes, each ' in it doubled.
std::string quoted_for_powershell(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// The BBS only appends, so a line's number stays right until it is mended.
std::string set_aside_command(std::uint64_t number, const std::string& log_path) {
  return "powershell -NoProfile -Command \"$p=" + quoted_for_powershell(log_path) +
         "; $e=[Text.Encoding]::GetEncoding(28591); $l=[IO.File]::ReadAllText($p,$e) -split "
         "'(?<=\\n)'; $l[" +
         std::to_string(number - 1) + "]='*'+$l[" + std::to_string(number - 1) +
         "]; [IO.File]::WriteAllText($p,-join $l,$e)\"";
}
