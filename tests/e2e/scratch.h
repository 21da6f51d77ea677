// End-to-end tests: a scratch BBS tree on disk and the real twk run on it.
#pragma once

#include <map>
#include <string>
#include <vector>

// A scratch directory tree, removed when the test ends.
struct Scratch {
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Writes bytes to a file below the root, making its directories.
  void write(const std::string& relative, const std::string& bytes) const;
  // The bytes of a file below the root ("<missing>" when there is none).
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // The names in a directory below the root, sorted.
  std::vector<std::string> names(const std::string& relative = "") const;
  // The absolute host path of relative.
  std::string path(const std::string& relative) const;
  // The same place as the BBS writes it: "C:" and backslashes.
  std::string dos(const std::string& relative) const;
  // text with each "@" replaced by the root in the BBS's form, so that log
  // lines and messages can be written down before the scratch tree exists.
  std::string with_root(std::string text) const;

  std::string root;
};

// Every file and directory below a scratch root, by its path from the root
// with "/" between names, with its bytes ("<directory>" for a directory).
using Files = std::map<std::string, std::string>;
Files snapshot(const Scratch& scratch);

// The lines of text, each with its line break.
std::vector<std::string> lines_of(const std::string& text);

// A small BBS: two upload directories with their lists.
struct Bbs : Scratch {
  Bbs();
  // The log line of an upload into dir, in the BBS's DOS form.
  std::string upload(const std::string& caller, const std::string& dir, const std::string& file,
                     const std::string& tail) const;
};

// Upload directories A0, A1, ..., each with a list of two files and one new
// upload of the first in UL.LOG: a first run over an old log, or a CD-ROM
// collection with an area per directory.
struct ManyAreas : Scratch {
  explicit ManyAreas(int areas);
  // The first area whose list is not annotated once, with its backup beside
  // it, or whose log line is not marked; "" when there is none. The lists
  // of the areas shared are not looked at (another run annotated them too).
  std::string first_unfinished(const std::vector<int>& shared = {}) const;
  int areas;
};

// One upload into UP, for log_of.
struct Upload {
  std::string file, caller;
};

// A log of uploads into UP, in the older line form, dated 01-02-94.
std::string log_of(const Scratch& scratch, const std::vector<Upload>& uploads);

// What a run of twk printed and how it ended.
struct Outcome {
  int status;               // the exit status, or 128 + signal
  std::string output;       // standard output, byte for byte
  std::string errors = "";  // standard error, where the host lets it be read apart
};

// text from a run in one scratch tree as a run in another would say it.
std::string moved(std::string text, const Scratch& from, const Scratch& to);

// Runs twk with arguments in directory (the scratch root by default).
Outcome run_twk(const Scratch& scratch, const std::vector<std::string>& arguments,
                const std::string& directory = "");

// An argument given to twk as bytes (in the ANSI code page on Windows) as
// twk's messages show it (there in the OEM code page, as the BBS's names).
std::string as_shown(const std::string& argument);

// Where the twk under test is.
std::string twk_binary();

// twk run on arguments in the scratch root and killed (kill -9) as it
// renames its marked log into place, after it put lists lists in place.
// POSIX hosts only, with strace.
Outcome run_twk_stopped_before_the_log(const Scratch& scratch,
                                       const std::vector<std::string>& arguments, int lists);

// Runs any command, with the same capture.
Outcome run_command(const std::vector<std::string>& command, const std::string& directory);

// The banner that opens every run's output.
extern const std::string banner;

// The default annotation line for caller and date, with its CR LF.
std::string annotation(const std::string& caller, const std::string& date);

// The summary of a successful run.
std::string success(int new_entries, int updates);

// Runs twk with arguments in s, whose UP/FILES.BBS holds list, and expects
// a successful run with new_entries and updates that leaves UP's list
// annotated and keeps list as UP/FILES.ORG. label names the case.
void expect_up_annotated(const Scratch& s, const std::vector<std::string>& arguments,
                         const std::string& list, const std::string& annotated, int new_entries,
                         int updates, const std::string& label);

// What fatal_error prints for message and status.
std::string fatal(const std::string& message, int status);
