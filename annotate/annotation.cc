#include "annotate/annotation.h"

#include <algorithm>
#include <cstdint>

#include "base/ascii.h"
#include "platform/text_file.h"

namespace {

const char label[] = "Uploaded by: ";

}  // namespace

AnnotationParts parts_of(const AnnotationStyle& style) {
  return {style.indent + style.colours[0] + label + style.colours[1],
          " " + style.colours[2] + "on " + style.colours[3]};
}

// A list may get hundreds of thousands of these, into text that keeps its
// room from one to the next: each piece is one copy.
void append_annotation(std::string& text, const AnnotationParts& parts, const FileEntry& upload) {
  text.append(parts.opening).append(upload.caller()).append(parts.middle).append(upload.date());
  text.push_back('\n');
}

std::string annotation_line(const AnnotationStyle& style, const FileEntry& upload) {
  std::string line;
  append_annotation(line, parts_of(style), upload);
  return line;
}

static bool has_line_break(std::string_view line) { return !line.empty() && line.back() == '\n'; }

// Every line of a list is asked for its first word, so the word's end is
// looked for eight bytes at a time. A DOS editor leaves a Ctrl-Z at the end
// of the list, and the BBS appends the next entry right after it: a line
// that begins with Ctrl-Z is the line after it, as the BBS lists it.
std::string_view first_word(std::string_view line) {
  std::string_view content = platform::line_content(line);
  while (!content.empty() && content[0] == '\x1a') content.remove_prefix(1);
  std::size_t end = 0;
  for (; end + 8 <= content.size(); end += 8) {
    std::uint64_t word = load_word(content.data() + end, 8);
    if (std::uint64_t ends = bytes_equal(word, ' ') | bytes_equal(word, '\t'))
      return content.substr(0, end + static_cast<std::size_t>(__builtin_ctzll(ends)) / 8);
  }
  while (end < content.size() && content[end] != ' ' && content[end] != '\t') ++end;
  if (end < content.size()) return content.substr(0, end);
  return content.substr(0, content.size() - (has_line_break(content) ? 1 : 0));
}

bool is_continuation(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return start < line.size() && (line[start] == '|' || line[start] == '+');
}

int annotations_after(const NameKey& word, std::string_view follows,
                      const std::vector<DirectoryEntry*>& directories, const AnnotationParts& parts,
                      std::string& annotations) {
  annotations.clear();
  if (directories.empty()) return 0;
  // One directory entry names the list most often, two rarely.
  const FileEntry* taken[4];
  std::vector<const FileEntry*> more;
  int found = 0;
  for (DirectoryEntry* directory : directories) {
    const FileEntry* upload = take_file(*directory, word);
    if (upload == nullptr) continue;
    if (found < 4)
      taken[found] = upload;
    else
      more.push_back(upload);
    ++found;
  }
  if (found == 0) return 0;
  // A last line without a line break gets one: the file's own line is
  // never joined with its annotation.
  if (!has_line_break(follows)) annotations = "\n";
  for (auto at = more.rbegin(); at != more.rend(); ++at)
    append_annotation(annotations, parts, **at);
  for (int i = std::min(found, 4); i-- > 0;) append_annotation(annotations, parts, *taken[i]);
  return found;
}
