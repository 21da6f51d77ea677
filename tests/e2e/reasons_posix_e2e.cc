// The reason lines on standard error: for each cause that ends a run, the
// host path twk tried and the host's own reason, while standard output
// stays as it always was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

// Lets nobody, the runner from whom root's rights would hide a refusal, use
// the scratch tree.
void open_to_nobody(const Scratch& s) {
  // The empty path is the root itself. Directories need the search bit for anything below them to
  // be reached, and the write bit for a temporary file to be created in them.
  for (const char* p : {"", "UP", "GAMES", "UL.LOG", "UP/FILES.BBS", "GAMES/FILES.BBS"})
    chmod(s.path(p).c_str(), 0777);
}

// Runs each command twice in one tree, first with the two output streams apart and then with both
// going to one place. The first run must leave the cause as it was, or the second would not give
// the same text.
TEST(Reasons, EachFirstRunMistakeSaysWhereAndWhy) {
  struct Case {
    const char* cause;
    // Only the first @ in an argument is replaced.
    std::vector<std::string> arguments;  // @ for the scratch root
    // The lock is taken by the test itself, which is another process to twk, and lasts through
    // both runs.
    const char* held;                    // a file another process locks, or ""
    int status;
    std::string reason;  // @ for the scratch root in host form, % in the BBS's
    // Such a case runs twk under user 65534, and only root can switch to that user; for anyone
    // else the case is skipped.
    bool needs_root = false;
    std::function<void(Bbs&)> set_up = [](Bbs&) {};
  } cases[] = {
      {"no -D for the log's drive",
       {"C:\\BBSLOG\\UL.LOG"},
       "",
       3,
       "twk: /BBSLOG/UL.LOG: No such file or directory (no -D maps drive C:)\n"},
      {"a map to the wrong place",
       {"-DC=@/BBS", "C:\\UL.LOG"},
       "",
       3,
       "twk: @/BBS/UL.LOG: No such file or directory\n"},
      {"a typo", {"UL.LGO"}, "", 3, "twk: UL.LGO: No such file or directory\n"},
      {"a log that is a directory", {"UP"}, "", 3, "twk: UP: Is a directory\n"},
      {"a log another program holds",
       {"UL.LOG"},
       "UL.LOG",
       3,
       "twk: UL.LOG: held by another program\n"},
      {"another twk run", {"UL.LOG"}, "UL.TMP", 5, "twk: another twk run holds UL.TMP\n"},
      {"a log named like its temporary",
       {"UL.TMP"},
       "",
       5,
       "twk: UL.TMP: its temporary copy would be the log itself\n",
       false,
       [](Bbs& b) { b.write("UL.TMP", b.read("UL.LOG")); }},
      {"a removed area",
       {"UL.LOG"},
       "",
       10,
       "twk: @/GONE/FILES.BBS: No such file or directory (no -D maps drive C:)\n"
       "twk: UL.LOG: line 2 is the first of 2 lines that upload into \"%\\GONE\"; if that area "
       "was removed, set it aside: sed -i '2s/^/*/' 'UL.LOG'\n",
       false,
       [](Bbs& b) {
         b.write("UL.LOG", "*x\r\n" + b.upload("Jane", "GONE", "A.ZIP", " 1, d t") +
                               b.upload("John", "UP", "GAME.ZIP", " 1, d t") +
                               b.upload("Ann", "GONE", "B.ZIP", " 1, d t"));
       }},
      {"a list another program holds",
       {"UL.LOG"},
       "UP/FILES.BBS",
       10,
       "twk: @/UP/FILES.BBS: held by another program\n"
       "twk: UL.LOG: line 1 is the one line that uploads into \"%\\UP\"; if that area was "
       "removed, set it aside: sed -i '1s/^/*/' 'UL.LOG'\n"},
      {"a list's FILES.TMP another twk holds",
       {"UL.LOG"},
       "UP/FILES.TMP",
       2,
       "twk: another twk run holds @/UP/FILES.TMP\n"},
      {"a log the runner may not read",
       {"UL.LOG"},
       "",
       3,
       "twk: UL.LOG: Permission denied\n",
       true,
       [](Bbs& b) { chmod(b.path("UL.LOG").c_str(), 0); }},
      {"a log directory the runner may not write",
       {"UL.LOG"},
       "",
       5,
       "twk: UL.TMP: Permission denied\n",
       true,
       [](Bbs& b) { chmod(b.path("").c_str(), 0555); }},
      {"a spacing out of range",
       {"-S60", "UL.LOG"},
       "",
       6,
       "twk: -S60: the spacing is a number from 1 to 59\n"},
      {"two unknown switches",
       {"-X", "-Dc", "UL.LOG"},
       "",
       13,
       "twk: -X: not a switch of twk's; twk --help lists them\n"
       "twk: -Dc: a drive map is -D<letter>=<path>, as in -DC=/srv/bbs\n"},
      {"a log line without its fields",
       {"UL.LOG"},
       "",
       10,
       "twk: UL.LOG: line 1 lacks the \" UL \" after the caller: \"Jane\"\n"
       "twk: UL.LOG: mend line 1, or set it aside: sed -i '1s/^/*/' 'UL.LOG'\n",
       false,
       [](Bbs& b) { b.write("UL.LOG", "Jane\r\n"); }},
  };
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) continue;  // another runner needs root
    Bbs bbs;
    bbs.write("UL.LOG", bbs.upload("Jane", "UP", "GAME.ZIP", " 1, d t"));
    // Has to come before set_up, which then takes away the one right the case is about; the other
    // way round, this would give it back.
    if (c.needs_root) open_to_nobody(bbs);
    c.set_up(bbs);
    std::vector<std::string> arguments;
    for (std::string argument : c.arguments) {
      if (argument.find('@') != std::string::npos)
        argument.replace(argument.find('@'), 1, bbs.root);
      arguments.push_back(argument);
    }
    std::string held = c.held;
    // The temporary files are not in a fresh tree, so one has to be made before it can be locked.
    // The log and the list are there already.
    if (held.find(".TMP") != std::string::npos) bbs.write(held, "stale\r\n");
    Outcome plain, run;
    {
      // A case that holds nothing still takes a lock, a shared one on the log, so that one object
      // serves all cases. Those cases expect their own reasons, so a shared lock must not make twk
      // report the log as held.
      HeldLock lock(bbs.path(held.empty() ? "UL.LOG" : held), held.empty() ? LOCK_SH : LOCK_EX);
      ASSERT_TRUE(lock.locked) << c.cause;
      std::vector<std::string> command = arguments;
      command.insert(command.begin(), TWK_BINARY);
      // Goes in front of the program's path, so setpriv drops root's rights and its groups and
      // then starts twk with the arguments unchanged. As root, twk would pass the permission
      // checks these cases rely on.
      if (c.needs_root)
        command.insert(command.begin(),
                       {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
      run = run_command(command, bbs.root);
      // The last "sh" becomes $0, so the command begins at $1 and "$@" hands on each argument
      // unsplit. With exec, twk takes the shell's place, its standard error already joined to its
      // standard output.
      std::vector<std::string> both{"sh", "-c", "exec \"$@\" 2>&1", "sh"};
      both.insert(both.end(), command.begin(), command.end());
      plain = run_command(both, bbs.root);
    }
    chmod(bbs.path("").c_str(), 0777);
    std::string reason = c.reason;
    for (std::size_t at; (at = reason.find('@')) != std::string::npos;)
      reason.replace(at, 1, bbs.root);
    // Here % becomes the root as the log's lines write it, while @ became the host's path: one
    // reason can hold both forms.
    for (std::size_t at; (at = reason.find('%')) != std::string::npos;)
      reason.replace(at, 1, bbs.dos(""));
    EXPECT_EQ(c.status, run.status) << c.cause;
    EXPECT_EQ(reason, run.errors) << c.cause;
    // Where both streams go to one place, the reasons stand after the BEL
    // and line break that open the fatal lines, and standard output keeps
    // every byte it had.
    std::size_t at = run.output.rfind("\a\n");
    // Without a BEL the reasons belong at the very end: for 100 bytes of output, at is 98 and at +
    // 2 is 100. The unsigned arithmetic also comes out right for empty output, where at wraps
    // round and adding 2 brings it back to 0.
    if (at == std::string::npos) at = run.output.size() - 2;
    EXPECT_EQ(run.output.substr(0, at + 2) + reason + run.output.substr(at + 2), plain.output)
        << c.cause;
  }
}

