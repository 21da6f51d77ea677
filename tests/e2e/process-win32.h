// For the Windows tests: starting a program with the standard handles given.
#pragma once

#include <windows.h>

#include <string>

// Starts command_line with input and output (inheritable handles) as its
// standard input and output; throws when it cannot be started.
PROCESS_INFORMATION start_process(std::string command_line, HANDLE input, HANDLE output);
// The same, in directory.
PROCESS_INFORMATION start_process(std::string command_line, HANDLE input, HANDLE output,
                                  const char* directory);
// The same, with error as its standard error.
PROCESS_INFORMATION start_process(std::string command_line, HANDLE input, HANDLE output,
                                  HANDLE error, const char* directory);

// Waits for process to end and closes its handles: its exit status.
int exit_status_of(PROCESS_INFORMATION& process);
