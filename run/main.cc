// twk: annotates the BBS's file lists with who uploaded what, from its
// upload log.
#include <new>

#include "base/run_end.h"
#include "platform/console.h"
#include "platform/process.h"
#include "run/run.h"

int main(int argc, char** argv) {
  prepare_process();
  int status;
  try {
    status = run_twk(argc, argv);
  } catch (const RunEnd& end) {
    say(end.lines);
    status = end.status;
  } catch (const std::bad_alloc&) {
    RunEnd end = exhaustion();
    say(end.lines);
    status = end.status;
  }
  flush_console();
  return status;
}
