// The scratch tree and the runs of twk on a POSIX host.
#include "tests/e2e/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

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

std::string Scratch::dos(const std::string& relative) const {
  std::string name = "C:" + path(relative);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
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
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[65536];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  std::string told;
  std::rewind(errors);
  for (std::size_t size; (size = std::fread(buffer, 1, sizeof buffer, errors)) > 0;)
    told.append(buffer, size);
  std::fclose(errors);
  // Shown as before, for a sanitizer's report.
  std::fwrite(told.data(), 1, told.size(), stderr);
  return Outcome{status, output, told};
}

std::string twk_binary() { return TWK_BINARY; }

Outcome run_twk_stopped_before_the_log(const Scratch& scratch,
                                       const std::vector<std::string>& arguments, int lists) {
  // Each list takes one rename where the file system links, and the log's
  // comes last. LeakSanitizer cannot work under ptrace.
  std::vector<std::string> command{
      "env",       "ASAN_OPTIONS=detect_leaks=0",
      "strace",    "-qq",
      "-o",        "/dev/null",
      "-e",        "trace=rename",
      "-e",        "inject=rename:signal=KILL:when=" + std::to_string(lists + 1),
      twk_binary()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_command(command, scratch.root);
}
