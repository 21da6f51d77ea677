#include "uploadlog/upload_log.h"

#include <gtest/gtest.h>

#include "tests/fuzz/memory_file.h"
#include "tests/malformed_log_lines.h"
#include "tests/status_of.h"

namespace {

struct Pass {
  int status;           // -1 when the pass returned
  std::string printed;  // what the run prints for its end
  int new_entries = 0;
  std::string marked;  // the bytes of the marked copy
};

Pass pass_over(const std::string& log_bytes, PendingList& pending) {
  platform::File log(
      memory_file(reinterpret_cast<const std::uint8_t*>(log_bytes.data()), log_bytes.size()),
      "log");
  platform::File marked(memory_file(nullptr, 0), "marked");
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  Pass pass;
  platform::HostNames fs;
  pass.status = status_of(
      [&] { pass.new_entries = read_upload_log(fs, reader, writer, pending).new_entries; },
      &pass.printed);
  EXPECT_TRUE(platform::flush_text(writer));
  pass.marked = contents(marked);
  return pass;
}

TEST(UploadLogPass, MarksNewLinesAndFilesTheirUploads) {
  PendingList pending;
  Pass pass = pass_over(
      "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n"
      "Jane UL C:\\UP\\GAME.ZIP 1, d t\n"
      "*not even an upload\r\n"
      "John UL D:\\GAMES\\DOOM.ZIP 1, e t",
      pending);
  EXPECT_EQ(-1, pass.status);
  EXPECT_EQ(2, pass.new_entries);
  EXPECT_EQ(
      "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n"
      "*Jane UL C:\\UP\\GAME.ZIP 1, d t\r\n"
      "*not even an upload\r\n"
      "*John UL D:\\GAMES\\DOOM.ZIP 1, e t",
      pass.marked);
  std::vector<DirectoryEntry*> order = pending.visiting_order();
  ASSERT_EQ(2u, order.size());
  for (DirectoryEntry* directory : order) index_names(*directory);
  EXPECT_EQ("D:\\GAMES", order[0]->path);
  EXPECT_EQ("John", take_file(*order[0], "DOOM.ZIP")->caller());
  EXPECT_EQ("C:\\UP", order[1]->path);
  EXPECT_EQ("d", take_file(*order[1], "GAME.ZIP")->date());
}

TEST(UploadLogPass, AByteOrderMarkStaysInFrontOfTheContent) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string log, marked;
    int new_entries;
  } cases[] = {
      {mark + "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n", mark + "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n", 0},
      {mark + "Jane UL C:\\UP\\GAME.ZIP 1, d t\r\n", mark + "*Jane UL C:\\UP\\GAME.ZIP 1, d t\r\n",
       1},
  };
  for (const Case& c : cases) {
    PendingList pending;
    Pass pass = pass_over(c.log, pending);
    EXPECT_EQ(-1, pass.status) << c.log;
    EXPECT_EQ(c.new_entries, pass.new_entries) << c.log;
    EXPECT_EQ(c.marked, pass.marked) << c.log;
    if (c.new_entries == 1) {
      DirectoryEntry& up = *pending.visiting_order()[0];
      index_names(up);
      EXPECT_EQ("Jane", take_file(up, "GAME.ZIP")->caller());
    }
  }
}

TEST(UploadLogPass, AMalformedNewLineEndsTheRun) {
  // First in the log, after a handled line, and after a new upload.
  for (const char* before : {"", "*x\n", "Jane UL C:\\UP\\A.ZIP 1, d t\n"}) {
    for (const MalformedLogLine& c : malformed_log_lines) {
      PendingList pending;
      Pass pass = pass_over(before + c.line, pending);
      EXPECT_EQ(c.status(), pass.status) << c.what << " after " << before;
      EXPECT_EQ(c.printed(), pass.printed) << c.what << " after " << before;
    }
  }
}

}  // namespace

// Another twk put its own marked copy in the place of the log that this run
// read: the lines this run did are marked in that copy too, by their text,
// each as often as this run did it, and nothing else changes.
TEST(UploadLogPass, MarksTheLinesItDidInTheCopyThatReplacedItsLog) {
  const std::string read_bytes =
      "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n"
      "Jane UL C:\\UP\\A.ZIP 1, d t\r\n"
      "John UL C:\\UP\\B.ZIP 1, d t\r\n"
      "John UL C:\\UP\\B.ZIP 1, d t\r\n"
      "Ann UL C:\\UP\\HELD.ZIP 1, d t\r\n";
  // The other run did A.ZIP too and held both B.ZIP lines; the BBS appended
  // one more since.
  const std::string replacing =
      "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n"
      "*Jane UL C:\\UP\\A.ZIP 1, d t\r\n"
      "John UL C:\\UP\\B.ZIP 1, d t\r\n"
      "John UL C:\\UP\\B.ZIP 1, d t\r\n"
      "Ann UL C:\\UP\\HELD.ZIP 1, d t\r\n"
      "Bob UL C:\\UP\\NEW.ZIP 1, d t\r\n";
  platform::File read(
      memory_file(reinterpret_cast<const std::uint8_t*>(read_bytes.data()), read_bytes.size()),
      "read");
  platform::File log(
      memory_file(reinterpret_cast<const std::uint8_t*>(replacing.data()), replacing.size()),
      "log");
  platform::File marked(memory_file(nullptr, 0), "marked");
  platform::TextReader read_reader(read), log_reader(log);
  platform::TextWriter writer(marked);
  mark_done_lines(log_reader, writer, read_reader, {true, true, false, false});
  ASSERT_TRUE(platform::flush_text(writer));
  EXPECT_EQ(
      "*Old UL C:\\UP\\OLD.ZIP 1, d t\r\n"
      "*Jane UL C:\\UP\\A.ZIP 1, d t\r\n"
      "*John UL C:\\UP\\B.ZIP 1, d t\r\n"
      "John UL C:\\UP\\B.ZIP 1, d t\r\n"
      "Ann UL C:\\UP\\HELD.ZIP 1, d t\r\n"
      "Bob UL C:\\UP\\NEW.ZIP 1, d t\r\n",
      contents(marked));
}
