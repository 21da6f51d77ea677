#include "run/switch_rule.h"

// An absolute POSIX path begins with "/", the DOS switch character. "/C3"
// or "/?" stays a switch; "/var/max/ul.log", with a further "/", is a path.
bool is_switch(const std::string& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  return argument[0] == '/' && argument.find('/', 1) == std::string::npos;
}
