// End-to-end helpers that only a POSIX host has: twk under strace and held
// in a system call meanwhile, a BBS that appends as the real one does, the
// rights of files, and a fresh ext4 disk.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/scratch.h"

// LeakSanitizer cannot work under ptrace; in a sanitizer build it is off
// for the runs under strace.
extern const char* const no_leak_check;

// The command that runs twk on arguments under strace with options, its
// trace going nowhere.
std::vector<std::string> traced_twk(const std::vector<std::string>& options,
                                    const std::vector<std::string>& arguments);

// In a child process: runs command in directory in its place; exits 126
// where directory is not there, 127 where command cannot be run.
[[noreturn]] void exec_in(const std::vector<std::string>& command, const std::string& directory);

// Holds a flock lock on a file from this process, as another program
// would, until it goes out of scope.
struct HeldLock {
  HeldLock(const std::string& path, int how);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  int handle;
  bool locked = false;
};

// Whether strace is installed.
bool have_strace();

// Why twk cannot be held in a system call and watched there on this
// machine; "" when it can.
std::string cannot_hold();

// The process id of a twk that runs in directory, other than other, once
// it has started; 0 when none starts.
pid_t twk_in(const std::string& directory, pid_t other = 0);

// The system call that pid is in right now, with its arguments.
std::string system_call_of(pid_t pid);

// System call numbers on x86-64.
extern const std::string write_call, rename_call, openat_call, link_call, flock_call;

// twk run by command in s's root on a thread of its own, with strace
// holding it in a system call, so that the test can act meanwhile; other
// is a twk already running there, not this one.
struct HeldRun {
  HeldRun(const Scratch& s, const std::vector<std::string>& command, pid_t other = 0)
      : thread([this, &s, command] { outcome = run_command(command, s.root); }),
        pid(twk_in(s.root, other)) {}
  ~HeldRun() {
    if (thread.joinable()) thread.join();
  }

  // Whether twk comes to sit in the system call numbered call (x86-64
  // numbers) while ready() holds, for polls looks a millisecond apart in a
  // row, before it ends.
  template <typename Ready>
  bool sits_in(const std::string& call, Ready ready, int polls = 1) {
    int seen = 0;
    for (int tries = 0; pid != 0 && tries < 5000; ++tries) {
      std::string now = system_call_of(pid);
      if (now.empty()) return false;  // it ended
      seen = now.rfind(call + " ", 0) == 0 && ready() ? seen + 1 : 0;
      if (seen == polls) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool sits_in(const std::string& call) {
    return sits_in(call, [] { return true; });
  }

  // How the run ended.
  Outcome end() {
    thread.join();
    return outcome;
  }

  Outcome outcome;
  std::thread thread;
  pid_t pid;
};

// Appends bytes to the file at path as the BBS does: opened for appending
// (created when missing), one write, closed, without any lock.
void append_as_the_bbs(const std::string& path, const std::string& bytes);

// Mode, owner, group and ACL of every file below s's root.
std::map<std::string, std::string> rights_of(const Scratch& s);

// A small fresh ext4 disk mounted from a loop device over a scratch root,
// with the bytes of what the tree held copied onto it: a file system that
// hands a freed inode number out again at once. Where the host cannot
// (not root, no mkfs.ext4, no loop device) the tree stays where it is and
// unavailable says why. Unmounted and detached at the end.
struct LoopExt4 {
  explicit LoopExt4(const Scratch& scratch);
  ~LoopExt4();
  LoopExt4(const LoopExt4&) = delete;
  LoopExt4& operator=(const LoopExt4&) = delete;

  std::string mount_point, image, device, unavailable;
};