// A malformed new line is named by its number and what it lacks, and the
// command printed to set it aside, run as it stands, lets the next run
// finish: in a log whose path holds quotes.
TEST(Reasons, AMalformedLineIsNamedWithTheCommandThatSetsItAside) {
  struct Case {
    const char* what;
    std::string line;  // the fourth line of the log
    int status;
    // The quoted line is cut when long. In the second case the escaped Ctrl-Z takes 4 characters,
    // "Jane UL " takes 8 and the A's 45; with the three dots that makes 60. The first case's 38
    // characters are quoted whole.
    std::string reason;  // what the first reason line says after the path
  } cases[] = {
      {"no date", "Jane Doe UL C:\\FILE\\UP\\GAME.ZIP (512b)\r\n", 10,
       "line 4 lacks the \", \" before the date: \"Jane Doe UL C:\\FILE\\UP\\GAME.ZIP (512b)\""},
      {"a long line without a directory, behind a Ctrl-Z",
       "\x1aJane UL " + std::string(80, 'A') + ".ZIP 1, d t\r\n", 15,
       "line 4 lacks the directory after \" UL \": \"\\x1AJane UL " + std::string(45, 'A') +
           "...\""},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    const std::string log = "it's \"max\"/UL.LOG";
    const std::string path = bbs.path(log);
    std::string upload = bbs.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t");
    bbs.write(log, "*old\r\n" + upload + "*x\r\n" + c.line);
    Outcome run = run_twk(bbs, {path});
    EXPECT_EQ(c.status, run.status) << c.what;
    // Inside single quotes the shell takes double quotes as they are, but a single quote has to
    // close the string, stand escaped and open it again: '\''.
    const std::string command = "sed -i '4s/^/*/' '" + bbs.root + "/it'\\''s \"max\"/UL.LOG'";
    EXPECT_EQ("twk: " + path + ": " + c.reason + "\n" + "twk: " + path +
                  ": mend line 4, or set it aside: " + command + "\n",
              run.errors)
        << c.what;
    std::size_t at = run.errors.rfind("aside: ");
    ASSERT_NE(std::string::npos, at) << c.what;
    // Skips the 7 characters of "aside: " and leaves out the final line break. With at 100 and 160
    // bytes in all, it takes 52 characters, from 107 up to 158.
    std::string printed = run.errors.substr(at + 7, run.errors.size() - at - 8);
    EXPECT_EQ(0, run_command({"sh", "-c", printed}, bbs.root).status) << c.what;
    Outcome again = run_twk(bbs, {path});
    EXPECT_EQ(0, again.status) << c.what << again.errors;
    EXPECT_EQ(banner + success(1, 1), again.output) << c.what;
    EXPECT_EQ("*old\r\n*" + upload + "*x\r\n*" + c.line, bbs.read(log)) << c.what;
  }
}

