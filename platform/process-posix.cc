#include "platform/process.h"

#include <sys/resource.h>

// An absolute POSIX path begins with "/", the DOS switch character. "/C3"
// or "/?" stays a switch; "/var/max/ul.log", with a further "/", is a path.
bool is_switch(const std::string& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}

void raise_open_file_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;  // keep what we have
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the old limit
}
