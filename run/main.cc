// twk: annotates the BBS's file lists with who uploaded what, from its
// upload log.
#include <new>

#include "platform/console.h"
#include "run/fatal.h"
#include "run/run.h"

int main(int argc, char** argv) {
  int status;
  try {
    status = run_twk(argc, argv);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    report_fatal_error("Not enough memory to run...", 9);
    status = 9;
  }
  flush_console();
  return status;
}
