// Names as the BBS writes them, found on a disk that tells case apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e/scratch.h"

namespace {

// The one-entry list most tests start from. It ends in CRLF, so the expected result is this text
// with the annotation straight after it.
const std::string list = "GAME.ZIP x\r\n";

// The path goes in unchanged, so each test picks its own separators and letter case. The uploader
// and the "d" come back in the annotation: this line leads to annotation("Jane", "d"), while a
// line ending "1, e t" leads to one with "e".
std::string upload_line(const std::string& path) { return "Jane UL " + path + " 1, d t\r\n"; }

TEST(Names, LogPathsInEveryForm) {
  Scratch s;
  s.write("UP/FILES.BBS", list);
  // The fourth case replaces the first two characters of the DOS path with "c:", so it varies the
  // letter case of the drive, the directory and the file name together.
  struct Case {
    std::string in_log;
  } cases[] = {
      {s.dos("UP") + "\\GAME.ZIP"},                   // C:\...\UP\GAME.ZIP
      {s.path("UP") + "/GAME.ZIP"},                   // the BBS's Unix form
      {"UP\\GAME.ZIP"},                               // relative to where twk runs
      {"c:" + s.dos("up").substr(2) + "\\game.zip"},  // other letter case
      {s.dos("Up") + "/GAME.ZIP"},                    // mixed separators
  };
  for (const Case& c : cases) {
    // The cases share one scratch root, so the annotated list of the case before has to be put
    // back. Its FILES.ORG stays and must be replaced by the next run.
    s.write("UP/FILES.BBS", list);
    s.write("UL.LOG", upload_line(c.in_log));
    expect_up_annotated(s, {"UL.LOG"}, list, list + annotation("Jane", "d"), 1, 1, c.in_log);
    // An exact match of the names, so a leftover temporary list would fail here too.
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP"));
  }
}

// A DOS BBS's names are bytes of its code page: under DOSBox they reach
// the disk as they stand, under dosemu translated into UTF-8. An area
// "UP" + 0x84 (a umlaut in code page 437, D in 866) is found either way, as
// the bytes first; its list and log keep their bytes.
TEST(Names, TheBbsCodePageAsTheEmulatorLeftItOnDisk) {
  const std::string file = "G\x84ME.ZIP";
  const std::string listed = file + " A game\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> on_disk;  // the areas' directories
    std::vector<std::string> switches;
    std::string annotated;  // the directory whose list is annotated; "" for none
  } cases[] = {
      {"as DOSBox left it", {"UP\x84"}, {}, "UP\x84"},
      {"as dosemu translated it from 437", {"UP\xC3\xA4"}, {}, "UP\xC3\xA4"},
      {"both: the bytes as they stand win", {"UP\x84", "UP\xC3\xA4"}, {}, "UP\x84"},
      {"translated from 866 by -P866", {"UP\xD0\x94"}, {"-P866"}, "UP\xD0\x94"},
      {"866's name without -P866", {"UP\xD0\x94"}, {}, ""},
      {"437's name under -P866", {"UP\xC3\xA4"}, {"-P866"}, ""},
  };
  for (const Case& c : cases) {
    Scratch s;
    for (const std::string& area : c.on_disk) s.write(area + "/FILES.BBS", listed);
    const std::string log = "J\x94rg UL " + s.dos("UP\x84") + "\\" + file + " 1, d t\r\n";
    s.write("UL.LOG", log);
    std::vector<std::string> arguments = c.switches;
    arguments.push_back("UL.LOG");
    Outcome run = run_twk(s, arguments);
    if (c.annotated.empty()) {
      EXPECT_EQ(10, run.status) << c.name;
      EXPECT_EQ(log, s.read("UL.LOG")) << c.name;
    } else {
      EXPECT_EQ(banner + success(1, 1), run.output) << c.name;
      EXPECT_EQ("*" + log, s.read("UL.LOG")) << c.name;
    }
    for (const std::string& area : c.on_disk)
      EXPECT_EQ(area == c.annotated ? listed + annotation("J\x94rg", "d") : listed,
                s.read(area + "/FILES.BBS"))
          << c.name << " " << area;
  }
}

