// What the program needs of its process besides files and the console.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Makes the process fit to run, before it opens any file: a standard
// descriptor that is closed is opened on the null device, so that no file of
// the run can take its number and receive the console's messages; a console
// pipe closed early and a file-size limit become failed writes instead of
// signals that end the process, and so does nothing a lease would signal.
void prepare_process();

// The arguments after the program's name, each as a name of this host's:
// argv on POSIX, the wide command line in UTF-8 on Windows, where argv has
// them in the ANSI code page, with "?" for every character it lacks.
std::vector<std::string> program_arguments(int argc, char** argv);

// Raises the process's soft limit on open files to its hard one, and says
// how many more files the run may then keep open at once, besides the few
// it needs open to go on.
std::size_t raise_open_file_limit();

// While one lives, the signals that ask the process to end (SIGINT, SIGTERM
// and SIGHUP; Ctrl-C and Ctrl-Break on Windows) wait, and so do those by
// which a terminal stops it (SIGTSTP, SIGTTIN, SIGTTOU): twk is not stopped
// holding a lease that keeps the BBS's open of a file waiting. One that came
// meanwhile ends or stops the process, as it would have, when it goes.
class SignalsDeferred {
 public:
  SignalsDeferred();
  ~SignalsDeferred();
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;

 private:
  unsigned blocked_ = 0;  // a bit for each signal this defers, by its number
};

// While one lives, a thread that the calling thread starts never takes the
// signals that SignalsDeferred holds: they are left to the thread that
// runs twk, so that what SignalsDeferred holds there waits for the whole
// process, however long a helper lives. One that comes meanwhile waits.
class SignalsLeftToTheRun {
 public:
  SignalsLeftToTheRun();
  ~SignalsLeftToTheRun();
  SignalsLeftToTheRun(const SignalsLeftToTheRun&) = delete;
  SignalsLeftToTheRun& operator=(const SignalsLeftToTheRun&) = delete;

 private:
  unsigned blocked_ = 0;  // as SignalsDeferred's
};
