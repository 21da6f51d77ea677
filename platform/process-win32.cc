#include "platform/process.h"

#include <windows.h>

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
