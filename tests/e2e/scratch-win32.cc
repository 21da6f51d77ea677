// The scratch tree and the runs of twk on Windows. Every run's console
// output must use CR LF for each line break; it is handed to the tests with
// plain "\n", so that one set of expectations serves both hosts.
#include "tests/e2e/scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "tests/e2e/process-win32.h"

// The process id keeps test programs that run at once apart, and the static counter keeps the
// trees of one process apart. The counter goes up on each try, so a directory left behind under
// the same id is passed over, not reused.
Scratch::Scratch() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  static int made = 0;
  for (;;) {
    std::string candidate = std::string(temp) + "twk-e2e-" + std::to_string(GetCurrentProcessId()) +
                            "-" + std::to_string(made++);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      root = candidate;
      return;
    }
    // Only a taken name is worth another try; an error such as a missing temp directory would meet
    // each new name too and keep the loop going forever.
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("scratch");
  }
}

std::string Scratch::path(const std::string& relative) const {
  // An empty relative gives the root with no backslash after it, which callers of dos("") rely on
  // when they add their own.
  std::string name = relative.empty() ? root : root + "\\" + relative;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Windows names are the BBS's own already.
std::string Scratch::dos(const std::string& relative) const { return path(relative); }

std::string as_shown(const std::string& argument) {
  // The first call has no buffer and only measures. The length is passed explicitly, so no
  // terminating null is counted or converted.
  int size = MultiByteToWideChar(CP_ACP, 0, argument.data(), static_cast<int>(argument.size()),
                                 nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, argument.data(), static_cast<int>(argument.size()), wide.data(),
                      size);
  std::string shown(wide.size() * 2, '\0');
  shown.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), shown.data(),
                          static_cast<int>(shown.size()), nullptr, nullptr)));
  return shown;
}

std::string twk_binary() {
  char self[MAX_PATH];
  DWORD size = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string name(self, size);
  // twk.exe must stand beside the test program: everything up to and including the last backslash
  // of its path is kept.
  return name.substr(0, name.rfind('\\') + 1) + "twk.exe";
}

namespace {

// One argument as the C runtime's start-up code reads it back.
std::string quoted(const std::string& argument) {
  // Backslashes are held back until the next character is known, since they escape only before a
  // quote. A single backslash before a quote becomes 1 * 2 + 1 = 3, while before a letter it stays
  // one.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string without_crlf(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // The LF of a CR LF pair is skipped below and does not reach this test. The failure is not
    // fatal, so the rest of the text is still converted.
    if (output[i] == '\n') ADD_FAILURE() << "a bare LF in the console output: " << output;
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else {
      text += output[i];
    }
  }
  return text;
}

}  // namespace

PROCESS_INFORMATION start_process(std::string command_line, HANDLE input, HANDLE output,
                                  const char* directory) {
  return start_process(std::move(command_line), input, output, GetStdHandle(STD_ERROR_HANDLE),
                       directory);
}

PROCESS_INFORMATION start_process(std::string command_line, HANDLE input, HANDLE output,
                                  HANDLE error, const char* directory) {
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input;
  start.hStdOutput = output;
  start.hStdError = error;
  PROCESS_INFORMATION process{};
  // Under Wine a start now and then fails for a moment while the last
  // process is still being ended: a few more tries before the test fails.
  for (int tries = 1;; ++tries) {
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, directory,
                       &start, &process))
      return process;
    DWORD error = GetLastError();
    if (tries == 5)
      throw std::runtime_error("cannot start " + command_line + " (error " + std::to_string(error) +
                               ")");
    Sleep(200);
  }
}

// Waits without a time limit, then closes both handles, so it may be called just once for a
// process.
int exit_status_of(PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}

PROCESS_INFORMATION start_process(std::string command_line, HANDLE input, HANDLE output) {
  return start_process(std::move(command_line), input, output, nullptr);
}

Outcome run_command(const std::vector<std::string>& command, const std::string& directory) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("pipe");
  // Only the write end is meant for the child, so the read end loses the inheritance that
  // CreatePipe gave both.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0,
                               nullptr);
  std::string line;
  for (const std::string& argument : command) line += (line.empty() ? "" : " ") + quoted(argument);
  PROCESS_INFORMATION process = start_process(line, nothing, write_end, directory.c_str());
  // The parent's copy must be closed before the loop below: ReadFile reports the end only once no
  // write handle is left open.
  CloseHandle(write_end);
  CloseHandle(nothing);
  std::string output;
  char buffer[65536];
  DWORD got;
  // The pipe is drained before the wait for the exit status; a child with more output than the
  // pipe holds would otherwise block, and both would wait forever.
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    output.append(buffer, got);
  CloseHandle(read_end);
  return Outcome{exit_status_of(process), without_crlf(output)};
}
