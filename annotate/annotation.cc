#include "annotate/annotation.h"

#include "platform/text_file.h"

std::string annotation_opening(const AnnotationStyle& style) {
  return style.indent + style.colours[0] + "Uploaded by:" + " " + style.colours[1];
}

std::string annotation_line(const AnnotationStyle& style, const FileEntry& upload) {
  return annotation_opening(style) + upload.caller + " " + style.colours[2] +
         "on " + style.colours[3] + upload.date + "\n";
}

static bool has_line_break(std::string_view line) {
  return !line.empty() && line.back() == '\n';
}

std::string_view first_word(std::string_view line) {
  std::string_view content = platform::line_content(line);
  std::size_t blank = content.find_first_of(" \t");
  if (blank != std::string::npos) return content.substr(0, blank);
  return content.substr(0, content.size() - (has_line_break(content) ? 1 : 0));
}

int annotations_after(std::string_view line,
                      const std::vector<DirectoryEntry*>& directories,
                      const AnnotationStyle& style, std::string& annotations) {
  annotations.clear();
  if (directories.empty()) return 0;
  std::string_view word = first_word(line);
  int found = 0;
  for (DirectoryEntry* directory : directories) {
    const FileEntry* upload = take_file(*directory, word);
    if (!upload) continue;
    annotations.insert(0, annotation_line(style, *upload));
    ++found;
  }
  // A last line without a line break gets one: the file's own line is
  // never joined with its annotation.
  if (found > 0 && !has_line_break(line)) annotations.insert(0, "\n");
  return found;
}
