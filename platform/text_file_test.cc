#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <vector>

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

std::vector<std::string> lines_of(const std::string& bytes) {
  ScratchFile scratch(bytes);
  platform::FileSystem fs;
  platform::File file;
  EXPECT_TRUE(platform::open_for_reading(fs, file, scratch.path));
  platform::TextReader reader(file);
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
  platform::FileSystem fs;
  platform::File file;
  ASSERT_TRUE(platform::open_for_reading(fs, file, scratch.path));
  platform::TextReader reader(file);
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
  ScratchFile model("");
  platform::FileSystem fs;
  platform::File source;
  ASSERT_TRUE(platform::open_for_reading(fs, source, model.path));
  std::string out_path = model.path + ".out";
  platform::File out;
  ASSERT_TRUE(platform::create_exclusive(fs, out, out_path, source));
  platform::TextWriter writer(out);
  platform::write_text(writer, "a\nb\r\n");
  platform::write_text(writer, std::string(300 * 1024, 'c') + "\n\x1a");
  ASSERT_TRUE(platform::flush_text(writer));
  std::ifstream in(out_path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  unlink(out_path.c_str());
  EXPECT_EQ("a\r\nb\r\r\n" + std::string(300 * 1024, 'c') + "\r\n\x1a", bytes);
}

}  // namespace
