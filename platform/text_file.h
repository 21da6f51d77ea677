// Text files as the BBS writes them: CR LF line ends, maybe a closing Ctrl-Z.
//
// Reading: a CR LF pair reads as one "\n"; a lone CR and every other byte
// read unchanged; a Ctrl-Z that is the very last byte of the file is its end.
// Writing: each "\n" goes out as CR LF; nothing else changes and no Ctrl-Z
// is added. Both work through one large buffer, never a system call a line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace platform {

// Reads whole lines, however long, from where the file's position stands.
struct TextReader {
  explicit TextReader(File& file);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  File& file;
  std::unique_ptr<char[]> buffer;  // from a pool kept for the whole run
  std::string spill;       // a line that began in an earlier read
  std::size_t start = 0;   // first byte not yet handed out
  std::size_t end = 0;     // one past the last byte read into buffer
  bool at_end = false;     // the host has no more bytes
  bool failed = false;     // a read failed; stays so
};

// Reads the next line, with its "\n" when it has one; line stays valid
// until the next read. Returns false at the end of the file, or when a
// read failed (reader.failed).
bool read_line(TextReader& reader, std::string_view& line);

// Writes text; keeps the first failure and writes nothing after it.
struct TextWriter {
  explicit TextWriter(File& file);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  File& file;
  std::unique_ptr<char[]> buffer;  // from a pool kept for the whole run
  std::size_t used = 0;
  bool failed = false;
};

// Adds text, each "\n" in it becoming CR LF.
void write_text(TextWriter& writer, const std::string& text);

// Adds a line as read_line gives it: its only "\n" is its last byte.
void write_line(TextWriter& writer, std::string_view line);

// Hands everything buffered to the host; false if any write failed.
bool flush_text(TextWriter& writer);

}  // namespace platform
