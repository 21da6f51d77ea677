// The scratch tree and the runs of twk on a POSIX host.
#include "tests/e2e/scratch-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/scratch.h"

namespace fs = std::filesystem;

// Builds the temporary tree that the end-to-end tests work in and starts the programs they need in
// it. Commands go through run_command, which forks, lets exec_in replace the child, and hands back
// status, output and error text as one Outcome; the strace runs differ only in the command line
// that traced_twk puts together. The rest watches a running twk through /proc, takes locks,
// appends to files, records rights, or swaps the tree onto a loop-mounted ext4 image. Setup
// failures here throw, except in LoopExt4, which records a reason the test can read.
Scratch::Scratch() {
  std::string base = (fs::temp_directory_path() / "twk-e2e-XXXXXX").string();
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root = name.data();
}

std::string Scratch::path(const std::string& relative) const {
  return relative.empty() ? root : root + "/" + relative;
}

// The drive letter is only put in front of the host path: a root of /tmp/x and "UP/A.ZIP" give
// C:\tmp\x\UP\A.ZIP.
std::string Scratch::dos(const std::string& relative) const {
  std::string name = "C:" + path(relative);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void exec_in(const std::vector<std::string>& command, const std::string& directory) {
  // _exit rather than exit, here and below: the forked child holds a copy of the parent's stdio
  // buffers and exit handlers, which must not run twice.
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  // The pointers reach into command's own strings, which therefore have to stay unchanged until
  // execvp.
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

Outcome run_command(const std::vector<std::string>& command, const std::string& directory) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  // Standard error goes to a file, so that a child that writes much of it
  // cannot wait on a pipe that nobody reads yet.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) throw std::runtime_error("tmpfile");
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], 1);
    dup2(fileno(errors), 2);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    exec_in(command, directory);
  }
  // While the parent keeps its own write end open, the read loop below never sees end of file.
  close(pipe_ends[1]);
  std::string output;
  char buffer[65536];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int wait_status = 0;
  // Waiting comes after the pipe is drained; the other way round, a child that fills the pipe
  // would block and never exit.
  waitpid(child, &wait_status, 0);
  // Follows the shell's convention for a death by signal: SIGKILL, 9, becomes 137.
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  std::string told;
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so
  // reading has to start over from the beginning.
  std::rewind(errors);
  for (std::size_t size; (size = std::fread(buffer, 1, sizeof buffer, errors)) > 0;)
    told.append(buffer, size);
  std::fclose(errors);
  // Shown as before, for a sanitizer's report.
  std::fwrite(told.data(), 1, told.size(), stderr);
  return Outcome{status, output, told};
}

std::string twk_binary() { return TWK_BINARY; }

// Arguments are bytes, shown as they stand.
std::string as_shown(const std::string& argument) { return argument; }

// With lists = 1 the kill falls on the third rename: journal, list, then log.
Outcome run_twk_stopped_before_the_log(const Scratch& scratch,
                                       const std::vector<std::string>& arguments, int lists) {
  // The journal takes the first rename, each list one where the file system
  // links, and the log's comes last.
  return run_command(traced_twk({"-e", "trace=rename", "-e",
                                 "inject=rename:signal=KILL:when=" + std::to_string(lists + 2)},
                                arguments),
                     scratch.root);
}

const char* const no_leak_check = "ASAN_OPTIONS=detect_leaks=0";

