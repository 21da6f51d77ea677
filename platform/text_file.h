// Text files as the BBS writes them: CR LF line ends, maybe a closing Ctrl-Z.
//
// Reading: a CR LF pair reads as one "\n"; a lone CR and every other byte
// read unchanged; a Ctrl-Z that is the very last byte of the file is its end.
// Writing: each "\n" goes out as CR LF; nothing else changes and no Ctrl-Z
// is added. Both work through one large buffer, never a system call a line;
// past the first megabytes of a file, its reads go a buffer ahead and its
// writes a buffer behind, on a thread of its own (transfer_thread.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/result.h"
#include "platform/transfer_thread.h"

namespace platform {

// A UTF-8 byte-order mark, which an editor may put in front of a file (and
// so in front of a line, where files were joined): it stays where it is but
// is not part of the line's content.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// line without a byte-order mark in front of it.
std::string_view line_content(std::string_view line);

// Reads whole lines, however long, from where the file's position stands.
struct TextReader {
  explicit TextReader(File& file);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  File& file;
  std::unique_ptr<char[]> buffer;
  std::string spill;             // a line that began in an earlier read
  std::size_t start = 0;         // first byte not yet handed out
  std::size_t end = 0;           // one past the last byte read into buffer
  std::uint64_t before = 0;      // bytes read into buffer before those it holds
  bool at_end = false;           // the host has no more bytes
  int error = 0;                 // the host's code for a read that failed; stays
  bool ends_unfinished = false;  // the last line handed out has no line break
  // A large file is read a buffer ahead, into the other buffer, on a thread
  // of its own, from the moment a read fills the whole buffer.
  std::unique_ptr<char[]> ahead;
  std::unique_ptr<TransferThread> reading;  // last: it ends before the buffers go
};

// Reads the next line, with its "\n" when it has one; line stays valid
// until the next read. Returns false at the end of the file, or when a
// read failed (reader.error).
bool read_line(TextReader& reader, std::string_view& line);

// Hands out the next line as read_line would, where buffered showed it
// whole: size bytes, up to and with its "\n". Its end need not be looked for.
void take_line(TextReader& reader, std::size_t size, std::string_view& line);

// How many bytes the reader has handed out since it was made.
std::uint64_t position(const TextReader& reader);

// What the reader holds and has not handed out, read from the file first if
// it holds nothing: whole lines, as the file has them (CR LF not yet made
// "\n"), and perhaps the start of one. Empty at the end of the file, or when
// a read failed. For copying runs of lines that need no change at once.
std::string_view buffered(TextReader& reader);

struct TextWriter;

// Hands the first size bytes of what buffered showed on to writer as they
// are, after what writer holds already: whole lines that end in CR LF
// already, so that no byte of them changes.
void pass_on(TextReader& reader, TextWriter& writer, std::size_t size);

// Writes text; keeps the first failure and writes nothing after it.
struct TextWriter {
  explicit TextWriter(File& file);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  File& file;
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
  // Bytes handed to the host since the writer was made: where in the file
  // the buffer starts, for a writer that began at the file's start.
  std::uint64_t handed = 0;
  std::uint64_t written_back = 0;  // of those, bytes the host was told to write to disk
  int error = 0;                   // the host's code for the first write that failed
  // A large file is written a buffer behind, from the other buffer, on a
  // thread of its own, from the moment the buffer first fills; the handed
  // bytes count a write once it is done.
  std::unique_ptr<char[]> behind;
  std::size_t being_written = 0;            // bytes of behind being written
  std::unique_ptr<TransferThread> writing;  // last: it ends before the buffers go
};

// Adds text, each "\n" in it becoming CR LF.
void write_text(TextWriter& writer, std::string_view text);

// Adds bytes as they are: part of a line, with no "\n" in it.
void write_bytes(TextWriter& writer, std::string_view bytes);

// Adds a line as read_line gives it: its only "\n" is its last byte.
void write_line(TextWriter& writer, std::string_view line);

// Room for a line of size bytes with no "\n" among them, its line break put
// after it already: the caller puts the bytes there before it next uses
// writer. null where the line and its line break do not fit in what the
// writer has left; the line then goes by write_bytes and write_line.
char* line_room(TextWriter& writer, std::size_t size);

// Hands everything buffered to the host; fails if any write failed.
Result<> flush_text(TextWriter& writer);

}  // namespace platform
