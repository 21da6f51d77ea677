#include "replace/late_lines.h"

#include <string_view>

#include "platform/file_io.h"
#include "platform/host_steps.h"
#include "platform/text_file.h"
#include "platform/writers.h"
#include "replace/copy_text.h"
#include "replace/record_text.h"
#include "replace/small_file.h"

namespace replace {

using platform::File;
using platform::HostNames;
using platform::Result;

namespace {

const char heading[] = "twk late 1\n";
// A record is a name and an identity.
const std::size_t most_record_bytes = 4096;

std::string record_path_of(const File& list) {
  return platform::path_beside(list, platform::name_on_disk(list) + ".twk-late");
}

// The backup's identity and name in the record's text, where it reads whole.
bool parse(std::string_view text, std::string& identity, std::string& base) {
  std::string_view line;
  if (text.substr(0, sizeof heading - 1) != heading) return false;
  text.remove_prefix(sizeof heading - 1);
  if (!take_line(text, line) || line.substr(0, 7) != "backup " || line.size() == 7) return false;
  identity = std::string(line.substr(7));
  if (!take_line(text, line) || line.substr(0, 5) != "name " || line.size() == 5) return false;
  base = std::string(line.substr(5));
  return text.empty();
}

// Whether a line of the file stands for a line of its older form: the
// same, or marked done since.
bool stands_for(std::string_view now, std::string_view before) {
  return now == before ||
         (now.size() == before.size() + 1 && now[0] == '*' && now.substr(1) == before);
}

// How much of old the file holds: the bytes of old's lines from its start
// that the file holds in their order, with lines of its own between them.
struct Held {
  bool begins_alike = false;  // the two files begin with the same line
  std::uint64_t through = 0;  // how far into old
  bool read = false;          // both files read without a failure
};

Held held_of(File& old, File& file) {
  platform::TextReader before(old), now(file);
  Held held;
  std::string_view old_line, line;
  for (bool first = true; platform::read_line(before, old_line); first = false) {
    bool found = false;
    while (!found && platform::read_line(now, line)) {
      found = stands_for(line, old_line);
      if (first) break;
    }
    if (!found) break;
    held.begins_alike = true;
    held.through = platform::position(before);
  }
  held.read = before.error == 0 && now.error == 0;
  return held;
}

// Appends to the file at host_path the lines of old that it lacks at the
// end, where the two begin alike or that need not be: true where old has
// nothing more for it.
bool append_what_it_lacks(const std::string& host_path, File& old, bool must_begin_alike) {
  Result<File> file = platform::reopen_for_reading(host_path);
  if (!file) return false;
  Held held = held_of(old, file.value);
  if (!held.read || (must_begin_alike && !held.begins_alike)) return false;
  if (!platform::move_to(old, held.through)) return false;
  if (!platform::has_unread(old)) return true;
  Result<File> target = platform::open_for_appending(host_path);
  if (!target) return false;
  Copied appended = copy_text(old, target.value);
  return appended.outcome && platform::flush_to_disk(target.value);
}

// The same, and whether old is done with then: nothing more in it for the
// file, and nobody left to write to it.
bool done_with(const std::string& host_path, File& old, bool must_begin_alike) {
  return append_what_it_lacks(host_path, old, must_begin_alike) &&
         platform::writers_of(old) != platform::Writers::some;
}

}  // namespace

std::string second_name_of(const File& log) { return platform::name_on_disk(log) + ".twk-old"; }

bool leave_late_lines(HostNames& names, const File& list, const std::string& backup_base,
                      const RunFiles& run) {
  const std::string record_path = record_path_of(list);
  if (is_run_file_there(names, run, record_path) ||
      is_run_file_there(names, run, copy_path_of(record_path)))
    return false;
  std::string text = std::string(heading) + "backup " + platform::file_identity(list) + "\n" +
                     "name " + backup_base + "\n";
  return bool(write_small_file(names, record_path, text));
}

void forget_late_lines(HostNames& names, const File& list) {
  (void)remove_small_file(names, record_path_of(list));
}

void take_in_late_lines(HostNames& names, const std::string& host_path, const RunFiles& run) {
  const File list(-1, host_path);
  const std::string record_path = record_path_of(list);
  if (!platform::is_listed_at(names, record_path) || is_run_file_there(names, run, record_path))
    return;
  Result<std::string> text = read_small_file(record_path, most_record_bytes);
  if (!text) return;  // a later run tries again
  // A record that does not read whole, or a backup made anew since, says
  // nothing more.
  if (std::string identity, base; parse(text.value, identity, base)) {
    Result<File> old = platform::reopen_for_reading(platform::path_beside(list, base));
    if (old && platform::file_identity(old.value) == identity &&
        !done_with(host_path, old.value, false))
      return;
  }
  forget_late_lines(names, list);
}

void take_in_old_log(HostNames& names, const std::string& host_path) {
  const File log(-1, host_path);
  const std::string second = platform::path_beside(log, second_name_of(log));
  if (!platform::is_listed_at(names, second)) return;
  // Left by a run stopped at its rename: a name of the log itself.
  if (platform::is_one_entry(second, host_path)) {
    (void)names.remove(second);
    return;
  }
  Result<File> old = platform::reopen_for_reading(second);
  if (old && done_with(host_path, old.value, true)) (void)names.remove(second);
}

}  // namespace replace