std::vector<std::string> traced_twk(const std::vector<std::string>& options,
                                    const std::vector<std::string>& arguments) {
  // The trace goes to /dev/null because strace would otherwise write it to standard error, which
  // run_command captures and tests compare.
  std::vector<std::string> command{"env", no_leak_check, "strace", "-qq", "-o", "/dev/null"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(twk_binary());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

HeldLock::HeldLock(const std::string& path, int how)
    : handle(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  // LOCK_NB makes a lock held elsewhere leave locked false instead of stalling the test. O_CLOEXEC
  // above matters too: a program started meanwhile would otherwise inherit the open file and keep
  // the lock after this handle closes.
  locked = handle >= 0 && flock(handle, how | LOCK_NB) == 0;
}

HeldLock::~HeldLock() {
  if (handle >= 0) close(handle);
}

bool have_strace() { return run_command({"strace", "-V"}, "/").status == 0; }

std::string cannot_hold() {
  if (!have_strace()) return "strace is not installed";
#if !defined(__x86_64__)
  return "the system call numbers are known for x86-64 only";
#endif
  return "";
}

// Polls with a pause of 1 ms between up to 2,000 scans, so it gives up after two seconds at the
// least.
pid_t twk_in(const std::string& directory, pid_t other) {
  for (int tries = 0; tries < 2000; ++tries) {
    DIR* proc = opendir("/proc");
    while (struct dirent* entry = readdir(proc)) {
      pid_t pid = atoi(entry->d_name);
      // atoi gives 0 for the entries of /proc that are not processes.
      if (pid <= 0 || pid == other) continue;
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      std::string first;
      std::getline(cmdline, first, '\0');
      std::error_code error;
      fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
      // The first argument tells twk from the env and strace that started it, whose command lines
      // only mention it later. A process that vanishes during the scan yields an empty name or an
      // error and is passed over.
      if (first == twk_binary() && !error && cwd == directory) {
        closedir(proc);
        return pid;
      }
    }
    closedir(proc);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// A blocked process shows the call number first, then its arguments; an ended one gives "", which
// HeldRun::sits_in takes as the end of the run.
std::string system_call_of(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  std::getline(syscall, line);
  return line;
}

// Kept as decimal text because sits_in compares them with the start of that line, adding a space
// so that "1" does not match a call such as 186.
const std::string write_call = "1", rename_call = "82", openat_call = "257", link_call = "86",
                  flock_call = "73";

void append_as_the_bbs(const std::string& path, const std::string& bytes) {
  int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (handle < 0) throw std::runtime_error("cannot append to " + path);
  ssize_t written = write(handle, bytes.data(), bytes.size());
  close(handle);
  // A short write throws rather than being continued, since a second write would no longer be the
  // single append that the tests rely on.
  if (written != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot append to " + path);
}

std::map<std::string, std::string> rights_of(const Scratch& s) {
  std::map<std::string, std::string> rights;
  for (const auto& [path, bytes] : snapshot(s)) {
    struct stat st;
    // lstat and lgetxattr look at a symbolic link itself, not its target.
    if (lstat(s.path(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    char acl[512];
    ssize_t size = lgetxattr(s.path(path).c_str(), "system.posix_acl_access", acl, sizeof acl);
    // The mode is printed in decimal, so 0644 owned by root reads "420 0:0 ". Without an ACL the
    // last part is empty.
    rights[path] = std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_uid) + ":" +
                   std::to_string(st.st_gid) + " " +
                   (size > 0 ? std::string(acl, static_cast<std::size_t>(size)) : "");
  }
  return rights;
}

namespace {

// The first line of what command printed, when it succeeded; "" otherwise.
std::string first_line_of(const std::vector<std::string>& command) {
  Outcome run = run_command(command, "/");
  return run.status == 0 ? run.output.substr(0, run.output.find('\n')) : "";
}

}  // namespace

LoopExt4::LoopExt4(const Scratch& scratch)
    : mount_point(scratch.root), image(scratch.root + ".ext4") {
  if (geteuid() != 0) {
    unavailable = "a loop device needs root";
    return;
  }
  // Creates the empty file that resize_file then extends to 64 MiB; it lies beside the root, so
  // the mount does not cover it.
  std::ofstream(image, std::ios::binary);
  std::error_code error;
  fs::resize_file(image, 64 << 20, error);
  if (error || run_command({"mkfs.ext4", "-q", "-F", image}, "/").status != 0) {
    unavailable = "mkfs.ext4 (e2fsprogs) cannot make a file system here";
    return;
  }
  // Stored in the member before mounting is tried, so the destructor detaches the device even when
  // the mount fails.
  device = first_line_of({"losetup", "--find", "--show", image});
  if (device.empty()) {
    unavailable = "no loop device can be set up here";
    return;
  }
  // The tree moves aside while the disk is mounted over its root.
  std::string aside = mount_point + ".host";
  fs::rename(mount_point, aside);
  fs::create_directory(mount_point);
  if (run_command({"mount", device, mount_point}, "/").status != 0) {
    // Puts the original tree back, so a test can still use the scratch directory.
    fs::remove(mount_point);
    fs::rename(aside, mount_point);
    unavailable = "a loop device cannot be mounted here";
    return;
  }
  // mkfs.ext4 makes this directory; removed, it does not show up among the tree's own names.
  fs::remove(mount_point + "/lost+found");
  fs::copy(aside, mount_point, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::remove_all(aside);
}

LoopExt4::~LoopExt4() {
  if (!device.empty()) {
    // An empty unavailable means that the mount succeeded. If the disk is still busy, the lazy
    // unmount takes it out of the tree at once; either way this precedes detaching the device and
    // deleting its image.
    if (unavailable.empty() && run_command({"umount", mount_point}, "/").status != 0)
      run_command({"umount", "-l", mount_point}, "/");
    run_command({"losetup", "-d", device}, "/");
  }
  std::error_code ignored;
  fs::remove(image, ignored);
}
