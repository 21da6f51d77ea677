#include "platform/text_file.h"

#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "platform/file_io.h"

namespace platform {
namespace {

const std::size_t buffer_size = 256 * 1024;
const std::size_t file_page = 4096;  // of the host's cache, and a block on most disks
// Every file twk writes is flushed to disk before it is put in place: a
// large one is handed to the disk as it grows, a step at a time, so that
// the disk writes while twk goes on reading and copying, and the flush at
// the end has only the last step left to wait for.
const std::uint64_t writing_back_step = 1024 * 1024;
const char ctrl_z = 0x1a;
// A file is read ahead or written behind on a thread of its own once this
// much of it went in turn: for less, the thread and its buffer cost more
// than the overlap saves.
const std::uint64_t worth_a_thread = 2 * 1024 * 1024;

// A second buffer and a thread to fill or empty it, made the first time;
// false, with neither, where the host has no memory or thread to spare, and
// the file then goes in turn.
bool second_buffer(std::unique_ptr<char[]>& buffer, std::unique_ptr<TransferThread>& thread) {
  if (thread) return true;
  try {
    buffer.reset(new char[buffer_size]);
    thread.reset(new TransferThread);
    return true;
  } catch (const std::exception&) {
    buffer.reset();
    return false;
  }
}

// Starts reading the buffer after the one just read, where a thread can be
// had for it; the reader reads in turn otherwise.
void read_ahead(TextReader& reader) {
  if (second_buffer(reader.ahead, reader.reading))
    reader.reading->start_read(reader.file, reader.ahead.get(), buffer_size);
}

// The next buffer of the file: the one read ahead, where one is in flight.
Result<std::size_t> next_read(TextReader& reader) {
  if (!reader.reading || !reader.reading->busy())
    return read_some(reader.file, reader.buffer.get(), buffer_size);
  Result<std::size_t> read = reader.reading->finish();
  std::swap(reader.buffer, reader.ahead);
  return read;
}

bool refill(TextReader& reader) {
  Result<std::size_t> read = next_read(reader);
  if (!read) reader.error = read.error;
  std::size_t got = read.value;
  reader.before += reader.end;
  reader.start = 0;
  reader.end = got;
  // A regular file hands out less than asked only at its end; what is
  // appended after that moment is the next copy's.
  if (got < buffer_size)
    reader.at_end = true;
  else if (reader.before >= worth_a_thread)
    read_ahead(reader);
  return got > 0;
}

// A CR LF pair at the end of the line at from..from+size becomes "\n", in
// place; returns the line's new size.
std::size_t end_line(char* from, std::size_t size) {
  if (size < 2 || from[size - 2] != '\r') return size;
  from[size - 2] = '\n';
  return size - 1;
}

// size more bytes were handed to the host.
void note_handed(TextWriter& writer, std::size_t size) {
  writer.handed += size;
  if (writer.error != 0 || writer.handed - writer.written_back < writing_back_step) return;
  start_writing_back(writer.file);
  writer.written_back = writer.handed;
}

// Waits for the write in flight, if there is one.
void settle(TextWriter& writer) {
  if (writer.being_written == 0) return;
  Result<std::size_t> written = writer.writing->finish();
  if (!written && writer.error == 0) writer.error = written.error;
  note_handed(writer, writer.being_written);
  writer.being_written = 0;
}

// Starts writing the full buffer, where a thread can be had for it, and
// goes on in the other; false where it writes in turn.
bool write_behind(TextWriter& writer) {
  if (!second_buffer(writer.behind, writer.writing)) return false;
  writer.writing->start_write(writer.file, writer.buffer.get(), writer.used);
  writer.being_written = writer.used;
  std::swap(writer.buffer, writer.behind);
  return true;
}

// Hands what the buffer holds to the host: a full one to the writing
// thread, the rest in turn, each write only once the one before it worked.
void drain(TextWriter& writer) {
  settle(writer);
  if (writer.error == 0 && writer.used == buffer_size && writer.handed >= worth_a_thread &&
      write_behind(writer)) {
    writer.used = 0;
    return;
  }
  if (writer.error == 0 && writer.used > 0) {
    if (Result<> written = write_all(writer.file, writer.buffer.get(), writer.used); !written)
      writer.error = written.error;
  }
  note_handed(writer, writer.used);
  writer.used = 0;
}

void put(TextWriter& writer, const char* data, std::size_t size) {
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

}  // namespace

std::string_view line_content(std::string_view line) {
  if (line.substr(0, byte_order_mark.size()) == byte_order_mark)
    line.remove_prefix(byte_order_mark.size());
  return line;
}

TextReader::TextReader(File& file) : file(file), buffer(new char[buffer_size]) {}

void take_line(TextReader& reader, std::size_t size, std::string_view& line) {
  char* from = reader.buffer.get() + reader.start;
  reader.start += size;
  reader.spill.clear();
  reader.ends_unfinished = false;
  line = std::string_view(from, end_line(from, size));
}

// Most lines lie whole in the buffer and are handed out where they are;
// one that runs past the end of a read is gathered in reader.spill.
bool read_line(TextReader& reader, std::string_view& line) {
  reader.spill.clear();
  for (;;) {
    if (reader.start == reader.end && (reader.at_end || !refill(reader))) {
      std::string& last = reader.spill;
      if (reader.error != 0) return false;
      // The last line of the file: a Ctrl-Z as its last byte is the end.
      if (!last.empty() && last.back() == ctrl_z) last.pop_back();
      line = last;
      if (!last.empty()) reader.ends_unfinished = true;
      return !last.empty();
    }
    char* from = reader.buffer.get() + reader.start;
    std::size_t size = reader.end - reader.start;
    void* newline = std::memchr(from, '\n', size);
    std::size_t take = newline ? static_cast<char*>(newline) - from + 1 : size;
    if (newline && reader.spill.empty()) {
      take_line(reader, take, line);
      return true;
    }
    reader.start += take;
    reader.spill.append(from, take);
    if (!newline) continue;
    reader.ends_unfinished = false;
    std::string& whole = reader.spill;
    whole.resize(end_line(whole.data(), whole.size()));
    line = whole;
    return true;
  }
}

std::uint64_t position(const TextReader& reader) { return reader.before + reader.start; }

std::string_view buffered(TextReader& reader) {
  if (reader.start == reader.end && !reader.at_end) refill(reader);
  return std::string_view(reader.buffer.get() + reader.start, reader.end - reader.start);
}

// A long run goes to the host straight from the reader's buffer, in one
// write together with what the writer holds, and that write ends on a page
// boundary of the file: the last bytes of the run stay in the writer, in
// front of what follows. A file written in whole pages reaches the disk
// sooner, in half the writes. A writer that began at the end of a file (the
// copy of what the BBS appended) ends its writes off the boundary, which its
// few bytes allow.
void pass_on(TextReader& reader, TextWriter& writer, std::size_t size) {
  const char* from = reader.buffer.get() + reader.start;
  reader.start += size;
  reader.ends_unfinished = false;
  if (size < buffer_size / 4) {
    put(writer, from, size);
    return;
  }
  settle(writer);
  // Under a page, so less than the run.
  std::size_t past = static_cast<std::size_t>((writer.handed + writer.used + size) % file_page);
  if (writer.error == 0) {
    if (Result<> written = write_both(writer.file, {writer.buffer.get(), writer.used},
                                      {from, size - past});
        !written)
      writer.error = written.error;
  }
  note_handed(writer, writer.used + size - past);
  writer.used = 0;
  put(writer, from + size - past, past);
}

TextWriter::TextWriter(File& file) : file(file), buffer(new char[buffer_size]) {}

// Most lines fit in what the buffer has left, and go there in one copy.
void write_line(TextWriter& writer, std::string_view line) {
  bool broken = !line.empty() && line.back() == '\n';
  std::size_t size = line.size() - (broken ? 1 : 0);
  if (broken) {
    if (char* to = line_room(writer, size)) {
      std::memcpy(to, line.data(), size);
      return;
    }
  }
  put(writer, line.data(), size);
  if (broken) put(writer, "\r\n", 2);
}

// The buffer is handed to the host only once it is full, so that every
// write but a file's last ends where a whole buffer, and so a page, ends.
char* line_room(TextWriter& writer, std::size_t size) {
  if (size + 2 > buffer_size - writer.used) return nullptr;
  char* to = writer.buffer.get() + writer.used;
  to[size] = '\r';
  to[size + 1] = '\n';
  writer.used += size + 2;
  return to;
}

void write_text(TextWriter& writer, std::string_view text) {
  while (!text.empty()) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    if (found == nullptr) {
      put(writer, text.data(), text.size());
      return;
    }
    std::size_t line = static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
    write_line(writer, text.substr(0, line));
    text.remove_prefix(line);
  }
}

void write_bytes(TextWriter& writer, std::string_view bytes) {
  put(writer, bytes.data(), bytes.size());
}

Result<> flush_text(TextWriter& writer) {
  drain(writer);
  settle(writer);
  if (writer.error != 0) return HostError{writer.error};
  return {};
}

}  // namespace platform
