#include "annotate/annotate.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "annotate/annotation.h"
#include "platform/console.h"
#include "platform/temp_file.h"
#include "platform/text_file.h"
#include "run/fatal.h"

namespace {

// One file list between its copy and its rotation.
struct PreparedList {
  std::string directory;    // as the log spells it
  std::string list_name;    // directory\FILES.BBS
  std::string backup_name;  // directory\FILES.ORG
  // Every pending directory entry that names this list, in visit order:
  // "C:\UP" and "C:\UP\." are two entries but one list.
  std::vector<DirectoryEntry*> directories;
  platform::File list;      // open, so lines the BBS appends can be caught
  platform::TempFile temp;  // dir\FILES.TMP, complete and on disk
};

void check_file_lists(PendingList& pending) {
  bool failed = false;
  std::string directory;
  rewind_cursor(pending);
  for (; current_path(pending, directory); advance_cursor(pending)) {
    std::string name = directory + "\\Files.Bbs";
    if (platform::can_read(name)) continue;
    say(name + " not found or access denied!\n");
    failed = true;
  }
  if (failed) fatal_error("0 changes made. Please correct error and rerun.", 10);
  rewind_cursor(pending);
}

[[noreturn]] void list_unreadable(const std::string& list_name) {
  say(list_name + " not found.");
  fatal_error("Missing or locked file.", 1);
}

// Opens the file list of every pending directory, one per list.
std::deque<PreparedList> open_file_lists(PendingList& pending) {
  std::deque<PreparedList> lists;
  std::unordered_map<std::string, PreparedList*> by_identity;
  std::string directory;
  for (; current_path(pending, directory); advance_cursor(pending)) {
    platform::File list;
    std::string list_name = directory + "\\FILES.BBS";
    if (!platform::open_for_reading(list, list_name)) list_unreadable(list_name);
    PreparedList*& prepared = by_identity[platform::file_identity(list)];
    if (prepared == nullptr) {
      prepared = &lists.emplace_back();
      prepared->directory = directory;
      prepared->list_name = list_name;
      prepared->backup_name = directory + "\\FILES.ORG";
      prepared->list = std::move(list);
    }
    prepared->directories.push_back(pending.cursor);
  }
  return lists;
}

// Copies the list from where its reading stands to the temporary one,
// annotating as it goes. Returns whether there was anything to copy.
bool copy_list(PreparedList& prepared, PendingList& pending,
               const Settings& settings, int& updates) {
  platform::TextReader reader(prepared.list);
  platform::TextWriter writer(prepared.temp.file);
  std::string_view line;
  std::string annotations;
  bool copied = false;
  while (platform::read_line(reader, line)) {
    copied = true;
    platform::write_line(writer, line);
    updates += annotations_after(line, prepared.directories, pending, settings,
                                 annotations);
    if (!annotations.empty()) platform::write_text(writer, annotations);
  }
  if (reader.failed) list_unreadable(prepared.list_name);
  if (!platform::flush_text(writer)) write_error(prepared.temp.name);
  return copied;
}

void flush_temp(PreparedList& prepared) {
  if (!platform::flush_to_disk(prepared.temp.file))
    write_error(prepared.temp.name);
}

int prepare_list(PreparedList& prepared, PendingList& pending,
                 const Settings& settings) {
  std::string temp_name = prepared.directory + "\\FILES.TMP";
  if (!platform::create_temp(prepared.temp, temp_name, prepared.list)) {
    say(temp_name + " could not be created!");
    fatal_error("Missing or locked file.", 2);
  }
  int updates = 0;
  copy_list(prepared, pending, settings, updates);
  return updates;
}

void count_rename_error(const std::string& text) {
  say(text + "\n");
  count_non_fatal_error();
}

// Keeps the old list as FILES.ORG and puts FILES.TMP in place of FILES.BBS.
int rotate_list(PreparedList& prepared, PendingList& pending,
                const Settings& settings) {
  platform::remove_file(prepared.backup_name);  // may well not be there
  // The BBS appends without locking: take in what it wrote since the copy
  // until a look finds nothing new, and replace the list right after that.
  int updates = 0;
  while (copy_list(prepared, pending, settings, updates)) flush_temp(prepared);
  if (!platform::close_file(prepared.temp.file))
    write_error(prepared.temp.name);
  prepared.temp.done = true;  // from here on it is in place, or kept
  switch (platform::replace_keeping_backup(prepared.temp.file, prepared.list,
                                           prepared.backup_name)) {
    case platform::Replaced::done:
      break;
    case platform::Replaced::no_backup:  // the annotated list stays as FILES.TMP
      count_rename_error("Error saving " + prepared.backup_name);
      count_rename_error("Error saving updated " + prepared.list_name);
      break;
    case platform::Replaced::not_replaced:
      count_rename_error("Error saving updated " + prepared.list_name);
      break;
  }
  return updates;
}

}  // namespace

int annotate_file_lists(PendingList& pending, const Settings& settings) {
  check_file_lists(pending);
  std::deque<PreparedList> lists = open_file_lists(pending);
  int updates = 0;
  for (PreparedList& prepared : lists)
    updates += prepare_list(prepared, pending, settings);
  // Every new list reaches the disk before any is put in place. Flushing
  // them after all are written lets the file system commit them together.
  for (PreparedList& prepared : lists) flush_temp(prepared);
  for (PreparedList& prepared : lists)
    updates += rotate_list(prepared, pending, settings);
  // The renames reach the disk before the log is marked, so a crash can
  // never leave a marked log over lists without their annotations.
  for (PreparedList& prepared : lists)
    if (!platform::flush_directory_of(prepared.list))
      write_error(prepared.list_name);
  return updates;
}
