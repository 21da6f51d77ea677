/*
 * Line-by-line copying over a buffered reader and writer, with end_copy as the one place where a
 * copy's result is settled.
 */
#include "replace/copy_text.h"

#include <string_view>

namespace replace {

Copied copy_text(platform::File& source, platform::File& target) {
  platform::TextReader reader(source);
  platform::TextWriter writer(target);
  Copied copied;
  for (std::string_view line; platform::read_line(reader, line); ++copied.lines)
    platform::write_line(writer, line);
  end_copy(reader, writer, copied);
  return copied;
}

void end_copy(platform::TextReader& reader, platform::TextWriter& writer, Copied& copied) {
  copied.ends_unfinished = reader.ends_unfinished;
  // Flushed even after a read error, whose report then hides a failed flush; with neither,
  // copied.outcome stays as it came.
  platform::Result<> flushed = platform::flush_text(writer);
  if (reader.error != 0)
    copied.outcome = {Stage::source_unreadable, reader.error};
  else if (!flushed)
    copied.outcome = {Stage::not_written, flushed.error};
}

}  // namespace replace
