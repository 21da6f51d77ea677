#include "annotate/annotate.h"

#include <unordered_map>
#include <utility>

#include "annotate/copy.h"
#include "base/exit_status.h"
#include "base/run_end.h"

namespace {

[[noreturn]] void list_unreadable(const std::string& list_name) {
  fatal_error("Missing or locked file.", exit_status::list_unreadable,
              list_name + " not found.");
}

// A copy that failed ends the run: nothing has been replaced by it.
void end_if_failed(const Copied& copied, const PreparedList& prepared) {
  if (!copied.read) list_unreadable(prepared.list_name);
  if (!copied.written) write_error(prepared.temp.name());
}

// Checks that the file list of every pending directory can be read, and
// finds them, one per list: "C:\UP" and "/UP" may find one. If any cannot
// be read, all such are reported and nothing has changed. Each is opened
// and closed again, so that the run keeps few files open.
std::deque<PreparedList> find_file_lists(platform::FileSystem& fs,
                                         const std::vector<DirectoryEntry*>& directories) {
  std::deque<PreparedList> lists;
  std::unordered_map<std::string, PreparedList*> by_identity;
  std::string missing;
  for (DirectoryEntry* directory : directories) {
    // The list is looked for, and later replaced, under the program's own
    // spelling of its name; the message keeps the spelling it always had.
    std::string identity, host_path;
    if (!platform::can_read(fs, directory->path + "\\FILES.BBS", identity, host_path)) {
      missing += directory->path + "\\Files.Bbs not found or access denied!\n";
      continue;
    }
    PreparedList*& prepared = by_identity[identity];
    if (prepared == nullptr) {
      prepared = &lists.emplace_back();
      prepared->directory = directory->path;
      prepared->list_name = directory->path + "\\FILES.BBS";
      prepared->backup_name = directory->path + "\\FILES.ORG";
      prepared->host_path = host_path;
    }
    prepared->directories.push_back(directory);
  }
  if (!missing.empty())
    fatal_error("0 changes made. Please correct error and rerun.",
                exit_status::list_missing, missing);
  return lists;
}

// Opens the list that prepared found, where its name finds it now.
platform::File open_list(const PreparedList& prepared) {
  platform::File list;
  if (!platform::reopen_for_reading(list, prepared.host_path))
    list_unreadable(prepared.list_name);
  return list;
}

[[noreturn]] void temp_failed(const std::string& temp_name) {
  fatal_error("Missing or locked file.", exit_status::list_temp_failed,
              temp_name + " could not be created!");
}

// Writes the new list to FILES.TMP, has it reach the disk and puts it aside.
void copy_list(platform::FileSystem& fs, PreparedList& prepared,
               const AnnotationStyle& style) {
  std::string temp_name = prepared.directory + "\\FILES.TMP";
  if (!prepared.temp.create(fs, temp_name, open_list(prepared))) temp_failed(temp_name);
  for (DirectoryEntry* directory : prepared.directories) index_names(*directory);
  Copied copied = copy_lines(prepared.temp.source(), prepared.temp.file(),
                             prepared.directories, style);
  end_if_failed(copied, prepared);
  if (!prepared.temp.flush() || !prepared.temp.put_aside())
    write_error(prepared.temp.name());
  prepared.updates = copied.updates;
}

// Writes the new list again from the file that the list's name finds now,
// with every upload put back as it was before the first copy.
void copy_list_again(PreparedList& prepared, const AnnotationStyle& style) {
  for (DirectoryEntry* directory : prepared.directories) put_back(*directory);
  if (!prepared.temp.reopen_source()) list_unreadable(prepared.list_name);
  if (!prepared.temp.empty()) write_error(prepared.temp.name());
  Copied copied = copy_lines(prepared.temp.source(), prepared.temp.file(),
                             prepared.directories, style);
  end_if_failed(copied, prepared);
  if (!prepared.temp.flush()) write_error(prepared.temp.name());
  prepared.updates = copied.updates;
}

// Keeps the old list as FILES.ORG and puts FILES.TMP in place of FILES.BBS,
// with what the BBS appended since the copy taken in right before.
void replace_list(PreparedList& prepared, const AnnotationStyle& style,
                  Annotated& annotated) {
  switch (prepared.temp.take_up()) {
    case platform::TempFile::Resumed::ready:
      break;
    case platform::TempFile::Resumed::source_replaced:
      copy_list_again(prepared, style);
      break;
    case platform::TempFile::Resumed::source_unreadable:
      list_unreadable(prepared.list_name);
    case platform::TempFile::Resumed::temporary_lost:
      temp_failed(prepared.temp.name());
  }
  for (;;) {
    Copied appended = take_in_appended(prepared.temp, prepared.directories, style);
    end_if_failed(appended, prepared);
    prepared.updates += appended.updates;
    // Another run, on another log that names this list, may have put its
    // own new list in place since this one was read. Its list is copied
    // instead, so that the annotations of both runs survive. No other twk
    // can do so from here to the rename: it would need FILES.TMP, whose
    // lock this run holds until then.
    if (prepared.temp.source_in_place()) break;
    copy_list_again(prepared, style);
  }
  switch (prepared.temp.commit_keeping_backup(prepared.backup_name).stage) {
    case platform::Commit::done:
      break;
    case platform::Commit::not_closed:
      write_error(prepared.temp.name());
    case platform::Commit::no_backup:  // the annotated list stays as FILES.TMP
      annotated.rename_errors.push_back("Error saving " + prepared.backup_name);
      annotated.rename_errors.push_back("Error saving updated " + prepared.list_name);
      break;
    case platform::Commit::not_replaced:
      annotated.rename_errors.push_back("Error saving updated " + prepared.list_name);
      break;
  }
}

}  // namespace

