#include "annotate/annotation.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii.h"
#include "platform/text_file.h"

namespace {

const char label[] = "Uploaded by: ";

// The pieces of upload's annotation line, without its line break: the
// lines of a list may be hundreds of thousands, so each line is put
// together from these where it goes.
std::array<std::string_view, 4> pieces_of(const AnnotationParts& parts, const FileEntry& upload) {
  return {parts.opening, upload.caller(), parts.middle, upload.date()};
}

// Writes upload's annotation line, each piece copied once.
void write_annotation(platform::TextWriter& writer, const AnnotationParts& parts,
                      const FileEntry& upload) {
  std::array<std::string_view, 4> pieces = pieces_of(parts, upload);
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (char* to = platform::line_room(writer, size)) {
    for (std::string_view piece : pieces) {
      copy_short(to, piece);
      to += piece.size();
    }
    return;
  }
  for (std::string_view piece : pieces) platform::write_bytes(writer, piece);
  platform::write_line(writer, "\n");
}

}  // namespace

AnnotationParts parts_of(const AnnotationStyle& style) {
  return {style.indent + style.colours[0] + label + style.colours[1],
          " " + style.colours[2] + "on " + style.colours[3]};
}

void append_annotation(std::string& text, const AnnotationParts& parts, const FileEntry& upload) {
  for (std::string_view piece : pieces_of(parts, upload)) text.append(piece);
  text.push_back('\n');
}

std::string annotation_line(const AnnotationStyle& style, const FileEntry& upload) {
  std::string line;
  append_annotation(line, parts_of(style), upload);
  return line;
}

bool has_line_break(std::string_view line) { return !line.empty() && line.back() == '\n'; }

// Every line of a list is asked for its first word, so the word's end is
// looked for eight bytes at a time. A DOS editor leaves a Ctrl-Z at the end
// of the list, and the BBS appends the next entry right after it: a line
// that begins with Ctrl-Z is the line after it, as the BBS lists it.
std::string_view first_word(std::string_view line) {
  std::string_view content = platform::line_content(line);
  while (!content.empty() && content[0] == '\x1a') content.remove_prefix(1);
  // A space and a tab are the only bytes below "!" that most lines have:
  // the first byte below it in a word is found exactly, and where it is
  // another, the search goes on after it.
  const std::uint64_t ones = 0x0101010101010101ull, high = ones * 0x80;
  std::size_t end = 0;
  while (end + 8 <= content.size()) {
    std::uint64_t word = load_word(content.data() + end, 8);
    std::uint64_t below = (word - ones * '!') & ~word & high;
    if (below == 0) {
      end += 8;
      continue;
    }
    std::size_t at = end + static_cast<std::size_t>(__builtin_ctzll(below)) / 8;
    if (content[at] == ' ' || content[at] == '\t') return content.substr(0, at);
    end = at + 1;
  }
  while (end < content.size() && content[end] != ' ' && content[end] != '\t') ++end;
  if (end < content.size()) return content.substr(0, end);
  return content.substr(0, content.size() - (has_line_break(content) ? 1 : 0));
}

bool is_continuation(std::string_view line) {
  if (line.empty() || (line[0] != ' ' && line[0] != '\t' && line[0] != '+')) return false;
  std::size_t start = line.find_first_not_of(" \t");
  return start != std::string_view::npos && (line[start] == '|' || line[start] == '+');
}

int annotations_after(const std::vector<std::size_t>& places,
                      const std::vector<DirectoryEntry*>& directories,
                      std::vector<const FileEntry*>& uploads) {
  uploads.clear();
  for (std::size_t i = directories.size(); i-- > 0;)
    if (const FileEntry* upload = take_file(*directories[i], places[i])) uploads.push_back(upload);
  return static_cast<int>(uploads.size());
}

std::string annotations_text(bool after_line_break, const std::vector<const FileEntry*>& uploads,
                             const AnnotationParts& parts) {
  std::string text;
  if (!uploads.empty() && !after_line_break) text = "\n";
  for (const FileEntry* upload : uploads) append_annotation(text, parts, *upload);
  return text;
}

void write_annotations(platform::TextWriter& writer, bool after_line_break,
                       const std::vector<const FileEntry*>& uploads, const AnnotationParts& parts) {
  if (!uploads.empty() && !after_line_break) platform::write_line(writer, "\n");
  for (const FileEntry* upload : uploads) write_annotation(writer, parts, *upload);
}
