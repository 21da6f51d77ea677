#include "platform/process.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The signals that ask the process to end, and those by which a terminal
// stops it (Ctrl-Z, a background read or write): stopped while it holds a
// lease, twk would keep the BBS's open of that file waiting.
const int held_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU};

// What a run has open at most besides the files it keeps: the standard
// three, the log and its copy, and the few that putting one file in place
// opens for a moment.
const rlim_t files_always_open = 24;

}  // namespace

std::size_t raise_open_file_limit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlim_t soft = limit.rlim_cur;
    // No host takes an unlimited number; a million is Linux's usual most.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 1 << 20 : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = soft;
  }
  return limit.rlim_cur > files_always_open ? limit.rlim_cur - files_always_open : 0;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void prepare_process() {
  for (int standard = 0; standard <= 2; ++standard) {
    if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one; should even that fail, the run
    // goes on and its own files may take the number.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != standard) close(null);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // Asking whether anyone writes to a file takes a lease on it for a
  // moment; the host would signal a writer's opening in that moment.
  signal(SIGIO, SIG_IGN);
  // Every list is copied through buffers of the same few sizes, allocated
  // and freed again for each. glibc would hand the freed memory back to the
  // kernel each time and fault it in anew for the next list: over ten
  // thousand areas, more system calls than the copying itself.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

namespace {

// Blocked, a signal stays pending; unblocked, it takes its course, which
// for these is to end or stop the process unless it was started ignoring
// them. One that was blocked already when twk started stays blocked.
// Returns a bit for each signal it blocked, by its number.
unsigned block_held_signals() {
  sigset_t these, before;
  sigemptyset(&these);
  for (int signal : held_signals) sigaddset(&these, signal);
  if (pthread_sigmask(SIG_BLOCK, &these, &before) != 0) return 0;  // nothing held
  unsigned held = 0;
  for (int signal : held_signals)
    if (!sigismember(&before, signal)) held |= 1u << signal;
  return held;
}

void unblock_held_signals(unsigned held) {
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (int signal : held_signals)
    if (held & (1u << signal)) sigaddset(&unblocked, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
}

}  // namespace

SignalsDeferred::SignalsDeferred() : blocked_(block_held_signals()) {}

SignalsDeferred::~SignalsDeferred() { unblock_held_signals(blocked_); }

// A thread starts with the signals blocked that its starter blocks; a
// signal for the process goes to any one thread that does not block it.
SignalsLeftToTheRun::SignalsLeftToTheRun() : blocked_(block_held_signals()) {}

SignalsLeftToTheRun::~SignalsLeftToTheRun() { unblock_held_signals(blocked_); }
