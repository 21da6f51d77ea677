/*
 * Builds the text of a fatal end and throws it as a RunEnd; write_error ends in fatal_error, so
 * neither returns.
 */
#include "base/run_end.h"

#include <utility>

#include "base/exit_status.h"

std::string fatal_lines(const std::string& message, int status) {
  return "\a\n" + message + "\nTWK(" + std::to_string(status) + ") - abnormal termination.";
}

// With before "Error writing: A\n", 17 bytes, reason_at is 19: just past the BEL and its line
// break.
void fatal_error(const std::string& message, int status, const std::string& before,
                 std::vector<Refused> refused) {
  // fatal_lines opens with BEL and a line break.
  throw RunEnd{status, before + fatal_lines(message, status), std::move(refused),
               before.size() + 2};
}

void write_error(const std::string& name, int error) {
  std::vector<Refused> refused;
  refused.push_back({name, error, error == 0 ? "could not be written" : ""});
  fatal_error("Disk full or write error.", exit_status::write_failed,
              "Error writing: " + name + "\n", std::move(refused));
}