// Compares two trees that differ only in the age of WAIT.ZIP. The one just written gives the
// expected standard output, so the wait may show on standard error alone, and -q must not hide it.
TEST(Waiting, AnUploadThatWaitedMoreThanADayForItsLineIsToldInEveryRun) {
  // WAIT.ZIP is in UP, and UP's list has no line for it yet.
  struct Case {
    const char* name;
    // Whole days are told, rounded down: 73 hours are 3 days and 9601 hours are 400. The extra
    // hour keeps an age clear of the boundary between two days.
    std::chrono::hours age;
    std::string told;  // "" for nothing, else how long it waited
  } cases[] = {
      {"written now", std::chrono::hours(0), ""},
      {"written 23 hours ago", std::chrono::hours(23), ""},
      {"written 25 hours ago", std::chrono::hours(25), "1 day"},
      {"written 3 days ago", std::chrono::hours(3 * 24 + 1), "3 days"},
      {"written 400 days ago", std::chrono::hours(400 * 24 + 1), "400 days"},
  };
  for (const Case& c : cases) {
    // The first element names its type because the list's element type cannot be deduced from bare
    // braces.
    for (std::vector<std::string> switches :
         {std::vector<std::string>{}, {"-q"}, {"-v"}, {"-q", "-v"}}) {
      std::string when = std::string(c.name) + " with";
      for (const std::string& s : switches) when += " " + s;
      Bbs fresh, waited;
      for (Bbs* bbs : {&fresh, &waited}) {
        bbs->write("UP/WAIT.ZIP", "uploaded, not described yet");
        bbs->write("UL.LOG", bbs->upload("Jane", "UP", "GAME.ZIP", " 1, d t") +
                                 bbs->upload("Bob", "UP", "WAIT.ZIP", " 1, d t"));
      }
      // Must follow the write, which would set the time to now again.
      std::filesystem::last_write_time(waited.path("UP/WAIT.ZIP"),
                                       std::filesystem::file_time_type::clock::now() - c.age);
      std::vector<std::string> arguments = switches;
      arguments.push_back("UL.LOG");
      Outcome said = run_twk(fresh, arguments);
      Outcome run = run_twk(waited, arguments);
      EXPECT_EQ(0, run.status) << when;
      EXPECT_EQ("", said.errors) << when;
      EXPECT_EQ(moved(said.output, fresh, waited), run.output) << when;
      std::string up = waited.dos("UP");
      EXPECT_EQ(c.told.empty()
                    ? ""
                    : "twk: " + up + "\\WAIT.ZIP has waited " + c.told + " for its line in " + up +
                          "\\FILES.BBS: the BBS lists a file once its caller has "
                          "typed the description; add its line to the list by "
                          "hand, or mark its log line done with a *\n",
                run.errors)
          << when;
      // Either way it waits, unmarked, for the next run.
      EXPECT_NE(std::string::npos, waited.read("UL.LOG").find("\nBob")) << when;
    }
  }
}

}  // namespace
