// twk: annotates the BBS's file lists with who uploaded what, from its
// upload log.
#include <cstdlib>
#include <exception>
#include <new>

#include "base/exit_status.h"
#include "base/run_end.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/run.h"

namespace {

// Out of memory even for the exception that would say so, the C++ runtime
// ends the process through terminate with no exception in hand: it ends as
// exhausted all the same, as a kill would end it, and the next run removes
// what it left. Anything else that reaches terminate is a fault of twk's and
// aborts.
[[noreturn]] void end_exhausted() {
  if (std::current_exception() != nullptr) std::abort();
  say(exhaustion_lines);
  flush_console();
  std::_Exit(exit_status::out_of_memory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(end_exhausted);
  prepare_process();
  int status;
  try {
    status = run_twk(argc, argv);
  } catch (const RunEnd& end) {
    say(end.lines);
    status = end.status;
  } catch (const std::bad_alloc&) {
    say(exhaustion_lines);
    status = exit_status::out_of_memory;
  }
  flush_console();
  return status;
}
