// What a failure to replace the log or a file list says, and how it ends
// the run: one table for both, by the stage where the replacement stopped.
//
// Every stage ends the run, with the status and message that batch jobs
// and sysops know, except a list's rename that the host refused (no_backup,
// not_replaced): that list stays as it was, its annotated copy waits under
// the temporary's name, and the run goes on as one non-fatal error.
#pragma once

#include <string>

#include "replace/outcome.h"

namespace replace {

// Which of the run's files a temporary replaces.
enum class Role { log, list };

// The names a failure's messages give, as the program spells them.
struct Subject {
  std::string file;       // the log, or the area's FILES.BBS
  std::string temporary;  // its temporary: the log's .TMP, or FILES.TMP
};

// Ends the run with what a failure at stage of a file of role says, with
// the host's code error; why says what twk itself found, where error is 0
// and the stage's own words do not fit, and about which file where that is
// not the one the stage names.
[[noreturn]] void end_run(Stage stage, Role role, const Subject& subject, int error,
                          const std::string& why = "", const std::string& about = "");

// Ends the run where outcome is a fatal failure for a file of role, and
// returns where it went well or is a list's rename that failed.
void end_if_fatal(const Outcome& outcome, Role role, const Subject& subject);

// Whether a list whose replacement stopped at stage stays as it was while
// the run goes on: its rename, or its backup, was refused.
bool is_rename_failure(Stage stage);

}  // namespace replace
