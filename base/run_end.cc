#include "base/run_end.h"

#include "base/exit_status.h"

std::string fatal_lines(const std::string& message, int status) {
  return "\a\n" + message + "\nTWK(" + std::to_string(status) + ") - abnormal termination.";
}

void fatal_error(const std::string& message, int status, const std::string& before) {
  throw RunEnd{status, before + fatal_lines(message, status)};
}

void write_error(const std::string& name) {
  fatal_error("Disk full or write error.", exit_status::write_failed,
              "Error writing: " + name + "\n");
}
