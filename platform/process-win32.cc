#include "platform/process.h"

#include <cstdio>

// On the DOS family both "-" and "/" begin a switch; paths use "\".
bool is_switch(const std::string& argument) {
  return !argument.empty() && (argument[0] == '-' || argument[0] == '/');
}

void raise_open_file_limit() {
  _setmaxstdio(2048);  // a refusal leaves the old limit
}
