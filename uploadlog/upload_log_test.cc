#include "uploadlog/upload_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fuzz/memory_file.h"
#include "tests/malformed_log_lines.h"
#include "tests/status_of.h"
#include "uploadlog/log_line.h"

namespace {

struct Pass {
  int status;           // -1 when the pass returned
  std::string printed;  // what the run prints for its end
  int new_entries = 0;
  std::size_t filed = 0;
  std::uint64_t read = 0;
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
      [&] {
        LogPass found = read_upload_log(fs, reader, writer, pending);
        pass.new_entries = found.new_entries;
        pass.filed = found.filed.size();
        pass.read = found.read;
      },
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
  EXPECT_EQ("John", take_file(*order[0], key_of("DOOM.ZIP"))->caller());
  EXPECT_EQ("C:\\UP", order[1]->path);
  EXPECT_EQ("d", take_file(*order[1], key_of("GAME.ZIP"))->date());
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
      EXPECT_EQ("Jane", take_file(up, key_of("GAME.ZIP"))->caller());
    }
  }
}

TEST(UploadLogPass, AMalformedNewLineEndsTheRun) {
  // First in the log, after a handled line, and after a new upload.
  for (const char* before : {"", "*x\n", "Jane UL C:\\UP\\A.ZIP 1, d t\n"}) {
    for (const MalformedLogLine& c : malformed_log_lines) {
      if (c.being_written) continue;  // below
      PendingList pending;
      Pass pass = pass_over(before + c.line, pending);
      EXPECT_EQ(c.status(), pass.status) << c.what << " after " << before;
      EXPECT_EQ(c.printed(), pass.printed) << c.what << " after " << before;
    }
  }
  // Lines that look like the start of an upload, but that the BBS is not
  // writing: they have their line break, or their writer closed the file.
  struct Case {
    std::string log;
    int status;
  } cases[] = {
      {"Jane Do\r\nJohn UL C:\\UP\\B.ZIP 1, d t\r\n", 10},
      {"Jane Do\r\nJohn Ro", 10},
      {"Jane Do\x1a", 10},
      {"*x\r\nJane UL C:\x1a", 15},
  };
  for (const Case& c : cases) {
    PendingList pending;
    EXPECT_EQ(c.status, pass_over(c.log, pending).status) << c.log;
  }
}

// The reason lines that a malformed new line ends the run with.
std::vector<Refused> refused_over(const std::string& log_bytes) {
  platform::File log(
      memory_file(reinterpret_cast<const std::uint8_t*>(log_bytes.data()), log_bytes.size()),
      "C:\\MAX\\UL.LOG");
  platform::File marked(memory_file(nullptr, 0), "marked");
  platform::TextReader reader(log);
  platform::TextWriter writer(marked);
  platform::HostNames fs;
  PendingList pending;
  try {
    read_upload_log(fs, reader, writer, pending);
  } catch (const RunEnd& end) {
    return end.refused;
  }
  return {};
}

// The reason lines name the line by its number, as sed counts lines, with
// what it lacks, and tell how to set it aside by that number.
TEST(UploadLogPass, AMalformedNewLineIsNamedByItsNumber) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Before {
    std::string log;
    int lines;
  } befores[] = {
      {"", 0},
      // Handled lines passed on whole, and one with a bare LF, which is not.
      {"*x\r\n*y\r\n*z\r\n", 3},
      {"*x\r\n*y\n*z\r\n", 3},
      {mark + "Jane UL C:\\UP\\A.ZIP 1, d t\r\n*x\r\n*\r\nJohn UL C:\\UP\\B.ZIP 1, d t\n", 4},
  };
  for (const Before& before : befores) {
    for (const MalformedLogLine& c : malformed_log_lines) {
      if (c.being_written) continue;
      std::vector<Refused> refused = refused_over(before.log + c.in_log());
      std::string number = std::to_string(before.lines + 1);
      std::string label = c.what + std::string(" after ") + before.log;
      ASSERT_EQ(2u, refused.size()) << label;
      EXPECT_EQ("C:\\MAX\\UL.LOG", refused[0].name) << label;
      EXPECT_EQ(0, refused[0].error) << label;
      EXPECT_EQ("line " + number + " " + c.fault + ": \"" + shown_line(c.line) + "\"",
                refused[0].why)
          << label;
      EXPECT_EQ("mend line " + number + ", or set it aside: sed -i '" + number +
                    "s/^/*/' 'C:\\MAX\\UL.LOG'",
                refused[1].why)
          << label;
    }
  }
  // What is shown is the line after its byte-order mark, without its line
  // end, each byte that is not printable ASCII as \xNN.
  std::vector<Refused> refused = refused_over("*x\r\n" + mark +
                                              "\x1a\x1aJane UL C:\\UP\\A.ZIP\r\n");
  ASSERT_EQ(2u, refused.size());
  EXPECT_EQ("line 2 lacks the space after the file name: \"\\x1A\\x1AJane UL C:\\UP\\A.ZIP\"",
            refused[0].why);
}

// The BBS appends its line without a lock, so a run may find only the start
// of it at the end of the log: whatever is wrong with it, it stays as it
// is for the next run, which finds it whole.
TEST(UploadLogPass, ALastLineTheBbsIsWritingIsLeftForTheNextRun) {
  const std::string mark = "\xEF\xBB\xBF";
  std::vector<std::string> half_lines = {
      "J",
      "Jane UL C:\\UP\\GAME.ZIP 1, 01-02-94\r",  // the CR of its CR LF written
      "\x1aJane UL",                             // behind an earlier writer's Ctrl-Z
      mark + "Jane Doe",
      mark,
  };
  for (const MalformedLogLine& c : malformed_log_lines)
    if (c.being_written) half_lines.push_back(c.line);
  struct Before {
    std::string log, marked;
    int uploads;
  } befores[] = {
      {"", "", 0},
      {"*x\r\n", "*x\r\n", 0},
      {"Jane UL C:\\UP\\A.ZIP 1, d t\n*x\nJohn UL C:\\UP\\B.ZIP 1, d t\r\n",
       "*Jane UL C:\\UP\\A.ZIP 1, d t\r\n*x\r\n*John UL C:\\UP\\B.ZIP 1, d t\r\n", 2},
  };
  for (const Before& before : befores) {
    for (const std::string& half : half_lines) {
      PendingList pending;
      Pass pass = pass_over(before.log + half, pending);
      std::string label = before.log + half;
      EXPECT_EQ(-1, pass.status) << label << pass.printed;
      EXPECT_EQ("", pass.printed) << label;
      EXPECT_EQ(before.uploads, pass.new_entries) << label;
      EXPECT_EQ(static_cast<std::size_t>(before.uploads), pass.filed) << label;
      EXPECT_EQ(before.marked + half, pass.marked) << label;
      // A run stopped later had only the lines before it in flight.
      EXPECT_EQ(before.log.size(), pass.read) << label;
    }
  }
}

TEST(UploadLogPass, ALastLineWithoutItsBreakThatParsesIsAnUpload) {
  PendingList pending;
  const std::string log = "*x\r\nJane UL C:\\UP\\GAME.ZIP 1, 01-02-94 1";
  Pass pass = pass_over(log, pending);
  EXPECT_EQ(-1, pass.status);
  EXPECT_EQ(1, pass.new_entries);
  EXPECT_EQ(1u, pass.filed);
  EXPECT_EQ("*x\r\n*Jane UL C:\\UP\\GAME.ZIP 1, 01-02-94 1", pass.marked);
  EXPECT_EQ(log.size(), pass.read);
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
