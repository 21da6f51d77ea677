// What only a POSIX host shows: flock locks of other processes, Unix access
// rights, symbolic links and memory limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

TEST(Posix, LocksOfOtherProcesses) {
  Bbs bbs;
  std::string log = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t");
  struct Case {
    std::string locked_file;
    int how, status;
    std::string printed;
  } cases[] = {
      {"UL.LOG", LOCK_EX, 3, "Error opening: UL.LOG\n" + fatal("Locked or missing file.", 3)},
      {"UL.TMP", LOCK_EX, 5, "Could not create: UL.TMP" + fatal("Locked file or invalid path", 5)},
      {"UL.TMP", LOCK_SH, 5, "Could not create: UL.TMP" + fatal("Locked file or invalid path", 5)},
      {"UP/FILES.BBS", LOCK_EX, 10,
       bbs.dos("UP") + "\\Files.Bbs not found or access denied!\n" +
           fatal("0 changes made. Please correct error and rerun.", 10)},
      {"UP/FILES.TMP", LOCK_EX, 2,
       bbs.dos("UP") + "\\FILES.TMP could not be created!" + fatal("Missing or locked file.", 2)},
  };
  for (const Case& c : cases) {
    bbs.write("UL.LOG", log);
    bool stale = c.locked_file.find(".TMP") != std::string::npos;
    if (stale) bbs.write(c.locked_file, "stale\r\n");
    {
      HeldLock held(bbs.path(c.locked_file), c.how);
      ASSERT_TRUE(held.locked);
      // A FILES.TMP held is another twk run's: -W0 stops at once, as a
      // run that waited for it as long as it may.
      Outcome run = run_twk(bbs, {"-W0", "UL.LOG"});
      EXPECT_EQ(c.status, run.status) << c.locked_file;
      EXPECT_EQ(banner + c.printed, run.output) << c.locked_file;
    }
    EXPECT_EQ(log, bbs.read("UL.LOG")) << c.locked_file;
    EXPECT_EQ("GAME.ZIP  A game\r\nOTHER.ZIP  Other\r\n", bbs.read("UP/FILES.BBS"));
    if (stale) {
      EXPECT_EQ("stale\r\n", bbs.read(c.locked_file));
      std::remove(bbs.path(c.locked_file).c_str());
    }
  }
  // A shared lock on the log or a list, as a reader holds it, is no obstacle.
  bbs.write("UL.LOG", log);
  HeldLock reader(bbs.path("UP/FILES.BBS"), LOCK_SH);
  HeldLock log_reader(bbs.path("UL.LOG"), LOCK_SH);
  EXPECT_EQ(banner + success(1, 1), run_twk(bbs, {"UL.LOG"}).output);
}

TEST(Posix, StaleTemporaryFilesAreReplacedNotFollowed) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UP/FILES.TMP", "half a list from a killed run");
  s.write("UL.TMP", "half a log");
  s.write("precious", "do not touch");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  std::remove(s.path("UP/FILES.TMP").c_str());
  ASSERT_EQ(0, symlink(s.path("precious").c_str(), s.path("UP/FILES.TMP").c_str()));
  Outcome run = run_twk(s, {"UL.LOG"});
  EXPECT_EQ(banner + success(1, 1), run.output);
  EXPECT_EQ("do not touch", s.read("precious"));
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94"), s.read("UP/FILES.BBS"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP", "precious"}), s.names());
}

TEST(Posix, ReplacementsKeepTheAccessRights) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  chmod(s.path("UP/FILES.BBS").c_str(), 0664);
  chmod(s.path("UL.LOG").c_str(), 0660);
  ASSERT_EQ(0, run_twk(s, {"UL.LOG"}).status);
  struct stat list, log;
  ASSERT_EQ(0, stat(s.path("UP/FILES.BBS").c_str(), &list));
  ASSERT_EQ(0, stat(s.path("UL.LOG").c_str(), &log));
  EXPECT_EQ(0664u, list.st_mode & 07777);
  EXPECT_EQ(0660u, log.st_mode & 07777);
}

