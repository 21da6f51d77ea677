#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/host_steps.h"

namespace {

// A scratch file holding bytes, removed at the end of the test.
struct ScratchFile {
  explicit ScratchFile(const std::string& bytes) {
    char name[] = "/tmp/twk-text-XXXXXX";
    int handle = mkstemp(name);
    path = name;
    close(handle);
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~ScratchFile() { unlink(path.c_str()); }
  std::string path;
};

// A file holding bytes and a new file beside it, made as a run makes its
// temporaries; both removed at the end of the test.
struct SourceAndCopy {
  explicit SourceAndCopy(const std::string& bytes)
      : source_file(bytes), copy_path(source_file.path + ".out") {
    platform::Result<platform::File> opened = platform::open_for_reading(names, source_file.path);
    EXPECT_TRUE(opened);
    source = std::move(opened.value);
    platform::Result<platform::File> created = platform::create_locked(names, copy_path);
    EXPECT_TRUE(created);
    copy = std::move(created.value);
  }
  ~SourceAndCopy() { unlink(copy_path.c_str()); }
  std::string copied() const {
    std::ifstream in(copy_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  ScratchFile source_file;
  std::string copy_path;
  platform::HostNames names;
  platform::File source, copy;
};

std::vector<std::string> lines_of(const std::string& bytes) {
  ScratchFile scratch(bytes);
  platform::HostNames names;
  platform::Result<platform::File> file = platform::open_for_reading(names, scratch.path);
  EXPECT_TRUE(file);
  platform::TextReader reader(file.value);
  std::vector<std::string> lines;
  std::string_view line;
  while (platform::read_line(reader, line)) lines.emplace_back(line);
  EXPECT_EQ(0, reader.error);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextReader, AppliesTheLineEndRules) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},
      {"a\nb", {"a\n", "b"}},
      {"a\rb\r\r\n", {"a\rb\r\n"}},
      {"a\r\n\x1a", {"a\n"}},
      {"a\x1a", {"a"}},
      {"\x1a", {}},
      {"a\x1a\r\n\x1a", {"a\x1a\n"}},
      {"a\r", {"a\r"}},
      {std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
      {"\n\n", {"\n", "\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lines, lines_of(c.bytes)) << c.bytes;
}

TEST(TextReader, LinesOfAnyLengthAcrossTheBuffer) {
  // A CR LF pair split between two reads, and a line longer than the buffer.
  std::string first(256 * 1024 - 1, 'x');
  std::string second(600 * 1024, 'y');
  Lines lines = lines_of(first + "\r\n" + second + "\r\nz");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(first + "\n", lines[0]);
  EXPECT_EQ(second + "\n", lines[1]);
  EXPECT_EQ("z", lines[2]);
}

TEST(TextReader, PositionCountsTheBytesHandedOutAcrossReads) {
  // Lines that end in CR LF and lines that do not, shorter and longer than
  // a read, and one split between two reads.
  std::string bytes;
  std::vector<std::size_t> ends;
  for (std::size_t size : {10u, 256u * 1024 - 20, 30u, 700u * 1024, 5u}) {
    bytes += std::string(size, 'x') + (size % 2 ? "\n" : "\r\n");
    ends.push_back(bytes.size());
  }
  ScratchFile scratch(bytes);
  platform::HostNames names;
  platform::Result<platform::File> file = platform::open_for_reading(names, scratch.path);
  ASSERT_TRUE(file);
  platform::TextReader reader(file.value);
  std::string_view line;
  EXPECT_EQ(0u, platform::position(reader));
  for (std::size_t end : ends) {
    ASSERT_TRUE(platform::read_line(reader, line));
    EXPECT_EQ(end, platform::position(reader));
  }
  EXPECT_FALSE(platform::read_line(reader, line));
  EXPECT_EQ(bytes.size(), platform::position(reader));
}

TEST(TextWriter, WritesEachLineBreakAsCrLf) {
  SourceAndCopy files("");
  platform::TextWriter writer(files.copy);
  platform::write_text(writer, "a\nb\r\n");
  platform::write_text(writer, std::string(300 * 1024, 'c') + "\n\x1a");
  ASSERT_TRUE(platform::flush_text(writer));
  EXPECT_EQ("a\r\nb\r\r\n" + std::string(300 * 1024, 'c') + "\r\n\x1a", files.copied());
}

TEST(TextWriter, LineRoomHoldsTheLineWholeWhereverTheBufferStands) {
  const std::size_t buffer = 256 * 1024, size = 40;
  // What the writer held before the line: room for it and its CR LF to
  // spare, just enough, one byte short, two short. Where the room is not
  // left, the line goes piece by piece, and the writer still hands the host
  // only whole buffers.
  for (std::size_t held : {std::size_t{0}, std::size_t{1}, buffer - size - 3, buffer - size - 2,
                           buffer - size - 1, buffer - size, buffer - 1}) {
    SourceAndCopy files("");
    platform::TextWriter writer(files.copy);
    std::string before(held, 'h');
    platform::write_bytes(writer, before);
    std::string line(size, 'l');
    char* room = platform::line_room(writer, size);
    EXPECT_EQ(held + size + 2 <= buffer, room != nullptr) << held;
    if (room != nullptr) {
      std::copy(line.begin(), line.end(), room);
    } else {
      platform::write_bytes(writer, line);
      platform::write_line(writer, "\n");
    }
    EXPECT_EQ(0u, writer.handed % buffer) << held;
    platform::write_text(writer, "after\n");
    ASSERT_TRUE(platform::flush_text(writer));
    EXPECT_EQ(before + line + "\r\nafter\r\n", files.copied()) << held;
  }
}

TEST(TextWriter, PassesLongRunsOnInWholePagesKeepingEveryByte) {
  // What the writer held before a run, across a page's size, and runs just
  // long enough to go to the host straight from the reader's buffer.
  for (std::size_t held : {0u, 1u, 73u, 4095u, 4096u, 4097u}) {
    for (std::size_t least : {64u * 1024, 64u * 1024 + 1, 200u * 1024}) {
      std::string run;
      for (int n = 0; run.size() < least; ++n) run += "*line " + std::to_string(n) + "\r\n";
      SourceAndCopy files(run);
      platform::TextReader reader(files.source);
      platform::TextWriter writer(files.copy);
      std::string before(held, 'h');
      platform::write_text(writer, before);
      ASSERT_EQ(run.size(), platform::buffered(reader).size());
      platform::pass_on(reader, writer, run.size());
      std::string when = std::to_string(held) + " held, " + std::to_string(run.size());
      EXPECT_EQ(0u, writer.handed % 4096) << when;
      EXPECT_EQ(held + run.size(), writer.handed + writer.used) << when;
      platform::write_text(writer, "after\n");
      ASSERT_TRUE(platform::flush_text(writer));
      EXPECT_EQ(before + run + "after\r\n", files.copied()) << when;
    }
  }
}

// A file of megabytes is read a buffer ahead and written a buffer behind,
// each on a thread of its own: lines of every kind, across reads and
// writes and longer than either, come out as the text rules have them,
// whether line by line or passed on in runs from the reader's buffer.
TEST(TextFiles, ALargeFileReadAheadAndWrittenBehindKeepsEveryByte) {
  std::string bytes, expected;
  auto add = [&](const std::string& text, const std::string& out) {
    bytes += text;
    expected += out;
  };
  for (int n = 0; bytes.size() < 7 * 1024 * 1024; ++n) {
    std::string line = "F" + std::to_string(n) + ".ZIP " + std::string(n % 97, 'd');
    bool plain = n >= 50000 && n < 90000;  // runs long enough to go straight from the reader
    if (plain)
      add(line + "\r\n", line + "\r\n");
    else if (n % 5 == 0)
      add(line + "\n", line + "\r\n");
    else if (n % 11 == 0)
      add(line + "\rx\r\n", line + "\rx\r\n");
    else
      add(line + "\r\n", line + "\r\n");
    if (n == 40000) add(std::string(600 * 1024, 'L') + "\n", std::string(600 * 1024, 'L') + "\r\n");
  }
  add("last", "last");
  for (bool in_runs : {false, true}) {
    SourceAndCopy files(bytes);
    platform::TextReader reader(files.source);
    platform::TextWriter writer(files.copy);
    for (std::string_view line;;) {
      // The whole lines in front that end in CR LF and hold no other CR.
      std::string_view held = platform::buffered(reader);
      std::size_t run = 0;
      for (std::size_t end; (end = held.find('\n', run)) != std::string_view::npos; run = end + 1)
        if (end == run || held.find('\r', run) != end - 1) break;
      if (in_runs && run > 0) {
        platform::pass_on(reader, writer, run);
        continue;
      }
      if (!platform::read_line(reader, line)) break;
      platform::write_line(writer, line);
    }
    EXPECT_EQ(0, reader.error);
    EXPECT_EQ(bytes.size(), platform::position(reader));
    ASSERT_TRUE(platform::flush_text(writer));
    EXPECT_TRUE(reader.reading != nullptr && writer.writing != nullptr) << "went in turn";
    EXPECT_TRUE(expected == files.copied()) << (in_runs ? "in runs" : "line by line");
  }
}

}  // namespace
