#include "annotate/copy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/text_file.h"
#include "replace/copy_text.h"

namespace {

// A line naming a pending upload, and the annotation lines that stand right
// below it in the list. What this run adds goes between the two, nearest
// the line, once the first line after them shows where they end.
struct Block {
  bool open = false;
  // Whether the line that what this run adds goes right after, the file's
  // line or its last continuation line, ends in a line break.
  bool after_line_break = false;
  std::string follows;             // that line, kept for a preview only
  std::vector<std::string> below;  // the annotation lines, not yet written
  // Where each directory files the name of line (pending_place): the name is
  // looked up once, when the line is read.
  std::vector<std::size_t> places;
  std::vector<const FileEntry*> taken;  // the uploads this run annotates below it
};

// Ends the block; what it held keeps its room, for the next of the
// hundreds of thousands a list may have.
void end_block(Block& block) {
  block.open = false;
  block.follows.clear();
  block.below.clear();
}

// Whether word names a pending upload of any of directories; places gets
// where each of them files it.
bool names_pending(const NameKey& word, const std::vector<DirectoryEntry*>& directories,
                   std::vector<std::size_t>& places) {
  places.resize(directories.size());
  bool any = false;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    places[i] = pending_place(*directories[i], word);
    any = any || places[i] != NameIndex::nowhere;
  }
  return any;
}

// The same for a line looked at ahead, whose places were found then: those
// whose uploads the copy has taken since are nowhere now.
bool still_pending(const std::size_t* found, const std::vector<DirectoryEntry*>& directories,
                   std::vector<std::size_t>& places) {
  places.resize(directories.size());
  bool any = false;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    places[i] = pending_at(*directories[i], found[i]) ? found[i] : NameIndex::nowhere;
    any = any || places[i] != NameIndex::nowhere;
  }
  return any;
}

// How many lines ahead of the copy are looked at at once.
const std::size_t lines_ahead = 32;

// The whole lines that the reader holds right ahead of the copy, each looked
// at once: where it begins in the source, its size with its line break,
// its first word, and where each directory files that word
// (pending_place). The words are looked up all together, each directory's
// table asked for every word first where it pays (see prefetch_names): a
// list names its uploads in no order that the tables could follow, and
// lookups one after another, each between the copy's own steps, would each
// wait on memory in turn.
struct LinesAhead {
  struct Line {
    std::uint64_t begins = 0;
    std::size_t size = 0;
    bool cr_lf = false;     // it ends in CR LF already
    std::string_view word;  // in the reader's buffer, which holds the line whole
  };
  Line lines[lines_ahead];
  // For each line, a place for each directory, in the directories' order.
  std::vector<std::size_t> places;
  std::size_t count = 0;  // lines looked at
  std::size_t next = 0;   // the next of them that the copy comes to
};

// Where each directory filed the word of the line at at, when it was
// looked at.
const std::size_t* places_of(const LinesAhead& ahead, std::size_t at, std::size_t directories) {
  return ahead.places.data() + at * directories;
}

void look_ahead(platform::TextReader& reader, LinesAhead& ahead,
                const std::vector<DirectoryEntry*>& directories) {
  std::string_view raw = platform::buffered(reader);
  std::uint64_t begins = platform::position(reader);
  NameKey keys[lines_ahead];
  ahead.count = ahead.next = 0;
  // Once every upload of the list is taken, no word needs its hash.
  bool asks = false;
  for (const DirectoryEntry* directory : directories) asks = asks || any_pending(*directory);
  for (std::size_t at = 0; ahead.count < lines_ahead;) {
    const void* newline = std::memchr(raw.data() + at, '\n', raw.size() - at);
    if (newline == nullptr) break;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - raw.data());
    LinesAhead::Line& line = ahead.lines[ahead.count];
    line.begins = begins + at;
    line.size = end + 1 - at;
    line.cr_lf = end > at && raw[end - 1] == '\r';
    line.word = first_word(raw.substr(at, end - at - (line.cr_lf ? 1 : 0)));
    if (asks) keys[ahead.count] = key_of(line.word);
    ++ahead.count;
    at = end + 1;
  }
  std::size_t n = directories.size();
  ahead.places.assign(ahead.count * n, NameIndex::nowhere);
  if (!asks) return;
  for (std::size_t d = 0; d < n; ++d) {
    const DirectoryEntry& directory = *directories[d];
    if (worth_prefetching(directory)) prefetch_names(directory, keys, ahead.count);
    for (std::size_t i = 0; i < ahead.count; ++i)
      ahead.places[i * n + d] = pending_place(directory, keys[i]);
    for (std::size_t i = 0; i < ahead.count; ++i) prefetch_take(directory, ahead.places[i * n + d]);
  }
}

// Whether the line ahead at at may name a pending upload, or names a file
// of twk's own.
bool may_be_named(const LinesAhead& ahead, std::size_t at, std::size_t directories) {
  if (is_own_name(ahead.lines[at].word)) return true;
  const std::size_t* places = places_of(ahead, at, directories);
  for (std::size_t d = 0; d < directories; ++d)
    if (places[d] != NameIndex::nowhere) return true;
  return false;
}

