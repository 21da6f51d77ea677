#include "annotate/annotation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

// The pending list of records, in directories that the host does not find,
// each directory's names indexed as the annotation pass has them.
PendingList pending(const std::vector<UploadRecord>& records) {
  PendingList list;
  for (const UploadRecord& record : records) {
    if (!list.knows(record.directory)) list.add_directory(record.directory, "");
    list.add_file(record);
  }
  for (DirectoryEntry* directory : list.visiting_order()) index_names(*directory);
  return list;
}

PendingList one_upload(const std::string& file) {
  return pending({UploadRecord{file, "C:\\UP", "Jane Doe", "01-02-94"}});
}

// The annotation line of one upload of caller on date.
std::string line_of(const AnnotationStyle& style, const std::string& caller,
                    const std::string& date) {
  PendingList list = pending({UploadRecord{"A.ZIP", "C:\\UP", caller, date}});
  return annotation_line(style, *list.visiting_order()[0]->uploads[0]);
}

TEST(AnnotationLine, DefaultIndentNoColours) {
  AnnotationStyle style;
  EXPECT_EQ(std::string(21, ' ') + "Uploaded by: Jane Doe on 01-02-94\n",
            line_of(style, "Jane Doe", "01-02-94"));
}

TEST(AnnotationLine, ColoursStandInTheirSlots) {
  AnnotationStyle style;
  style.indent = "  ";
  style.colours[0] = "<1>";
  style.colours[1] = "<2>";
  EXPECT_EQ("  <1>Uploaded by: <2>Jane on d\n", line_of(style, "Jane", "d"));
  style.colours[2] = "<3>";
  style.colours[3] = "<4>";
  EXPECT_EQ("  <1>Uploaded by: <2>Jane <3>on <4>d\n", line_of(style, "Jane", "d"));
}

