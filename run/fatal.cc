#include "run/fatal.h"

#include "platform/console.h"

static int non_fatal_count = 0;

void report_fatal_error(const std::string& message, int status) {
  say("\a\n" + message + "\nTWK(" + std::to_string(status) +
      ") - abnormal termination.");
}

void fatal_error(const std::string& message, int status) {
  report_fatal_error(message, status);
  throw RunEnd{status};
}

void stop_on_log_error() {
  say("Error in Log file.\n");
  throw RunEnd{10};
}

void write_error(const std::string& name) {
  say("Error writing: " + name + "\n");
  fatal_error("Disk full or write error.", 4);
}

void count_non_fatal_error() {
  // The count is the exit status; stopping at 255 keeps a run with errors
  // from ever reporting success to the batch job.
  if (non_fatal_count < 255) ++non_fatal_count;
}

int non_fatal_errors() { return non_fatal_count; }
