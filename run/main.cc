// twk: annotates the BBS's file lists with who uploaded what, from its
// upload log.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>

#include "base/exit_status.h"
#include "base/run_end.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/run.h"

namespace {

// Lines that end a run, with the reason lines on standard error at in
// them; without a string of its own, for a run that ran out of memory.
void print_end(std::string_view lines, std::size_t at, std::string_view reasons) {
  at = std::min(at, lines.size());
  say(lines.substr(0, at));
  tell(reasons);
  say(lines.substr(at));
}

// The end of a run that ran out of memory or descriptors.
void print_exhausted() {
  flush_console();  // what a quiet run collected, without taking memory
  print_end(exhaustion_lines, 2, "twk: out of memory, or of file descriptors (ulimit -n)\n");
}

// Out of memory even for the exception that would say so, the C++ runtime
// ends the process through terminate with no exception in hand: it ends as
// exhausted all the same, as a kill would end it, and the next run removes
// what it left. Anything else that reaches terminate is a fault of twk's and
// aborts.
[[noreturn]] void end_exhausted() {
  if (std::current_exception() != nullptr) std::abort();
  print_exhausted();
  flush_console();
  std::_Exit(exit_status::out_of_memory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(end_exhausted);
  prepare_process();
  int status;
  try {
    status = run_twk(program_arguments(argc, argv));
  } catch (const RunEnd& end) {
    print_end(end.lines, end.reason_at, end.reasons);
    status = end.status;
  } catch (const std::bad_alloc&) {
    print_exhausted();
    status = exit_status::out_of_memory;
  }
  flush_console();
  return status;
}