// Copies the lines ahead that end in CR LF already and name no pending
// upload for certain as they are, at once; returns whether it copied any.
bool pass_on_plain(platform::TextReader& reader, platform::TextWriter& writer, LinesAhead& ahead,
                   const std::vector<DirectoryEntry*>& directories, replace::Copied& copied) {
  std::size_t size = 0;
  for (; ahead.next < ahead.count; ++ahead.next) {
    const LinesAhead::Line& line = ahead.lines[ahead.next];
    // A bare LF gets its CR LF as the line is read.
    if (!line.cr_lf || may_be_named(ahead, ahead.next, directories.size())) break;
    size += line.size;
    ++copied.lines;
  }
  if (size > 0) platform::pass_on(reader, writer, size);
  return size > 0;
}

// The line ahead that the reader reads next, if the copy looked at it.
const LinesAhead::Line* next_line(const platform::TextReader& reader, const LinesAhead& ahead) {
  if (ahead.next == ahead.count) return nullptr;
  const LinesAhead::Line& line = ahead.lines[ahead.next];
  return line.begins == platform::position(reader) ? &line : nullptr;
}

// Takes out the pending upload of the block's file whose annotation line
// is line, if one's is; returns whether there was one.
bool take_if_annotated(std::string_view line, const Block& block,
                       const std::vector<DirectoryEntry*>& directories,
                       const AnnotationParts& parts) {
  std::string standing;
  for (std::size_t d = 0; d < directories.size(); ++d)
    for (FileEntry* upload : pending_uploads(*directories[d], block.places[d])) {
      if (upload->journal_list == 0) continue;
      standing.clear();
      append_annotation(standing, parts, *upload);
      if (standing != line) continue;
      take_annotated(*directories[d], *upload);
      return true;
    }
  return false;
}

// The line that what this run adds would go right after, as the block
// keeps it.
void follow(Block& block, std::string_view line, const std::string* shown) {
  block.after_line_break = has_line_break(line);
  if (shown != nullptr) block.follows = line;
}

// What a preview shows of annotations added below line: the line, then
// each annotation line marked "+".
std::string as_shown(std::string_view line, std::string_view annotations) {
  if (has_line_break(line)) line.remove_suffix(1);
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
                const std::vector<DirectoryEntry*>& directories, const AnnotationParts& parts,
                std::string* shown) {
  int count = annotations_after(block.places, directories, block.taken);
  write_annotations(writer, block.after_line_break, block.taken, parts);
  for (const std::string& line : block.below) platform::write_line(writer, line);
  if (shown != nullptr && count > 0)
    *shown += as_shown(block.follows, annotations_text(block.after_line_break, block.taken, parts));
  end_block(block);
  return count;
}

}  // namespace

// Every list line asks: most first words are of another size than the two
// names, which share theirs.
bool is_own_name(std::string_view word) {
  static_assert(own_names[0].size() == own_names[1].size());
  if (word.size() != own_names[0].size()) return false;
  return equal_ignoring_case(word, own_names[0]) || equal_ignoring_case(word, own_names[1]);
}

replace::Copied copy_lines(platform::File& source, platform::File& target,
                           const std::vector<DirectoryEntry*>& directories,
                           const AnnotationParts& parts, std::string* shown,
                           std::string* own_name) {
  platform::TextReader reader(source);
  platform::TextWriter writer(target);
  const std::string& opening = parts.opening;
  replace::Copied copied;
  Block block;
  LinesAhead ahead;
  for (std::string_view line;;) {
    if (ahead.next == ahead.count) look_ahead(reader, ahead, directories);
    if (!block.open && pass_on_plain(reader, writer, ahead, directories, copied)) continue;
    const LinesAhead::Line* known = next_line(reader, ahead);
    if (known != nullptr)
      platform::take_line(reader, known->size, line);
    else if (!platform::read_line(reader, line))
      break;
    ahead.next = known != nullptr ? ahead.next + 1 : ahead.count;
    ++copied.lines;
    if (block.open && block.below.empty() && is_continuation(line)) {
      // The entry's description goes on here; what this run adds comes
      // after it, so that the BBS's compiler keeps the description whole.
      platform::write_line(writer, line);
      follow(block, line, shown);
      continue;
    }
    if (block.open && line.substr(0, opening.size()) == opening) {
      take_if_annotated(line, block, directories, parts);
      block.below.emplace_back(line);
      continue;
    }
    if (block.open) copied.added += close_block(block, writer, directories, parts, shown);
    platform::write_line(writer, line);
    std::string_view word = known != nullptr ? known->word : first_word(line);
    if (own_name != nullptr && own_name->empty() && is_own_name(word)) *own_name = word;
    bool named = known != nullptr
                     ? still_pending(places_of(ahead, ahead.next - 1, directories.size()),
                                     directories, block.places)
                     : names_pending(key_of(word), directories, block.places);
    if (named) {
      block.open = true;
      follow(block, line, shown);
    }
  }
  if (block.open) copied.added += close_block(block, writer, directories, parts, shown);
  replace::end_copy(reader, writer, copied);
  return copied;
}
