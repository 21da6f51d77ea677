#include "annotate/copy.h"

#include <string>
#include <string_view>

#include "platform/text_file.h"

Copied copy_lines(platform::TempFile& temp,
                  const std::vector<DirectoryEntry*>& directories,
                  const AnnotationStyle& style) {
  platform::TextReader reader(temp.source());
  platform::TextWriter writer(temp.file());
  Copied copied;
  std::string annotations;
  for (std::string_view line; platform::read_line(reader, line);) {
    ++copied.lines;
    platform::write_line(writer, line);
    copied.updates += annotations_after(line, directories, style, annotations);
    if (!annotations.empty()) platform::write_text(writer, annotations);
  }
  copied.read = platform::Result{reader.error};
  copied.written = platform::flush_text(writer);
  return copied;
}

Copied take_in_appended(platform::TempFile& temp,
                        const std::vector<DirectoryEntry*>& directories,
                        const AnnotationStyle& style) {
  Copied taken;
  for (;;) {
    Copied look = copy_lines(temp, directories, style);
    taken.lines += look.lines;
    taken.updates += look.updates;
    taken.read = look.read;
    taken.written = look.written;
    if (!look.read || !look.written || look.lines == 0) return taken;
    taken.written = temp.flush();
    if (!taken.written) return taken;
  }
}