TEST(Names, NewFilesFollowALowerCaseList) {
  // Only a list spelled wholly in lower case gets a lower-case backup: "Files.Bbs" is still backed
  // up as "FILES.ORG". The names are compared in byte order, where "FILES.ORG" comes before
  // "Files.Bbs" because 'I' sorts before 'i'.
  struct Case {
    std::string on_disk;
    std::vector<std::string> after;
  } cases[] = {
      {"files.bbs", {"files.bbs", "files.org"}},
      {"Files.Bbs", {"FILES.ORG", "Files.Bbs"}},
      {"FILES.BBS", {"FILES.BBS", "FILES.ORG"}},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("up/" + c.on_disk, list);
    // The log says UP while the disk has up, so the directory too is found under another case.
    s.write("UL.LOG", upload_line(s.dos("UP") + "\\GAME.ZIP"));
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(banner + success(1, 1), run.output) << c.on_disk;
    EXPECT_EQ(c.after, s.names("up")) << c.on_disk;
    EXPECT_EQ(list + annotation("Jane", "d"), s.read("up/" + c.on_disk));
  }
}

TEST(Names, TheExactSpellingWinsThenTheFirstInByteOrder) {
  // Of a list's spellings, the BBS's Unix build reads exactly "files.bbs";
  // without it, "FILES.BBS", then the first in byte order (SIDE's).
  Scratch s;
  s.write("UP/FILES.BBS", "not this one\r\n");
  s.write("UP/files.bbs", list);
  // Neither spelling is an exact one, and 'F' sorts before 'f', so Files.bbs is the list to
  // annotate.
  s.write("SIDE/Files.bbs", "GAME.ZIP first\r\n");
  s.write("SIDE/files.BBS", "GAME.ZIP second\r\n");
  // The log names b exactly, which must win although B comes first in byte order.
  s.write("b/FILES.BBS", "GAME.ZIP b\r\n");
  s.write("B/FILES.BBS", "GAME.ZIP B\r\n");
  s.write("UL.LOG",
          upload_line("UP\\GAME.ZIP") + upload_line("b\\GAME.ZIP") + upload_line("SIDE\\GAME.ZIP"));
  EXPECT_EQ(0, run_twk(s, {"UL.LOG"}).status);
  EXPECT_EQ(list + annotation("Jane", "d"), s.read("UP/files.bbs"));
  EXPECT_EQ("not this one\r\n", s.read("UP/FILES.BBS"));
  EXPECT_EQ("GAME.ZIP first\r\n" + annotation("Jane", "d"), s.read("SIDE/Files.bbs"));
  EXPECT_EQ("GAME.ZIP second\r\n", s.read("SIDE/files.BBS"));
  EXPECT_EQ("GAME.ZIP b\r\n" + annotation("Jane", "d"), s.read("b/FILES.BBS"));
  EXPECT_EQ("GAME.ZIP B\r\n", s.read("B/FILES.BBS"));

  // Neither "Bb" nor "bB" is spelled "BB": the first in byte order wins.
  Scratch t;
  // These need a disk that tells case apart; elsewhere the second write would replace the first
  // list.
  t.write("bB/FILES.BBS", "GAME.ZIP bB\r\n");
  t.write("Bb/FILES.BBS", "GAME.ZIP Bb\r\n");
  t.write("UL.LOG", upload_line("BB\\GAME.ZIP"));
  EXPECT_EQ(0, run_twk(t, {"UL.LOG"}).status);
  EXPECT_EQ("GAME.ZIP Bb\r\n" + annotation("Jane", "d"), t.read("Bb/FILES.BBS"));
  EXPECT_EQ("GAME.ZIP bB\r\n", t.read("bB/FILES.BBS"));
}

