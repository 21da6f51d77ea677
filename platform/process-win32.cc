#include "platform/process.h"

#include <windows.h>

#include "platform/runtime-win32.h"

// msvcrt's own: the wide arguments of the process, as it hands them to wmain.
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment,
                              int expand_wildcards, int* start_info);

namespace {

// Whether Ctrl-C or Ctrl-Break came while the ending signals were deferred. The console
// calls the handler on a thread of its own; this is all it touches.
volatile LONG ending_asked = 0;

BOOL WINAPI defer_ending(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&ending_asked, 1);
  return TRUE;
}

}  // namespace

// The C runtime keeps descriptors 0 to 2 for the standard streams whether
// or not they are open, and Windows has no signals for a closed pipe or a
// file-size limit: there is nothing to prepare.
// The C runtime gives a process 2,048 descriptors; twk keeps half of them
// at most, which leaves room for whatever else it opens.
std::size_t raise_open_file_limit() { return 1024; }

void prepare_process() {}

// The C runtime splits the wide command line as it splits argv.
std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  int start_info = 0;
  if (__wgetmainargs(&count, &wide, &environment, 0, &start_info) != 0 || wide == nullptr)
    return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int at = 1; at < count; ++at) arguments.push_back(platform::narrow(wide[at]));
  return arguments;
}

SignalsDeferred::SignalsDeferred() {
  if (SetConsoleCtrlHandler(defer_ending, TRUE)) blocked_ = 1;
}

// Ctrl-C ends a console program with STATUS_CONTROL_C_EXIT, at once.
SignalsDeferred::~SignalsDeferred() {
  if (blocked_ == 0) return;
  SetConsoleCtrlHandler(defer_ending, FALSE);
  if (InterlockedCompareExchange(&ending_asked, 0, 0) != 0) ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The console calls its handler on a thread of its own, whichever threads
// the process runs: there is nothing to leave.
SignalsLeftToTheRun::SignalsLeftToTheRun() {}

SignalsLeftToTheRun::~SignalsLeftToTheRun() {}
