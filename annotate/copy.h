// Copying a file that is being replaced into its temporary, line by line:
// a file list's lines with the annotations of the pending uploads they
// name, and what the BBS appends to a list or to the log while twk runs.
#pragma once

#include <vector>

#include "annotate/annotation.h"
#include "pending/pending_list.h"
#include "platform/temp_file.h"

// What a copy came to.
struct Copied {
  int lines = 0;             // lines copied
  int updates = 0;           // annotation lines written below them
  platform::Result read;     // the source's reading
  platform::Result written;  // handing the lines to the temporary
};

// Copies source from where its reading stands to its end into target: each
// line as it is and, right below it, the annotations of the uploads of
// directories that it names, taken out of them. directories are
// every pending entry that names this file, in visiting order, its names
// indexed; the log has none. An upload whose annotation line stands among the annotation lines
// below its file's line already is taken out as done instead, and is not
// written again: a run that was stopped after it replaced the lists wrote
// it. Such uploads count among the updates. Where added is given, it gets
// each line that the copy adds, after the line it follows.
Copied copy_lines(platform::File& source, platform::File& target,
                  const std::vector<DirectoryEntry*>& directories,
                  const AnnotationStyle& style, std::string* added = nullptr);

// Takes in what the BBS appended: copies what it wrote to temp's source
// since the last copy and flushes the temporary to disk, until a look
// finds nothing new, so that the commit can follow that look at once.
// Stops at the first failure.
Copied take_in_appended(platform::TempFile& temp,
                        const std::vector<DirectoryEntry*>& directories,
                        const AnnotationStyle& style);