TEST(Names, OneDirectoryWhateverTheCaseInTheLog) {
  Scratch s;
  s.write("UP/FILES.BBS", "A.ZIP\r\nB.ZIP\r\n");
  s.write("UL.LOG", upload_line(s.dos("UP") + "\\A.ZIP") + upload_line(s.dos("up") + "\\B.ZIP"));
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(2, 2), run.output);
  EXPECT_EQ("A.ZIP\r\n" + annotation("Jane", "d") + "B.ZIP\r\n" + annotation("Jane", "d"),
            s.read("UP/FILES.BBS"));
}

TEST(Names, AnySpellingsOfOneDirectoryAreOneDirectory) {
  // A drive letter, the Unix form and a "." all find the same directory:
  // its uploads are one group, whose later upload of a name comes first.
  struct Case {
    std::string list, annotated;
    int updates;
  } cases[] = {
      {"A.ZIP\r\nB.ZIP\r\n",
       "A.ZIP\r\n" + annotation("Second", "d") + "B.ZIP\r\n" + annotation("Third", "d"), 2},
      {"A.ZIP\r\nA.ZIP again\r\nB.ZIP\r\n",
       "A.ZIP\r\n" + annotation("Second", "d") + "A.ZIP again\r\n" + annotation("First", "d") +
           "B.ZIP\r\n" + annotation("Third", "d"),
       3},
  };
  for (const Case& c : cases) {
    Scratch s;
    s.write("UP/FILES.BBS", c.list);
    s.write("UL.LOG", "First UL " + s.dos("UP") + "\\A.ZIP 1, d t\r\n" + "Second UL " +
                          s.path("UP") + "/A.ZIP 1, d t\r\n" + "Third UL UP\\.\\B.ZIP 1, d t\r\n");
    expect_up_annotated(s, {"UL.LOG"}, c.list, c.annotated, 3, c.updates, c.list);
  }
}

TEST(Names, DirectoriesThatDifferInCaseOnlyStayApart) {
  Scratch s;
  s.write("UP/FILES.BBS", "A.ZIP upper\r\n");
  s.write("up/FILES.BBS", "A.ZIP lower\r\n");
  // Uploader and date differ between the two lines, so an annotation put in the wrong directory's
  // list would show.
  s.write("UL.LOG", upload_line("UP\\A.ZIP") + "John UL up\\A.ZIP 1, e t\r\n");
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(2, 2), run.output);
  EXPECT_EQ("A.ZIP upper\r\n" + annotation("Jane", "d"), s.read("UP/FILES.BBS"));
  EXPECT_EQ("A.ZIP lower\r\n" + annotation("John", "e"), s.read("up/FILES.BBS"));
}

