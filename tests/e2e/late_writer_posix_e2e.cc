// A BBS node that opened the log or a list just before twk put a new one in
// its place, and writes its line once twk is done: the line reaches the old
// file, which keeps a name, and the next run takes it in, once, whatever
// stopped a run on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/scratch.h"

namespace {

namespace fs = std::filesystem;

// A node that has the file open for appending, as it has while it writes a
// line; it opened the file before twk replaced it.
struct LateNode {
  explicit LateNode(const std::string& path)
      : fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
  ~LateNode() {
    if (fd >= 0) close(fd);
  }
  // Writes line and closes the file, as the node does.
  void write_and_close(const std::string& line) {
    EXPECT_EQ(static_cast<ssize_t>(line.size()), write(fd, line.data(), line.size()));
    close(fd);
    fd = -1;
  }
  int fd;
};

// Why twk cannot see who has a file open here; "" when it can: a read lease
// is what tells it, and some file systems grant none.
std::string cannot_see_writers(const Scratch& s) {
  s.write("PROBE", "");
  int fd = open(s.path("PROBE").c_str(), O_RDONLY);
  bool leased = fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (leased) fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  fs::remove(s.path("PROBE"));
  return leased ? "" : "this file system grants no leases, so twk cannot tell who writes";
}

TEST(LateWriter, ALogLineWrittenAfterTheRunIsTakenInByTheNextRun) {
  Bbs s;
  if (std::string why = cannot_see_writers(s); !why.empty()) GTEST_SKIP() << why;
  s.write("UP/FILES.BBS", "GAME.ZIP  A game\r\nLATE.ZIP  Late one\r\n");
  const std::string game = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t"),
                    late = s.upload("Late", "UP", "LATE.ZIP", " 1, 01-03-94 t");
  s.write("UL.LOG", game);
  LateNode node(s.path("UL.LOG"));
  Outcome first = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), first.output);
  // The node still has the old log open: it keeps its second name.
  EXPECT_EQ("*" + game, s.read("UL.LOG"));
  EXPECT_EQ(game, s.read("UL.LOG.twk-old"));
  node.write_and_close(late);

  Outcome second = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), second.output);
  EXPECT_EQ("*" + game + "*" + late, s.read("UL.LOG"));
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "01-02-94") + "LATE.ZIP  Late one\r\n" +
                annotation("Late", "01-03-94"),
            s.read("UP/FILES.BBS"));
  EXPECT_FALSE(fs::exists(s.path("UL.LOG.twk-old")));
}

TEST(LateWriter, AListLineWrittenAfterTheRunIsTakenInByTheNextRunOnTheList) {
  Bbs s;
  if (std::string why = cannot_see_writers(s); !why.empty()) GTEST_SKIP() << why;
  const std::string game = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t"),
                    late = s.upload("Late", "UP", "LATE.ZIP", " 1, 01-03-94 t");
  s.write("UL.LOG", game);
  LateNode node(s.path("UP/FILES.BBS"));
  EXPECT_EQ(banner + success(1, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_TRUE(fs::exists(s.path("UP/FILES.BBS.twk-late")));
  // The node lists its upload in the old list, now FILES.ORG, then logs it.
  node.write_and_close("LATE.ZIP  Late one\r\n");
  s.write("UL.LOG", "*" + game + late);

  EXPECT_EQ(banner + success(1, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "01-02-94") + "OTHER.ZIP  Other\r\n" +
                "LATE.ZIP  Late one\r\n" + annotation("Late", "01-03-94"),
            s.read("UP/FILES.BBS"));
  EXPECT_FALSE(fs::exists(s.path("UP/FILES.BBS.twk-late")));
}

// What a stopped run leaves of the old log under its second name, and what
// the next run makes of it: the lines the log lacks at its end, once each,
// whether a stopped run appended them already or not, with what the BBS
// appended since; a file of that name that is no old log stays.
TEST(LateWriter, TheOldLogsLateLinesAreTakenInOnce) {
  // Each case of the old log and the log, from the lines of Jane's upload,
  // handled already, of Late's, which the old log got late, and of Bob's,
  // which the BBS logged since.
  struct Files {
    std::string second, log;  // the second name's file and the log's
    std::string log_after;
    bool second_stays;
  };
  using Lines = const std::string&;
  struct Case {
    const char* name;
    Files (*files)(Lines jane, Lines late, Lines bob);
  } cases[] = {
      {"late line not taken in",
       [](Lines jane, Lines late, Lines bob) {
         return Files{jane + late, "*" + jane + bob, "*" + jane + "*" + bob + "*" + late, false};
       }},
      {"taken in by a run stopped after its append",
       [](Lines jane, Lines late, Lines bob) {
         return Files{jane + late, "*" + jane + bob + late, "*" + jane + "*" + bob + "*" + late,
                      false};
       }},
      {"nothing late",
       [](Lines jane, Lines, Lines bob) {
         return Files{jane, "*" + jane + bob, "*" + jane + "*" + bob, false};
       }},
      {"a sysop's file of that name",
       [](Lines jane, Lines late, Lines bob) {
         return Files{"the sysop's own\r\n", "*" + jane + bob + late,
                      "*" + jane + "*" + bob + "*" + late, true};
       }},
  };
  for (const Case& c : cases) {
    Bbs s;
    const std::string late = s.upload("Late", "UP", "OTHER.ZIP", " 1, 01-03-94 t");
    Files files = c.files(s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t"), late,
                          s.upload("Bob", "GAMES", "DOOM.ZIP", " 1, 01-04-94 t"));
    s.write("UL.LOG.twk-old", files.second);
    s.write("UL.LOG", files.log);
    Outcome run = run_twk(s, {"UL.LOG"});
    EXPECT_EQ(0, run.status) << run.output << c.name;
    EXPECT_EQ(files.log_after, s.read("UL.LOG")) << c.name;
    EXPECT_EQ(files.second_stays, fs::exists(s.path("UL.LOG.twk-old"))) << c.name;
    const std::string up = s.read("UP/FILES.BBS"), annotated = annotation("Late", "01-03-94");
    std::size_t at = up.find(annotated);
    EXPECT_EQ(files.log_after.find(late) != std::string::npos, at != std::string::npos) << c.name;
    if (at != std::string::npos) {
      EXPECT_EQ(std::string::npos, up.find(annotated, at + 1)) << c.name;
    }
  }
}

TEST(LateWriter, ASecondNameThatIsTheLogItselfGoes) {
  // A run stopped at its rename left the log with its second name.
  Bbs s;
  const std::string jane = s.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t");
  s.write("UL.LOG", jane);
  fs::create_hard_link(s.path("UL.LOG"), s.path("UL.LOG.twk-old"));
  EXPECT_EQ(banner + success(1, 1), run_twk(s, {"UL.LOG"}).output);
  EXPECT_EQ("*" + jane, s.read("UL.LOG"));
  EXPECT_FALSE(fs::exists(s.path("UL.LOG.twk-old")));
}

}  // namespace
