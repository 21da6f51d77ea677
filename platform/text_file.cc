#include "platform/text_file.h"

#include <cstring>

namespace platform {
namespace {

const std::size_t buffer_size = 256 * 1024;
const char ctrl_z = 0x1a;

bool refill(TextReader& reader) {
  long got = read_some(reader.file, reader.buffer.data(), reader.buffer.size());
  reader.start = 0;
  reader.end = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got < 0) reader.failed = true;
  if (got <= 0) reader.at_end = true;
  return got > 0;
}

// A line is complete: CR LF becomes "\n".
void end_line(std::string& line) {
  std::size_t size = line.size();
  if (size >= 2 && line[size - 2] == '\r') line.erase(size - 2, 1);
}

}  // namespace

TextReader::TextReader(File& file) : file(file), buffer(buffer_size) {}

bool read_line(TextReader& reader, std::string& line) {
  line.clear();
  for (;;) {
    if (reader.start == reader.end && (reader.at_end || !refill(reader))) {
      if (reader.failed) return false;
      // The last line of the file: a Ctrl-Z as its last byte is the end.
      if (!line.empty() && line.back() == ctrl_z) line.pop_back();
      return !line.empty();
    }
    const char* from = reader.buffer.data() + reader.start;
    std::size_t size = reader.end - reader.start;
    const void* newline = std::memchr(from, '\n', size);
    std::size_t take =
        newline ? static_cast<const char*>(newline) - from + 1 : size;
    line.append(from, take);
    reader.start += take;
    if (newline) {
      end_line(line);
      return true;
    }
  }
}

TextWriter::TextWriter(File& file) : file(file), buffer(buffer_size) {}

static void drain(TextWriter& writer) {
  if (!writer.failed && writer.used > 0 &&
      !write_all(writer.file, writer.buffer.data(), writer.used))
    writer.failed = true;
  writer.used = 0;
}

static void put(TextWriter& writer, const char* data, std::size_t size) {
  while (size > 0) {
    if (writer.used == writer.buffer.size()) drain(writer);
    std::size_t room = writer.buffer.size() - writer.used;
    std::size_t take = size < room ? size : room;
    std::memcpy(writer.buffer.data() + writer.used, data, take);
    writer.used += take;
    data += take;
    size -= take;
  }
}

void write_text(TextWriter& writer, const std::string& text) {
  const char* from = text.data();
  const char* end = from + text.size();
  while (from < end) {
    const void* found = std::memchr(from, '\n', end - from);
    const char* newline = found ? static_cast<const char*>(found) : end;
    put(writer, from, newline - from);
    if (newline == end) break;
    put(writer, "\r\n", 2);
    from = newline + 1;
  }
}

bool flush_text(TextWriter& writer) {
  drain(writer);
  return !writer.failed;
}

}  // namespace platform
