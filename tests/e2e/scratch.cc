#include "tests/e2e/scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

const std::string banner = "Tarnwick v2.13\n\n";

Scratch::Scratch() {
  std::string base = (fs::temp_directory_path() / "twk-e2e-XXXXXX").string();
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
  root = name.data();
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root, ignored);
}

std::string Scratch::path(const std::string& relative) const {
  return relative.empty() ? root : root + "/" + relative;
}

std::string Scratch::dos(const std::string& relative) const {
  std::string name = "C:" + path(relative);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

void Scratch::write(const std::string& relative, const std::string& bytes) const {
  fs::path file = path(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string Scratch::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

bool Scratch::exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path(relative), ignored));
}

std::vector<std::string> Scratch::names(const std::string& relative) const {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(path(relative)))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

Outcome run_command(const std::vector<std::string>& command,
                    const std::string& directory) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], 1);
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
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                      : 128 + WTERMSIG(wait_status);
  return Outcome{status, output};
}

Outcome run_twk(const Scratch& scratch, const std::vector<std::string>& arguments,
                const std::string& directory) {
  std::vector<std::string> command{TWK_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_command(command, directory.empty() ? scratch.root : directory);
}

std::string annotation(const std::string& caller, const std::string& date) {
  return std::string(21, ' ') + "Uploaded by: " + caller + " on " + date + "\r\n";
}

std::string success(int new_entries, int updates) {
  char text[128];
  std::snprintf(text, sizeof text,
                "%4d new log entries found.\n%4d updates completed.\n"
                "\nTWK(0) - Successful!\n",
                new_entries, updates);
  return text;
}

std::string fatal(const std::string& message, int status) {
  return "\a\n" + message + "\nTWK(" + std::to_string(status) +
         ") - abnormal termination.";
}
