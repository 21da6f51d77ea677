// Which command-line arguments are switches: the host's paths decide it.
#pragma once

#include <string>

// Whether a command-line argument is a switch rather than the log path.
bool is_switch(const std::string& argument);
