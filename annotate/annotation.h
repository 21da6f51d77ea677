// The annotation lines written below an uploaded file's line in FILES.BBS.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pending/pending_list.h"
#include "platform/text_file.h"

// How an annotation line looks: what opens it, and the colour sequences that
// stand before the label, the caller, "on" and the date (empty for none).
struct AnnotationStyle {
  std::string indent = std::string(21, ' ');
  std::string colours[4];
};

// The pieces of every annotation line in a style, made once for all the
// lists of a run: what opens it, up to the caller, and what stands between
// the caller and the date.
struct AnnotationParts {
  std::string opening;
  std::string middle;
};
AnnotationParts parts_of(const AnnotationStyle& style);

// "Uploaded by: <caller> on <date>" with the indent and colours, and its
// line break.
std::string annotation_line(const AnnotationStyle& style, const FileEntry& upload);

// The same, added to the end of text.
void append_annotation(std::string& text, const AnnotationParts& parts, const FileEntry& upload);

// The first word of a FILES.BBS line, as the BBS reads a file's name: up to
// its first space or TAB, or the whole line without its line break; a
// byte-order mark in front is no part of it, and neither is a Ctrl-Z in
// front: the BBS lists what follows it on a line of its own (a DOS editor
// leaves one at the end of the list, and the BBS appends after it).
std::string_view first_word(std::string_view line);

// Whether line, as read, ends in its line break.
bool has_line_break(std::string_view line);

// The uploads whose annotations follow an entry in the new list: for each
// directory entry that names this list, the pending upload that the entry's
// name names, taken out of that entry. places are where each of directories
// files that name (pending_place). Entries visited later stand nearer the
// entry, as if each entry had been applied to the list in turn: uploads gets
// them in the order their lines are written. Returns how many there are.
int annotations_after(const std::vector<std::size_t>& places,
                      const std::vector<DirectoryEntry*>& directories,
                      std::vector<const FileEntry*>& uploads);

// What follows an entry when uploads follow it: a line break where the line
// they come right after (the entry's line, or its last continuation line)
// has none (after_line_break false), so that the file's own line is never
// joined with an annotation; then each upload's annotation line. As text,
// and as the new list gets it.
std::string annotations_text(bool after_line_break, const std::vector<const FileEntry*>& uploads,
                             const AnnotationParts& parts);
void write_annotations(platform::TextWriter& writer, bool after_line_break,
                       const std::vector<const FileEntry*>& uploads, const AnnotationParts& parts);

// Whether line continues the description of the entry above it, as the
// BBS reads a list: it begins with a blank or "+", and after its blanks
// comes "|" or "+". A "|" in the first column opens an entry of its own.
bool is_continuation(std::string_view line);
