#include "annotate/annotation.h"

std::string annotation_line(const Settings& settings, const FileEntry& upload) {
  return settings.indent + settings.colours[0] + "Uploaded by:" + " " +
         settings.colours[1] + upload.caller + " " + settings.colours[2] +
         "on " + settings.colours[3] + upload.date + "\n";
}

static bool has_line_break(std::string_view line) {
  return !line.empty() && line.back() == '\n';
}

std::string_view first_word(std::string_view line) {
  std::size_t space = line.find(' ');
  if (space != std::string::npos) return line.substr(0, space);
  return line.substr(0, line.size() - (has_line_break(line) ? 1 : 0));
}

int annotations_after(std::string_view line,
                      const std::vector<DirectoryEntry*>& directories,
                      PendingList& pending, const Settings& settings,
                      std::string& annotations) {
  annotations.clear();
  std::string_view word = first_word(line);
  int found = 0;
  for (DirectoryEntry* directory : directories) {
    pending.cursor = directory;
    std::optional<FileEntry> upload = take_file(pending, word);
    if (!upload) continue;
    annotations.insert(0, annotation_line(settings, *upload));
    ++found;
  }
  // A last line without a line break gets one: the file's own line is
  // never joined with its annotation.
  if (found > 0 && !has_line_break(line)) annotations.insert(0, "\n");
  return found;
}
