/*
 * Turns the stage where a replacement stopped into the messages and exit status that end the run.
 * end_if_fatal returns on success and for a list's refused rename, and passes the rest to end_run.
 * That picks the log's or the list's table by role, lets the caller's why and about override the
 * table's words, and hands the result to fatal_error. Neither table's switch has a default, so a
 * compiler can warn of a stage left out.
 */
#include "replace/failure.h"

#include <vector>

#include "base/exit_status.h"
#include "base/run_end.h"

namespace replace {
namespace {

// How a failure ends the run: what is printed before the fatal lines,
// their message and status, and the file that the reason line is about.
struct Ending {
  int status;
  const char* message;
  std::string detail;
  std::string refused;  // the name the reason line gives
  // Not owned: the tables point it at string literals, which outlive any Ending.
  const char* why;      // what the reason line says where the host gave no code
};

const char locked_list[] = "Missing or locked file.";
const char written[] = "Disk full or write error.";

Ending write_failure(const std::string& name) {
  return {exit_status::write_failed, written, "Error writing: " + name + "\n", name,
          "could not be written"};
}

Ending list_ending(Stage stage, const Subject& subject) {
  const std::string& list = subject.file;
  const std::string& temp = subject.temporary;
  switch (stage) {
    case Stage::not_created:
    case Stage::temporary_lost:
      return {exit_status::list_temp_failed, locked_list, temp + " could not be created!", temp,
              "another program replaced it"};
    case Stage::source_unreadable:
      return {exit_status::list_unreadable, locked_list, list + " not found.", list,
              "could not be read"};
    // Both concern the temporary, so its name is given; the stages that break out below blame the
    // list itself.
    case Stage::rights_not_kept:
    case Stage::not_written:
      return write_failure(temp);
    case Stage::done:
    case Stage::writers_lost:
    // This and not_replaced get here only by a direct call of end_run, as end_if_fatal returns for
    // them.
    case Stage::no_backup:
    case Stage::not_replaced:
    case Stage::not_on_disk:
      break;
  }
  return write_failure(list);
}

Ending log_ending(Stage stage, const Subject& subject) {
  const std::string& log = subject.file;
  const std::string& temp = subject.temporary;
  switch (stage) {
    case Stage::not_created:
      return {exit_status::log_temp_failed, "Locked file or invalid path",
              "Could not create: " + temp, temp, ""};
    case Stage::temporary_lost:
      return {exit_status::log_temp_failed, "Locked file or invalid path",
              "Could not create: " + temp, temp, "another program replaced it"};
    case Stage::source_unreadable:
      return {exit_status::log_unreadable, "Locked or missing file.",
              "Error opening: " + log + "\n", log, ""};
    // For the log a refused rename is fatal.
    case Stage::writers_lost:
    case Stage::no_backup:
    case Stage::not_replaced:
      return {exit_status::log_not_saved, "Error saving updated upload log.", "", log,
              "could not be replaced: another program kept putting a new log in its place "
              "while twk copied it"};
    case Stage::rights_not_kept:
    case Stage::not_written:
      return write_failure(temp);
    case Stage::done:
    case Stage::not_on_disk:
      break;
  }
  return write_failure(log);
}

}  // namespace

void end_run(Stage stage, Role role, const Subject& subject, int error, const std::string& why,
             const std::string& about) {
  Ending ending = role == Role::log ? log_ending(stage, subject) : list_ending(stage, subject);
  std::vector<Refused> refused;
  // An empty about or why keeps the table's: a list's not_written with both empty names
  // subject.temporary and "could not be written".
  refused.push_back(
      {about.empty() ? ending.refused : about, error, why.empty() ? ending.why : why});
  fatal_error(ending.message, ending.status, ending.detail, std::move(refused));
}

bool is_rename_failure(Stage stage) {
  return stage == Stage::no_backup || stage == Stage::not_replaced;
}

void end_if_fatal(const Outcome& outcome, Role role, const Subject& subject) {
  // For example, not_replaced returns here for a list, but for the log ends the run with
  // log_not_saved.
  if (outcome || (role == Role::list && is_rename_failure(outcome.stage))) return;
  end_run(outcome.stage, role, subject, outcome.error);
}

}  // namespace replace