// The ACL of path as getfacl prints it, without the file's name.
std::string acl_of(const std::string& path) {
  return run_command({"getfacl", "--omit-header", "--absolute-names", path}, "/").output;
}

std::string attribute_of(const std::string& path, const char* name) {
  char value[256];
  ssize_t size = getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

TEST(Posix, ReplacementsKeepTheAclAndTheUsersAttributes) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  for (const char* file : {"UP/FILES.BBS", "UL.LOG"}) {
    // The BBS runs as another user whom the ACL lets in; the group may
    // only read.
    Outcome set = run_command({"setfacl", "-m", "u:65534:rw,g::r,m::rw", s.path(file)}, "/");
    if (set.status != 0) GTEST_SKIP() << "setfacl is not installed or ACLs are not supported here";
    if (setxattr(s.path(file).c_str(), "user.origin", "node 2", 6, 0) != 0)
      GTEST_SKIP() << "user attributes are not supported here";
  }
  std::string list_acl = acl_of(s.path("UP/FILES.BBS")), log_acl = acl_of(s.path("UL.LOG"));
  ASSERT_NE(std::string::npos, list_acl.find("user:nobody:rw-"));
  ASSERT_EQ(0, run_twk(s, {"UL.LOG"}).status);
  EXPECT_EQ(list_acl, acl_of(s.path("UP/FILES.BBS")));
  EXPECT_EQ(log_acl, acl_of(s.path("UL.LOG")));
  EXPECT_EQ("node 2", attribute_of(s.path("UP/FILES.BBS"), "user.origin"));
  EXPECT_EQ("node 2", attribute_of(s.path("UL.LOG"), "user.origin"));
}

TEST(Posix, ARunThatIsNotRootKeepsTheListsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "making files of another group needs root";
  // The list belongs to the BBS's group, which the runner (nobody here) is
  // a member of without it being the runner's own group.
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  const gid_t bbs_group = 4242;
  ASSERT_EQ(0, chown(s.path("UP/FILES.BBS").c_str(), 0, bbs_group));
  chmod(s.path("UP/FILES.BBS").c_str(), 0664);
  for (const char* p : {"", "UP", "UL.LOG"}) chmod(s.path(p).c_str(), 0777);
  Outcome run = run_command(
      {"setpriv", "--reuid=65534", "--regid=65534", "--groups=4242", TWK_BINARY, "UL.LOG"}, s.root);
  ASSERT_EQ(0, run.status) << run.output;
  struct stat list;
  ASSERT_EQ(0, stat(s.path("UP/FILES.BBS").c_str(), &list));
  EXPECT_EQ(bbs_group, list.st_gid);
  EXPECT_EQ(0664u, list.st_mode & 07777);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94"), s.read("UP/FILES.BBS"));
}

