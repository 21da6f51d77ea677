#include "run/switch_rule.h"

// On the DOS family both "-" and "/" begin a switch; paths use "\".
bool is_switch(const std::string& argument) {
  return !argument.empty() && (argument[0] == '-' || argument[0] == '/');
}
