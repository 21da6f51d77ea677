// Copying a file list into its temporary, line by line, with the
// annotations of the pending uploads its lines name.
#pragma once

#include <string_view>
#include <vector>

#include "annotate/annotation.h"
#include "pending/pending_list.h"
#include "platform/file.h"
#include "replace/outcome.h"

// Copies source from where its reading stands to its end into target: each
// line as it is and, right below it, the annotations of the uploads of
// directories that it names, taken out of them. directories are every
// pending entry that names this file, in visiting order, its names
// indexed. An upload whose
// annotation line stands among the annotation lines below its file's line
// already is taken out as done instead, and is not written again, where the
// upload was in flight: a run that was stopped while it put its lists in
// place wrote it. The lines added are the annotation lines written. Where
// shown is given, it gets each line that the copy adds, after the line it
// follows; where own_name is, the first word of the first line that names
// one of twk's own files (is_own_name), if any does.
replace::Copied copy_lines(platform::File& source, platform::File& target,
                           const std::vector<DirectoryEntry*>& directories,
                           const AnnotationParts& parts, std::string* shown = nullptr,
                           std::string* own_name = nullptr);

// The names of twk's own files beside a list.
inline constexpr std::string_view own_names[] = {"FILES.ORG", "FILES.TMP"};

// Whether word is one of own_names in any case: a list or an upload that
// names one makes it a file of the area's, which twk must leave alone.
bool is_own_name(std::string_view word);