TEST(Posix, AReadOnlyListIsReplacedAndStaysReadOnly) {
  // As root, and as the list's owner, who may not write it either.
  for (bool as_owner : {false, true}) {
    if (as_owner && geteuid() != 0) continue;  // giving the list away needs root
    Scratch s;
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
    s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
    std::vector<std::string> command{TWK_BINARY, "UL.LOG"};
    if (as_owner) {
      for (const char* p : {"", "UP", "UL.LOG"}) chmod(s.path(p).c_str(), 0777);
      ASSERT_EQ(0, chown(s.path("UP/FILES.BBS").c_str(), 65534, 65534));
      command.insert(command.begin(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    chmod(s.path("UP/FILES.BBS").c_str(), 0444);
    Outcome run = run_command(command, s.root);
    EXPECT_EQ(banner + success(1, 1), run.output) << as_owner;
    struct stat list;
    ASSERT_EQ(0, stat(s.path("UP/FILES.BBS").c_str(), &list));
    EXPECT_EQ(0444u, list.st_mode & 07777) << as_owner;
    EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "01-02-94"), s.read("UP/FILES.BBS"));
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP")) << as_owner;
  }
}

TEST(Posix, APreviewEndsAsTheRunWouldWhereADirectoryTakesNoNewFile) {
  if (geteuid() != 0) GTEST_SKIP() << "handing the tree to another user needs root";
  // The log's directory, or a list's, that the runner may not add to: the
  // run fails creating its temporary, and the preview says so beforehand.
  for (const char* closed : {"", "UP"}) {
    Scratch s;
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
    s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
    for (const char* p : {"", "UP", "UL.LOG", "UP/FILES.BBS"}) chmod(s.path(p).c_str(), 0777);
    chmod(s.path(closed).c_str(), 0555);
    Files before = snapshot(s);
    std::vector<std::string> as_nobody{"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", TWK_BINARY};
    std::vector<std::string> preview = as_nobody, run = as_nobody;
    preview.insert(preview.end(), {"-N", "UL.LOG"});
    run.push_back("UL.LOG");
    Outcome previewed = run_command(preview, s.root);
    EXPECT_EQ(before, snapshot(s)) << closed;
    Outcome ran = run_command(run, s.root);
    EXPECT_EQ(before, snapshot(s)) << closed;
    EXPECT_EQ(*closed ? 2 : 5, ran.status) << closed << ran.output;
    EXPECT_EQ(ran.status, previewed.status) << closed;
    EXPECT_EQ(ran.output, previewed.output) << closed;
    chmod(s.path(closed).c_str(), 0777);  // for the scratch tree's removal
  }
}

TEST(Posix, UnreadableListFailsThePreCheck) {
  Scratch s;
  s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
  s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
  chmod(s.path("UP/FILES.BBS").c_str(), 0);
  std::vector<std::string> command{TWK_BINARY, "UL.LOG"};
  if (geteuid() == 0) {
    // Root reads every file: run as nobody, who may use the scratch tree.
    for (const char* p : {"", "UP", "UL.LOG"}) chmod(s.path(p).c_str(), 0777);
    command.insert(command.begin(),
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  Outcome run = run_command(command, s.root);
  EXPECT_EQ(10, run.status);
  EXPECT_EQ(banner + s.dos("UP") + "\\Files.Bbs not found or access denied!\n" +
                fatal("0 changes made. Please correct error and rerun.", 10),
            run.output);
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP"}), s.names());
}

TEST(Posix, ExhaustedMemoryIsStatus9) {
  if (getenv("TWK_SANITIZED")) GTEST_SKIP() << "the sanitizers need address space";
  Bbs bbs;
  bbs.write("UL.LOG", "*" + std::string(64 << 20, 'x') + "\r\n");
  Outcome run = run_command({"sh", "-c", "ulimit -v 49152 && exec \"$0\" UL.LOG", TWK_BINARY},
                            bbs.root);
  EXPECT_EQ(9, run.status);
  EXPECT_EQ(banner + fatal("Not enough memory to run...", 9), run.output);
  EXPECT_EQ((std::vector<std::string>{"GAMES", "UL.LOG", "UP"}), bbs.names());
}

TEST(Posix, HoweverLittleMemoryThereIsExhaustionIsStatus9) {
  if (getenv("TWK_SANITIZED")) GTEST_SKIP() << "the sanitizers need address space";
  // From too little to load twk at all (the loader's own failure, 127) to
  // enough for the run: every end in between is said as exhaustion, even
  // where the C++ runtime has no memory left for an exception.
  for (int kib = 2048; kib <= 4096; kib += 16) {
    Scratch s;
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
    s.write("UL.LOG", log_of(s, {{"GAME.ZIP", "Jane"}}));
    Outcome run = run_command(
        {"sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" UL.LOG", TWK_BINARY},
        s.root);
    EXPECT_TRUE(run.status == 0 || run.status == 9 || run.status == 127)
        << kib << " KiB: status " << run.status;
    const std::string said = fatal("Not enough memory to run...", 9);
    if (run.status == 9) {
      EXPECT_EQ(said,
                run.output.substr(run.output.size() - std::min(said.size(), run.output.size())))
          << kib;
    }
  }
}

// Whether relative is a symbolic link to target.
bool links_to(const Scratch& s, const std::string& relative, const std::string& target) {
  char value[4096];
  ssize_t size = readlink(s.path(relative).c_str(), value, sizeof value);
  return size > 0 && std::string(value, static_cast<std::size_t>(size)) == target;
}

TEST(Posix, LinkedFilesAreUpdatedAtTheirTargets) {
  // A list kept elsewhere, under its own name or FILES.BBS, shared by two
  // areas, and a log kept on another disk: the links stay, the targets are
  // replaced, and the new files are made beside the targets.
  Scratch s;
  s.write("lists/up.bbs", "GAME.ZIP x\r\n");
  s.write("lists/games.bbs", "DOOM.ZIP x\r\n");
  s.write("shared/FILES.BBS", "A.ZIP x\r\nB.ZIP x\r\n");
  s.write("disk2/ul.log",
          "Jane UL UP\\GAME.ZIP 1, d t\r\nJohn UL GAMES\\DOOM.ZIP 1, d t\r\n"
          "Ann UL ONE\\A.ZIP 1, d t\r\nBob UL TWO\\B.ZIP 1, d t\r\n");
  for (const char* d : {"UP", "GAMES", "ONE", "TWO", "MAX"})
    std::filesystem::create_directory(s.path(d));
  ASSERT_EQ(0, symlink(s.path("lists/up.bbs").c_str(), s.path("UP/FILES.BBS").c_str()));
  ASSERT_EQ(0, symlink("../lists/games.bbs", s.path("GAMES/FILES.BBS").c_str()));
  ASSERT_EQ(0, symlink(s.path("shared/FILES.BBS").c_str(), s.path("ONE/FILES.BBS").c_str()));
  ASSERT_EQ(0, symlink(s.path("shared/FILES.BBS").c_str(), s.path("TWO/FILES.BBS").c_str()));
  ASSERT_EQ(0, symlink(s.path("disk2/ul.log").c_str(), s.path("MAX/UL.LOG").c_str()));

  Outcome run = run_twk(s, {"MAX/UL.LOG"});
  EXPECT_EQ(banner + success(4, 4), run.output);
  EXPECT_EQ("GAME.ZIP x\r\n" + annotation("Jane", "d"), s.read("lists/up.bbs"));
  EXPECT_EQ("DOOM.ZIP x\r\n" + annotation("John", "d"), s.read("lists/games.bbs"));
  EXPECT_EQ("A.ZIP x\r\n" + annotation("Ann", "d") + "B.ZIP x\r\n" + annotation("Bob", "d"),
            s.read("shared/FILES.BBS"));
  EXPECT_EQ('*', s.read("disk2/ul.log")[0]);
  EXPECT_TRUE(links_to(s, "UP/FILES.BBS", s.path("lists/up.bbs")));
  EXPECT_TRUE(links_to(s, "GAMES/FILES.BBS", "../lists/games.bbs"));
  EXPECT_TRUE(links_to(s, "ONE/FILES.BBS", s.path("shared/FILES.BBS")));
  EXPECT_TRUE(links_to(s, "MAX/UL.LOG", s.path("disk2/ul.log")));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG"}), s.names("MAX"));
  EXPECT_EQ((std::vector<std::string>{"games.bbs", "games.org", "up.bbs", "up.org"}),
            s.names("lists"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("shared"));
  EXPECT_EQ((std::vector<std::string>{"ul.log"}), s.names("disk2"));
  EXPECT_EQ("GAME.ZIP x\r\n", s.read("lists/up.org"));
}

TEST(Posix, LinksThatLeadNowhereOrWereNotOursAreNotFollowed) {
  struct Case {
    const char* name;
    bool planted;  // made by another user, pointing at root's file
    bool log;      // the log is the link, not the list
  } cases[] = {
      {"dangling list", false, false},
      {"dangling log", false, true},
      {"list planted by another user", true, false},
      {"log planted by another user", true, true},
  };
  for (const Case& c : cases) {
    if (c.planted && geteuid() != 0) continue;  // only root follows with care
    Scratch s;
    s.write("secret", "GAME.ZIP root's own\r\n");
    std::string target = c.planted ? s.path("secret") : s.path("nowhere");
    std::string log = "Jane UL UP\\GAME.ZIP 1, d t\r\n";
    std::filesystem::create_directory(s.path("UP"));
    if (c.log) {
      ASSERT_EQ(0, symlink(target.c_str(), s.path("UL.LOG").c_str()));
      s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
    } else {
      s.write("UL.LOG", log);
      ASSERT_EQ(0, symlink(target.c_str(), s.path("UP/FILES.BBS").c_str()));
    }
    std::string link = s.path(c.log ? "UL.LOG" : "UP/FILES.BBS");
    if (c.planted) {
      ASSERT_EQ(0, lchown(link.c_str(), 65534, 65534));
    }
    Outcome run = run_twk(s, {"UL.LOG"});
    if (c.log) {
      EXPECT_EQ(3, run.status) << c.name;
      EXPECT_EQ(banner + "Error opening: UL.LOG\n" + fatal("Locked or missing file.", 3),
                run.output)
          << c.name;
    } else {
      EXPECT_EQ(10, run.status) << c.name;
      EXPECT_EQ(banner + "UP\\Files.Bbs not found or access denied!\n" +
                    fatal("0 changes made. Please correct error and rerun.", 10),
                run.output)
          << c.name;
      EXPECT_EQ(log, s.read("UL.LOG")) << c.name;
    }
    EXPECT_EQ("GAME.ZIP root's own\r\n", s.read("secret")) << c.name;
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP")) << c.name;
    EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP", "secret"}), s.names()) << c.name;
  }
}

// The exit status of twk run on UL.LOG in directory with its standard
// output a pipe that nobody reads any more.
int run_into_a_closed_pipe(const std::string& directory) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[0]);
  pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], 1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    execl(TWK_BINARY, TWK_BINARY, "UL.LOG", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Posix, AConsoleThatIsGoneChangesNothingInTheRun) {
  // Closed standard descriptors, as a scheduler may leave them, and a pipe
  // closed early: the run is the same, and no message lands in a file.
  struct Case {
    const char* name;
    std::vector<std::string> command;  // empty: into a closed pipe
  } cases[] = {
      {"stdin and stdout closed", {"sh", "-c", "exec \"$0\" UL.LOG <&- >&-", TWK_BINARY}},
      {"all three closed", {"sh", "-c", "exec \"$0\" UL.LOG <&- >&- 2>&-", TWK_BINARY}},
      {"a closed pipe", {}},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    std::string log = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t");
    bbs.write("UL.LOG", log);
    int status = c.command.empty() ? run_into_a_closed_pipe(bbs.root)
                                   : run_command(c.command, bbs.root).status;
    EXPECT_EQ(0, status) << c.name;
    EXPECT_EQ("*" + log, bbs.read("UL.LOG")) << c.name;
    EXPECT_EQ("GAME.ZIP  A game\r\n" + annotation("Jane", "d") + "OTHER.ZIP  Other\r\n",
              bbs.read("UP/FILES.BBS"))
        << c.name;
    EXPECT_EQ((std::vector<std::string>{"GAMES", "UL.LOG", "UP"}), bbs.names()) << c.name;
  }
}

TEST(Posix, AFileSizeLimitIsAWriteError) {
  Scratch s;
  std::string list = "GAME.ZIP x\r\n";
  while (list.size() < 8192) list += "OTHER.ZIP " + std::string(60, 'x') + "\r\n";
  s.write("UP/FILES.BBS", list);
  std::string log = log_of(s, {{"GAME.ZIP", "Jane"}});
  s.write("UL.LOG", log);
  // Four blocks of 512 bytes: the log's copy fits, the list's does not.
  Outcome run = run_command({"sh", "-c", "ulimit -f 4 && exec \"$0\" UL.LOG", TWK_BINARY}, s.root);
  EXPECT_EQ(4, run.status);
  EXPECT_EQ(banner + "Error writing: " + s.dos("UP") + "\\FILES.TMP\n" +
                fatal("Disk full or write error.", 4),
            run.output);
  EXPECT_EQ(log, s.read("UL.LOG"));
  EXPECT_EQ(list, s.read("UP/FILES.BBS"));
  EXPECT_EQ((std::vector<std::string>{"FILES.BBS"}), s.names("UP"));
  EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP"}), s.names());
}

TEST(Posix, AFileSizeLimitWithinAWriteFromTwoPlacesIsAWriteError) {
  // The marked new lines wait in the writer, and the long run of handled
  // lines after them goes to the host in the same write: the limit stops
  // that write short within the new lines or within the run.
  struct Case {
    const char* where;
    int blocks;  // of 512 bytes
  } cases[] = {{"within the new lines", 1}, {"within the run", 100}};
  for (const Case& c : cases) {
    Scratch s;
    s.write("UP/FILES.BBS", "GAME.ZIP x\r\n");
    std::string log;
    while (log.size() < 2048) log += log_of(s, {{"GAME.ZIP", "Jane"}});
    while (log.size() < 200 * 1024) log += "*Old UL " + s.dos("UP") + "\\OLD.ZIP 1, d t\r\n";
    s.write("UL.LOG", log);
    Outcome run = run_command({"sh", "-c",
                               "ulimit -f " + std::to_string(c.blocks) + " && exec \"$0\" UL.LOG",
                               TWK_BINARY},
                              s.root);
    EXPECT_EQ(4, run.status) << c.where;
    EXPECT_EQ(banner + "Error writing: UL.TMP\n" + fatal("Disk full or write error.", 4),
              run.output)
        << c.where;
    EXPECT_EQ(log, s.read("UL.LOG")) << c.where;
    EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UP"}), s.names()) << c.where;
  }
}

TEST(Posix, EveryShareOfALowOpenFileLimitBetweenListsAndDirectories) {
  // Under 64 descriptors: every list with its temporary and some of their
  // directories kept open to the flush (10 to 20 areas); every list open
  // to its copy and the first few with their temporaries to the end (21
  // to 30); a list at a time (31 on). Each way ends with every list
  // annotated, nothing of twk's left behind and nothing exhausted.
  if (run_command({"prlimit", "--version"}, "/").status != 0)
    GTEST_SKIP() << "prlimit is not installed";
  for (int areas : {10, 15, 20, 21, 25, 30, 31, 40}) {
    ManyAreas bbs(areas);
    Outcome run = run_command({"prlimit", "--nofile=64:64", TWK_BINARY, "UL.LOG"}, bbs.root);
    EXPECT_EQ(banner + success(bbs.areas, bbs.areas), run.output) << areas << " areas";
    EXPECT_EQ("", bbs.first_unfinished()) << areas << " areas";
  }
}

TEST(Posix, TenThousandAreasUnderALowOpenFileLimit) {
  // The run keeps the files of one list open at a time.
  if (run_command({"prlimit", "--version"}, "/").status != 0)
    GTEST_SKIP() << "prlimit is not installed";
  ManyAreas bbs(10000);
  Outcome run = run_command({"prlimit", "--nofile=64:64", TWK_BINARY, "UL.LOG"}, bbs.root);
  EXPECT_EQ(banner + success(bbs.areas, bbs.areas), run.output);
  EXPECT_EQ("", bbs.first_unfinished());
}

}  // namespace
