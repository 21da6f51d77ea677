#include "platform/text_file.h"

#include <cstring>
#include <new>
#include <vector>

namespace platform {
namespace {

const std::size_t buffer_size = 256 * 1024;
const char ctrl_z = 0x1a;

// Buffers go back to a pool when a reader or writer is done, so that a run
// over hundreds of file lists touches their pages once, not once a file.
std::vector<std::unique_ptr<char[]>>& spare_buffers() {
  static std::vector<std::unique_ptr<char[]>> spare;
  return spare;
}

std::unique_ptr<char[]> take_buffer() {
  std::vector<std::unique_ptr<char[]>>& spare = spare_buffers();
  if (spare.empty()) return std::unique_ptr<char[]>(new char[buffer_size]);
  std::unique_ptr<char[]> buffer = std::move(spare.back());
  spare.pop_back();
  return buffer;
}

// Called from destructors, also while running out of memory unwinds the
// run: a pool that cannot grow lets the buffer be freed instead.
void give_back(std::unique_ptr<char[]> buffer) noexcept {
  try {
    spare_buffers().push_back(std::move(buffer));
  } catch (const std::bad_alloc&) {
  }
}

bool refill(TextReader& reader) {
  long got = read_some(reader.file, reader.buffer.get(), buffer_size);
  reader.start = 0;
  reader.end = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got < 0) reader.failed = true;
  if (got <= 0) reader.at_end = true;
  return got > 0;
}

// A CR LF pair at the end of the line at from..from+size becomes "\n", in
// place; returns the line's new size.
std::size_t end_line(char* from, std::size_t size) {
  if (size < 2 || from[size - 2] != '\r') return size;
  from[size - 2] = '\n';
  return size - 1;
}

}  // namespace

TextReader::TextReader(File& file) : file(file), buffer(take_buffer()) {}

TextReader::~TextReader() { give_back(std::move(buffer)); }

// Most lines lie whole in the buffer and are handed out where they are;
// one that runs past the end of a read is gathered in reader.spill.
bool read_line(TextReader& reader, std::string_view& line) {
  reader.spill.clear();
  for (;;) {
    if (reader.start == reader.end && (reader.at_end || !refill(reader))) {
      std::string& last = reader.spill;
      if (reader.failed) return false;
      // The last line of the file: a Ctrl-Z as its last byte is the end.
      if (!last.empty() && last.back() == ctrl_z) last.pop_back();
      line = last;
      return !last.empty();
    }
    char* from = reader.buffer.get() + reader.start;
    std::size_t size = reader.end - reader.start;
    void* newline = std::memchr(from, '\n', size);
    std::size_t take = newline ? static_cast<char*>(newline) - from + 1 : size;
    reader.start += take;
    if (!newline) {
      reader.spill.append(from, take);
      continue;
    }
    if (reader.spill.empty()) {
      line = std::string_view(from, end_line(from, take));
    } else {
      reader.spill.append(from, take);
      std::string& whole = reader.spill;
      whole.resize(end_line(whole.data(), whole.size()));
      line = whole;
    }
    return true;
  }
}

TextWriter::TextWriter(File& file) : file(file), buffer(take_buffer()) {}

TextWriter::~TextWriter() { give_back(std::move(buffer)); }

static void drain(TextWriter& writer) {
  if (!writer.failed && writer.used > 0 &&
      !write_all(writer.file, writer.buffer.get(), writer.used))
    writer.failed = true;
  writer.used = 0;
}

static void put(TextWriter& writer, const char* data, std::size_t size) {
  while (size > 0) {
    if (writer.used == buffer_size) drain(writer);
    std::size_t room = buffer_size - writer.used;
    std::size_t take = size < room ? size : room;
    std::memcpy(writer.buffer.get() + writer.used, data, take);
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

void write_line(TextWriter& writer, std::string_view line) {
  bool broken = !line.empty() && line.back() == '\n';
  put(writer, line.data(), line.size() - (broken ? 1 : 0));
  if (broken) put(writer, "\r\n", 2);
}

bool flush_text(TextWriter& writer) {
  drain(writer);
  return !writer.failed;
}

}  // namespace platform