TEST(FirstWord, EndsAtTheFirstSpaceOrTab) {
  struct Case {
    std::string line, word;
  } cases[] = {
      {"game.zip  A fine game\n", "game.zip"},
      {" GAME.ZIP x\n", ""},
      {"\tGAME.ZIP x\n", ""},
      {"GAME.ZIP\tx\n", "GAME.ZIP"},
      {"GAME.ZIP\t\n", "GAME.ZIP"},
      {"GAME.ZIP\x1a x\n", "GAME.ZIP\x1a"},
      // A Ctrl-Z in front: the BBS lists what follows on a line of its own.
      {"\x1aNEW.ZIP appended after an editor's end\r\n", "NEW.ZIP"},
      {"\x1a\x1aNEW.ZIP\n", "NEW.ZIP"},
      {"\x1a\n", ""},
      {"\xEF\xBB\xBFGAME.ZIP x\n", "GAME.ZIP"},
      {"\xEF\xBB\xBF\n", ""},
      {"GAME.ZIP\n", "GAME.ZIP"},
      {"GAME.ZIP", "GAME.ZIP"},
      {"\n", ""},
      {std::string(40, 'W') + ".ZIP x\n", std::string(40, 'W') + ".ZIP"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.word, first_word(c.line)) << c.line;
}

// The end is looked for eight bytes at a time: every length either side of
// a word, and bytes that are a space or a TAB with the high bit set, or that
// lie below a space as they do.
TEST(FirstWord, EndsWhereverTheSpaceOrTabStands) {
  const std::string odd("\xa0\x89\x01\x1f\x0b\x00", 6);
  for (std::size_t size = 0; size <= 20; ++size) {
    std::string word(size, 'W');
    for (std::size_t at = 0; at < size; at += 2) word[at] = odd[at / 2 % odd.size()];
    for (const char* rest : {" x\n", "\tx\n", "\n", "", "  \t "})
      EXPECT_EQ(word, first_word(word + rest)) << size << " " << rest;
  }
}

// What follows line when its first word names uploads of list: the
// annotations taken out, as text.
int after(const std::string& line, PendingList& list, std::string& annotations,
          const AnnotationStyle& style = AnnotationStyle()) {
  std::vector<DirectoryEntry*> directories = list.visiting_order();
  std::vector<std::size_t> places;
  for (DirectoryEntry* directory : directories)
    places.push_back(pending_place(*directory, key_of(first_word(line))));
  std::vector<const FileEntry*> taken;
  int count = annotations_after(places, directories, taken);
  annotations = annotations_text(has_line_break(line), taken, parts_of(style));
  return count;
}

TEST(IsContinuation, ABlankOrPlusFirstThenABarOrPlusAfterTheBlanks) {
  struct Case {
    const char* line;
    bool continues;
  } cases[] = {
      {"   | more\r\n", true},
      {" |", true},
      {"\t| more", true},
      {" \t + more\r\n", true},
      {"+ more\r\n", true},
      {"+more", true},
      {"++", true},
      {"| an entry of its own\r\n", false},
      {"|", false},
      {"|+", false},
      {"GAME.ZIP | x", false},
      {"   more\r\n", false},
      {"   \r\n", false},
      {" ", false},
      {"", false},
      {"\r\n", false},
      {"-| x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.continues, is_continuation(c.line)) << "\"" << c.line << "\"";
}

TEST(AnnotationsAfter, MatchTheNameWithoutRegardToCase) {
  PendingList list = one_upload("GAME.ZIP");
  std::string annotations;
  EXPECT_EQ(0, after(" GAME.ZIP x\n", list, annotations));
  ASSERT_EQ(1, after("game.zip  A fine game\n", list, annotations));
  EXPECT_EQ(std::string(21, ' ') + "Uploaded by: Jane Doe on 01-02-94\n", annotations);
  EXPECT_EQ(0, after("GAME.ZIP again\n", list, annotations));
  EXPECT_EQ("", annotations);
}

TEST(AnnotationsAfter, ALastLineWithoutBreakGetsOne) {
  PendingList list = one_upload("FOO.ZIP");
  std::string annotations;
  ASSERT_EQ(1, after("FOO.ZIP", list, annotations));
  EXPECT_EQ("\n" + std::string(21, ' ') + "Uploaded by: Jane Doe on 01-02-94\n", annotations);
}

TEST(AnnotationsAfter, LongNamesMatchWhole) {
  std::string name = std::string(30, 'L') + ".ZIP";
  PendingList list = one_upload(name);
  std::string annotations;
  EXPECT_EQ(0, after(std::string(30, 'L') + " x\n", list, annotations));
  EXPECT_EQ(1, after(name + " x\n", list, annotations));
}

TEST(AnnotationsAfter, EntriesVisitedLaterStandNearerTheLine) {
  // "C:\\UP" and "C:\\UP\\." are two entries that name one list.
  PendingList list = pending({UploadRecord{"A.ZIP", "C:\\UP", "First", "d"},
                              UploadRecord{"A.ZIP", "C:\\UP\\.", "Second", "d"}});
  AnnotationStyle style;
  style.indent = " ";
  std::string annotations;
  ASSERT_EQ(2, after("A.ZIP", list, annotations, style));
  EXPECT_EQ("\n Uploaded by: First on d\n Uploaded by: Second on d\n", annotations);
}

// What write_annotations puts in a new file after follows, read back.
std::string as_written(std::string_view follows, const std::vector<const FileEntry*>& uploads,
                       const AnnotationParts& parts) {
  char name[] = "/tmp/twk-annotation-XXXXXX";
  platform::File file(mkstemp(name), name);
  platform::TextWriter writer(file);
  write_annotations(writer, has_line_break(follows), uploads, parts);
  EXPECT_TRUE(platform::flush_text(writer));
  std::ifstream in(name, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(name);
  return bytes;
}

std::string with_crlf(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}

// The new list gets the text, each line with CR LF, however long the
// caller's name: one longer than the writer holds goes piece by piece.
TEST(WriteAnnotations, WritesTheTextWithCrLf) {
  for (std::size_t caller_size : {4u, 300u * 1024}) {
    PendingList list = pending({UploadRecord{"A.ZIP", "C:\\UP", std::string(caller_size, 'c'), "d"},
                                UploadRecord{"A.ZIP", "C:\\UP\\.", "Second", "d"}});
    std::vector<const FileEntry*> uploads;
    for (DirectoryEntry* directory : list.visiting_order())
      uploads.push_back(directory->uploads[0]);
    AnnotationParts parts = parts_of(AnnotationStyle());
    for (std::string follows : {"A.ZIP x\n", "A.ZIP x"}) {
      std::string text = annotations_text(has_line_break(follows), uploads, parts);
      EXPECT_EQ(with_crlf(text), as_written(follows, uploads, parts)) << caller_size << follows;
    }
  }
}

}  // namespace
