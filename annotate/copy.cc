#include "annotate/copy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/text_file.h"

namespace {

// A line naming a pending upload, and the annotation lines that stand right
// below it in the list. What this run adds goes between the two, nearest
// the line, once the first line after them shows where they end.
struct Block {
  bool open = false;
  std::string line;                // the file's line, already written
  std::string follows;             // its last continuation line; "" for none
  std::vector<std::string> below;  // the annotation lines, not yet written
  std::string added;               // what this run adds below it, as it is made
  std::uint64_t hash = 0;          // of the first word of line, as the index files it
};

// Ends the block; what it held keeps its room, for the next of the
// hundreds of thousands a list may have.
void end_block(Block& block) {
  block.open = false;
  block.line.clear();
  block.follows.clear();
  block.below.clear();
}

bool names_pending(const NameKey& word, const std::vector<DirectoryEntry*>& directories) {
  for (DirectoryEntry* directory : directories)
    if (has_pending(*directory, word)) return true;
  return false;
}

// How many lines, and bytes, at the start of raw are whole lines that end in
// CR LF already and name no pending upload for certain: they are copied as
// they are, at once.
struct PlainRun {
  int lines = 0;
  std::size_t size = 0;
  // Where it stopped at a whole line that it looked up, the hash of that
  // line's first word: the copy reads that line next.
  bool hashed = false;
  std::uint64_t hash = 0;
};

PlainRun plain_lines(std::string_view raw, const std::vector<DirectoryEntry*>& directories) {
  PlainRun run;
  while (run.size < raw.size()) {
    const char* from = raw.data() + run.size;
    const void* newline = std::memchr(from, '\n', raw.size() - run.size);
    if (newline == nullptr) break;
    std::size_t size = static_cast<std::size_t>(static_cast<const char*>(newline) - from) + 1;
    if (size < 2 || from[size - 2] != '\r') break;  // a bare LF gets its CR LF below
    std::string_view word = first_word(std::string_view(from, size - 2));
    NameKey key = key_of(word);
    bool named = is_own_name(word);
    for (DirectoryEntry* directory : directories) named = named || may_be_pending(*directory, key);
    if (named) {
      run.hashed = true;
      run.hash = key.hash;
      break;
    }
    run.size += size;
    ++run.lines;
  }
  return run;
}

// How many lines ahead of the copy the name tables are asked for at once.
const std::size_t lines_ahead = 32;

// Once the copy has come to where the lines asked for last end (asked), asks
// the table of every directory where it pays for the first words of the
// next lines_ahead lines that the reader holds whole, at once: see
// prefetch_names.
void look_ahead(platform::TextReader& reader, std::uint64_t& asked,
                const std::vector<DirectoryEntry*>& directories) {
  if (platform::position(reader) < asked) return;
  bool worth = false;
  for (const DirectoryEntry* directory : directories)
    worth = worth || worth_prefetching(*directory);
  if (!worth) return;
  std::string_view raw = platform::buffered(reader);
  std::string_view words[lines_ahead];
  std::size_t count = 0, at = 0;
  while (count < lines_ahead) {
    const void* newline = std::memchr(raw.data() + at, '\n', raw.size() - at);
    if (newline == nullptr) break;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - raw.data());
    std::size_t content = end > at && raw[end - 1] == '\r' ? end - 1 : end;
    words[count++] = first_word(raw.substr(at, content - at));
    at = end + 1;
  }
  // With no whole line held, the next line's reading fills the buffer anew.
  asked = platform::position(reader) + std::max<std::size_t>(at, 1);
  for (DirectoryEntry* directory : directories)
    if (worth_prefetching(*directory)) prefetch_names(*directory, words, count);
}

// Takes out the pending upload of the block's file whose annotation line
// is line, if one's is; returns whether there was one.
bool take_if_annotated(std::string_view line, const Block& block,
                       const std::vector<DirectoryEntry*>& directories,
                       const AnnotationStyle& style) {
  std::string_view word = first_word(block.line);
  for (DirectoryEntry* directory : directories)
    for (FileEntry* upload : pending_uploads(*directory, word))
      if (upload->in_flight && annotation_line(style, *upload) == line) {
        take_annotated(*directory, *upload);
        return true;
      }
  return false;
}

// What a preview shows of annotations added below line: the line, then
// each annotation line marked "+".
std::string as_shown(std::string_view line, std::string_view annotations) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!annotations.empty() && annotations[0] == '\n') annotations.remove_prefix(1);
  std::string text = "  " + std::string(line) + "\n";
  for (std::size_t at = 0; at < annotations.size();) {
    std::size_t end = std::min(annotations.find('\n', at), annotations.size() - 1) + 1;
    text += "+ " + std::string(annotations.substr(at, end - at));
    at = end;
  }
  return text;
}

// Writes what this run adds below the block's line, then the annotation
// lines that stood there; returns how many it added.
int close_block(Block& block, platform::TextWriter& writer,
                const std::vector<DirectoryEntry*>& directories, const AnnotationStyle& style,
                std::string* shown) {
  std::string_view follows = block.follows.empty() ? block.line : block.follows;
  int count = annotations_after({first_word(block.line), block.hash}, follows, directories, style,
                                block.added);
  platform::write_text(writer, block.added);
  for (const std::string& line : block.below) platform::write_line(writer, line);
  if (shown != nullptr && count > 0) *shown += as_shown(follows, block.added);
  end_block(block);
  return count;
}

}  // namespace

bool is_own_name(std::string_view word) {
  return word.size() == 9 &&
         (equal_ignoring_case(word, "FILES.ORG") || equal_ignoring_case(word, "FILES.TMP"));
}

platform::Copied copy_lines(platform::File& source, platform::File& target,
                            const std::vector<DirectoryEntry*>& directories,
                            const AnnotationStyle& style, std::string* shown,
                            std::string* own_name) {
  platform::TextReader reader(source);
  platform::TextWriter writer(target);
  const std::string opening = annotation_opening(style);
  platform::Copied copied;
  Block block;
  std::uint64_t asked = 0;
  for (std::string_view line;;) {
    look_ahead(reader, asked, directories);
    PlainRun run;
    if (!block.open) {
      run = plain_lines(platform::buffered(reader), directories);
      if (run.size > 0) {
        platform::pass_on(reader, writer, run.size);
        copied.lines += run.lines;
      }
    }
    if (!platform::read_line(reader, line)) break;
    ++copied.lines;
    if (block.open && block.below.empty() && is_continuation(line)) {
      // The entry's description goes on here; what this run adds comes
      // after it, so that the BBS's compiler keeps the description whole.
      platform::write_line(writer, line);
      block.follows = line;
      continue;
    }
    if (block.open && line.substr(0, opening.size()) == opening) {
      take_if_annotated(line, block, directories, style);
      block.below.emplace_back(line);
      continue;
    }
    if (block.open) copied.added += close_block(block, writer, directories, style, shown);
    platform::write_line(writer, line);
    std::string_view word = first_word(line);
    if (own_name != nullptr && own_name->empty() && is_own_name(word)) *own_name = word;
    NameKey key = run.hashed ? NameKey{word, run.hash} : key_of(word);
    if (!directories.empty() && names_pending(key, directories)) {
      block.open = true;
      block.line = line;
      block.hash = key.hash;
    }
  }
  if (block.open) copied.added += close_block(block, writer, directories, style, shown);
  platform::end_copy(reader, writer, copied);
  return copied;
}