TEST(Names, TwoSpellingsOfOneListAreNotAnnotatedTwice) {
  Scratch s;
  s.write("UP/FILES.BBS", "A.ZIP\r\nB.ZIP\r\n");
  std::string log = "First UL " + s.dos("UP") + "\\A.ZIP 1, d t\r\n" + "Second UL " + s.path("UP") +
                    "/A.ZIP 1, d t\r\n" + "Third UL UP\\.\\B.ZIP 1, d t\r\n";
  s.write("UL.LOG", log);
  // 128 + 9 is the shell's status for a process ended by SIGKILL. The list is in place by then but
  // the log is still unmarked, so the next run meets all three uploads again.
  ASSERT_EQ(128 + 9, run_twk_stopped_before_the_log(s, {"UL.LOG"}, 1).status);
  std::string annotated = s.read("UP/FILES.BBS");
  ASSERT_EQ(log, s.read("UL.LOG"));
  // The rerun counts the annotations it finds already there: still 3 entries and 2 updates, with
  // the list unchanged.
  EXPECT_EQ(banner + success(3, 2), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ(annotated, s.read("UP/FILES.BBS"));
  // The backup must remain the list from before the first run, not a copy of the annotated one.
  EXPECT_EQ("A.ZIP\r\nB.ZIP\r\n", s.read("UP/FILES.ORG"));
}

TEST(Names, TheLogFoundWhateverItsCase) {
  Scratch s;
  s.write("UP/FILES.BBS", list);
  s.write("max/ul.log", upload_line(s.dos("UP") + "\\GAME.ZIP"));
  for (std::string argument : {s.dos("MAX") + "\\UL.LOG", s.path("max") + "/ul.log"}) {
    // The run for the previous argument marked the log, so each argument needs a new unmarked one.
    s.write("max/ul.log", upload_line(s.dos("UP") + "\\GAME.ZIP"));
    Outcome run = run_twk(s, {argument});
    EXPECT_EQ(banner + success(1, 1), run.output) << argument;
    // The replaced log keeps its lower-case name even when the argument is in capitals, and no
    // temporary is left beside it.
    EXPECT_EQ((std::vector<std::string>{"ul.log"}), s.names("max")) << argument;
    EXPECT_EQ('*', s.read("max/ul.log")[0]);
  }
}

TEST(Names, ALogNamedLikeItsTemporaryIsNeverEmptied) {
  // Creating the temporary would empty the very log to be read, so the run has to stop with status
  // 5 first, whatever the letter case.
  for (std::string name : {"UL.TMP", "ul.tmp", "Ul.Tmp"}) {
    Scratch s;
    std::string log = upload_line("UP\\GAME.ZIP");
    s.write(name, log);
    Outcome run = run_twk(s, {name});
    EXPECT_EQ(5, run.status) << name;
    EXPECT_EQ(log, s.read(name)) << name;
  }
  // A temporary log that is the log under a second name.
  Scratch s;
  std::string log = upload_line("UP\\GAME.ZIP");
  s.write("UL.LOG", log);
  // A hard link gives one file two different names, so comparing names is not enough to notice
  // that emptying UL.TMP would empty UL.LOG.
  ASSERT_EQ(0, link(s.path("UL.LOG").c_str(), s.path("UL.TMP").c_str()));
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + "Could not create: UL.TMP" + fatal("Locked file or invalid path", 5),
            run.output);
  EXPECT_EQ(log, s.read("UL.LOG"));
}

TEST(Annotate, ACallersFileStandsInTheWayOnlyUnderTheAreasOwnSpelling) {
  // The backup and the temporary of an area take the letter case of its
  // list's name: "files.org" beside "files.bbs", "FILES.ORG" beside
  // "FILES.BBS". Where the file system tells case apart, a caller's file of
  // the other spelling is another file, and the area is annotated as any.
  struct Case {
    const char *list, *file;
    bool in_the_way;
  } cases[] = {
      {"files.bbs", "FILES.ORG", false}, {"files.bbs", "FILES.TMP", false},
      {"FILES.BBS", "files.org", false}, {"FILES.BBS", "files.tmp", false},
      {"files.bbs", "files.org", true},  {"files.bbs", "files.tmp", true},
      {"FILES.BBS", "FILES.ORG", true},  {"FILES.BBS", "FILES.TMP", true},
  };
  for (const Case& c : cases) {
    std::string when = std::string(c.file) + " beside " + c.list;
    Scratch s;
    s.write(std::string("UP/") + c.list, "GAME.ZIP x\r\n");
    s.write(std::string("UP/") + c.file, "a caller's bytes\r\n");
    s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}, {c.file, "Mallory"}}));
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ("a caller's bytes\r\n", s.read(std::string("UP/") + c.file)) << when;
    if (c.in_the_way) {
      bool backup = std::string(c.file).find_first_of("Oo") != std::string::npos;
      EXPECT_EQ(backup ? 2 : 1, run.status) << when;
      EXPECT_EQ("GAME.ZIP x\r\n", s.read(std::string("UP/") + c.list)) << when;
      continue;
    }
    EXPECT_EQ(banner + success(2, 1), run.output) << when;
    EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94"),
              s.read(std::string("UP/") + c.list))
        << when;
    bool lower = c.list[0] == 'f';
    std::vector<std::string> names = {c.list, c.file, lower ? "files.org" : "FILES.ORG"};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, s.names("UP")) << when;
  }
}

}  // namespace
