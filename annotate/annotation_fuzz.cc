// Fuzzes the copy of FILES.BBS with annotation. The input's first line names
// the pending uploads ("|" between them); the rest is the list. Besides
// crashes it checks that the new list with its annotation lines taken out is
// the old one, line ends aside, and that each annotation follows a line that
// names its upload, and that twk's copy of the list writes just that.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotate/annotation.h"
#include "annotate/copy.h"
#include "base/ascii.h"
#include "platform/text_file.h"
#include "tests/fuzz/memory_file.h"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string without_break(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t first_break = input.find('\n');
  if (first_break == std::string::npos) return 0;
  std::string names = input.substr(0, first_break);
  std::string list_bytes = input.substr(first_break + 1);

  PendingList pending;
  pending.add_directory("UP", "");  // no directory on the host: grouped by name
  std::vector<std::string> uploads;
  for (std::size_t start = 0; start <= names.size() && uploads.size() < 8;) {
    std::size_t end = names.find('|', start);
    if (end == std::string::npos) end = names.size();
    uploads.push_back(names.substr(start, end - start));
    pending.add_file(UploadRecord{uploads.back(), "UP", "Caller", "Date"});
    start = end + 1;
  }
  AnnotationStyle style;
  const std::vector<DirectoryEntry*> directories = pending.visiting_order();
  index_names(*directories[0]);
  // Every upload has the same caller and date, so one line stands for all.
  const std::string note = annotation_line(style, *directories[0]->uploads[0]);

  platform::File list(
      memory_file(reinterpret_cast<const std::uint8_t*>(list_bytes.data()), list_bytes.size()),
      "list");
  platform::TextReader reader(list);
  std::vector<std::string> old_lines;
  std::string written;
  std::string_view line;
  int updates = 0;
  // Each line's annotations wait for the continuation lines right after it.
  // A line that looks like one after a line that names no pending upload
  // is a line of its own, which may name one.
  std::string entry, follows;
  bool waiting = false;
  std::vector<const FileEntry*> taken;
  auto end_entry = [&] {
    if (!waiting) return;
    std::vector<std::size_t> places{pending_place(*directories[0], key_of(first_word(entry)))};
    updates += annotations_after(places, directories, taken);
    written += annotations_text(has_line_break(follows), taken, parts_of(style));
    waiting = false;
  };
  while (platform::read_line(reader, line)) {
    // A list that holds the annotation line itself cannot be walked back
    // unambiguously below; the property is checked on every other list.
    if (without_break(std::string(line)) == without_break(note)) return 0;
    old_lines.emplace_back(line);
    if (waiting && is_continuation(line) &&
        has_pending(*directories[0], key_of(first_word(entry)))) {
      written += line;
      follows = line;
      continue;
    }
    end_entry();
    written += line;
    entry = follows = line;
    waiting = true;
  }
  end_entry();

  // Walk the new list: an old line, or an annotation below a line that
  // names one of the uploads.
  std::size_t next_old = 0;
  int notes = 0;
  // The lines of the entry an annotation may belong to: its first line and
  // its continuation lines, any of which may be an entry of its own.
  std::vector<std::string> owners;
  for (const std::string& out : split_lines(written)) {
    if (next_old < old_lines.size() && without_break(out) == without_break(old_lines[next_old])) {
      const std::string& old = old_lines[next_old++];
      if (!is_continuation(old)) owners.clear();
      owners.emplace_back(first_word(old));
      continue;
    }
    if (out != note) abort();
    bool named = false;
    for (const std::string& upload : uploads)
      for (const std::string& owner : owners) named = named || equal_ignoring_case(upload, owner);
    if (!named) abort();
    ++notes;
  }
  if (next_old != old_lines.size() || notes != updates) abort();

  // The copy that twk makes, whole runs of lines at once where it can,
  // writes what the line-by-line walk above wrote.
  PendingList again;
  again.add_directory("UP", "");
  for (const std::string& upload : uploads)
    again.add_file(UploadRecord{upload, "UP", "Caller", "Date"});
  index_names(*again.visiting_order()[0]);
  platform::File source(
      memory_file(reinterpret_cast<const std::uint8_t*>(list_bytes.data()), list_bytes.size()),
      "list");
  platform::File copy(memory_file(nullptr, 0), "copy");
  replace::Copied copied = copy_lines(source, copy, again.visiting_order(), parts_of(style));
  if (!copied.outcome || copied.added != updates) abort();
  if (contents(copy) != with_crlf(written)) abort();
  return 0;
}
