#include "annotate/annotation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "platform/text_file.h"

namespace {

const char label[] = "Uploaded by: ";

}  // namespace

std::string annotation_opening(const AnnotationStyle& style) {
  return style.indent + style.colours[0] + label + style.colours[1];
}

// A list may get hundreds of thousands of these: the text grows once for
// each, not once for each of its pieces.
void append_annotation(std::string& text, const AnnotationStyle& style, const FileEntry& upload) {
  const std::string_view pieces[] = {
      style.indent, style.colours[0], label, style.colours[1], upload.caller(),
      " ",          style.colours[2], "on ", style.colours[3], upload.date(),
      "\n"};
  std::size_t size = text.size();
  for (std::string_view piece : pieces) size += piece.size();
  std::size_t at = text.size();
  text.resize(size);
  for (std::string_view piece : pieces) {
    piece.copy(text.data() + at, piece.size());
    at += piece.size();
  }
}

std::string annotation_line(const AnnotationStyle& style, const FileEntry& upload) {
  std::string line;
  append_annotation(line, style, upload);
  return line;
}

static bool has_line_break(std::string_view line) { return !line.empty() && line.back() == '\n'; }

// Every line of a list is asked for its first word, so the word's end is
// looked for eight bytes at a time.
// The first word of text, a line without a Ctrl-Z in it.
std::string_view word_of(std::string_view text) {
  std::size_t end = 0;
  for (; end + 8 <= text.size(); end += 8) {
    std::uint64_t word = load_word(text.data() + end, 8);
    if (std::uint64_t ends = bytes_equal(word, ' ') | bytes_equal(word, '\t'))
      return text.substr(0, end + static_cast<std::size_t>(__builtin_ctzll(ends)) / 8);
  }
  while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  if (end < text.size()) return text.substr(0, end);
  return text.substr(0, text.size() - (has_line_break(text) ? 1 : 0));
}

// A line that holds Ctrl-Z bytes is several lines as the BBS lists it; the
// annotation comes after the last of them, so the last that names a file
// is the one that counts.
std::string_view first_word(std::string_view line) {
  std::string_view content = platform::line_content(line);
  if (std::memchr(content.data(), '\x1a', content.size()) == nullptr) return word_of(content);
  for (;;) {
    std::size_t ctrl_z = content.rfind('\x1a');
    std::string_view word = word_of(
        content.substr(ctrl_z == std::string_view::npos ? 0 : ctrl_z + 1));
    if (!word.empty() || ctrl_z == std::string_view::npos) return word;
    content = content.substr(0, ctrl_z);
  }
}

bool is_continuation(std::string_view line) {
  std::size_t start = line.find_first_not_of(" \t");
  return start != std::string_view::npos && (line[start] == '|' || line[start] == '+');
}

int annotations_after(std::string_view line, std::string_view follows,
                      const std::vector<DirectoryEntry*>& directories, const AnnotationStyle& style,
                      std::string& annotations) {
  annotations.clear();
  if (directories.empty()) return 0;
  std::string_view word = first_word(line);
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
    append_annotation(annotations, style, **at);
  for (int i = std::min(found, 4); i-- > 0;) append_annotation(annotations, style, *taken[i]);
  return found;
}
