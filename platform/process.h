// What the program needs of its process besides files and the console.
#pragma once

#include <string>

// Whether a command-line argument is a switch rather than the log path.
bool is_switch(const std::string& argument);

// Lets the run keep every touched file list open at once.
void raise_open_file_limit();
