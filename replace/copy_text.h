// Copying text into a temporary as the protocol wants it reported: the
// line-end rules are the host layer's (platform/text_file.h), what a copy
// came to is the protocol's (replace/outcome.h).
#pragma once

#include "platform/file.h"
#include "platform/text_file.h"
#include "replace/outcome.h"

namespace replace {

// Ends a copy from reader to writer in copied: the first failure of either,
// once everything buffered was handed to the host, and whether the last
// line copied has no line break (yet).
void end_copy(platform::TextReader& reader, platform::TextWriter& writer, Copied& copied);

// Copies source from where its reading stands to its end into target, line
// by line, as the text rules read and write them: what the BBS appended to
// the log while twk ran, taken in unmarked for the next run.
Copied copy_text(platform::File& source, platform::File& target);

}  // namespace replace