std::deque<PreparedList> prepare_file_lists(platform::FileSystem& fs,
                                            PendingList& pending,
                                            const AnnotationStyle& style) {
  std::deque<PreparedList> lists = find_file_lists(fs, pending.visiting_order());
  // Every new list reaches the disk before any is put in place.
  for (PreparedList& prepared : lists) copy_list(fs, prepared, style);
  return lists;
}

std::vector<ListPreview> preview_file_lists(platform::FileSystem& fs,
                                            PendingList& pending,
                                            const AnnotationStyle& style) {
  std::deque<PreparedList> lists = find_file_lists(fs, pending.visiting_order());
  platform::File nowhere;
  if (!platform::open_null_device(nowhere)) write_error(platform::null_device);
  std::vector<ListPreview> previews;
  for (PreparedList& prepared : lists) {
    ListPreview& preview = previews.emplace_back();
    preview.list_name = prepared.list_name;
    platform::File list = open_list(prepared);
    for (DirectoryEntry* directory : prepared.directories) index_names(*directory);
    Copied copied = copy_lines(list, nowhere, prepared.directories, style, &preview.added);
    if (!copied.read) list_unreadable(prepared.list_name);
    preview.updates = copied.updates;
  }
  return previews;
}

void replace_file_lists(std::deque<PreparedList>& lists, const AnnotationStyle& style,
                        Annotated& annotated) {
  try {
    for (PreparedList& prepared : lists) {
      replace_list(prepared, style, annotated);
      annotated.updates += prepared.updates;
    }
    // The renames reach the disk before the log is marked, so a crash can
    // never leave a marked log over lists without their annotations.
    for (PreparedList& prepared : lists)
      if (!prepared.temp.flush_directory()) write_error(prepared.list_name);
  } catch (RunEnd& end) {
    // The lists that could not be put in place were not reported yet.
    for (auto at = annotated.rename_errors.rbegin(); at != annotated.rename_errors.rend(); ++at)
      end.lines.insert(0, *at + "\n");
    throw;
  }
}
