// Runs by a sysop who is not the BBS's user: whoever could write the old
// log or list can write the new one, or it is not replaced.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

// The BBS's user and a sysop of another name, each with a group of its
// own name; made once on this machine, and kept for later runs of the
// suite. Runs started together may make them at once: each retries and
// takes the user that the other made.
const char bbs[] = "twk-bbs";
const char sysop[] = "twk-other";

// Whether the user name is there, with a group of its own name, made now
// where it was not; false where the host cannot make it.
bool have_user(const char* name) {
  for (int tries = 0; tries < 20; ++tries) {
    if (getpwnam(name) != nullptr && getgrnam(name) != nullptr) return true;
    (void)run_command({"useradd", "--system", "--no-create-home", "--user-group", "--shell",
                       "/usr/sbin/nologin", name},
                      "/");
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * tries));
  }
  return false;
}

uid_t uid_of(const std::string& user) { return getpwnam(user.c_str())->pw_uid; }
gid_t gid_of(const std::string& group) { return getgrnam(group.c_str())->gr_gid; }

// Why the cases cannot run here; "" where they can.
std::string cannot_run() {
  if (geteuid() != 0) return "making files of other users needs root";
  if (run_command({"setpriv", "--version"}, "/").status != 0) return "setpriv is not installed";
  if (!have_user(bbs) || !have_user(sysop)) return "the users twk-bbs and twk-other cannot be made";
  return "";
}

// Who runs twk: a user with its own group and, where in is given, that
// group too; "root" for root, as it is or without CAP_CHOWN.
struct Runner {
  std::string user;
  std::string in = "";
  bool without_chown = false;
};

// The command that runs twk on UL.LOG as runner.
std::vector<std::string> command_of(const Runner& runner) {
  if (runner.user == "root") {
    if (!runner.without_chown) return {TWK_BINARY, "UL.LOG"};
    return {"setpriv", "--inh-caps=-chown", "--bounding-set=-chown", TWK_BINARY, "UL.LOG"};
  }
  std::string groups = std::to_string(gid_of(runner.user));
  if (!runner.in.empty()) groups += "," + std::to_string(gid_of(runner.in));
  return {"setpriv",
          "--reuid=" + std::to_string(uid_of(runner.user)),
          "--regid=" + std::to_string(gid_of(runner.user)),
          "--groups=" + groups,
          TWK_BINARY,
          "UL.LOG"};
}

// Whether user, with the groups the user database gives it, may open the
// file at path for appending, as the BBS does; nothing is written.
bool may_append(const std::string& user, const std::string& path) {
  return run_command({"setpriv", "--reuid=" + std::to_string(uid_of(user)),
                      "--regid=" + std::to_string(gid_of(user)), "--init-groups", "sh", "-c",
                      "{ : >> \"$0\"; } 2>/dev/null", path},
                     "/")
             .status == 0;
}

// The reason line's words about a file owned by owner.
std::string owner_loses(const std::string& owner, const std::string& runner, bool group = false,
                        const std::string& root = "") {
  return "owned by " + owner + ", who could no longer write it if " + runner + " replaced it" +
         (group ? ", nor could its group " + owner : "") + ": run twk as " + owner +
         ", or as root" + root;
}

std::string group_loses(const std::string& group, const std::string& runner) {
  return "its group " + group + " could no longer write it if " + runner +
         " replaced it, who is not in that group: run twk as a member of " + group + ", or as root";
}

const std::string log_line = "Jane UL UP\\GAME.ZIP 1, d t\r\n";
const std::string list = "GAME.ZIP x\r\n";

// The BBS's tree with its log and list owned by owner and group with mode;
// the directories let anyone make files in them.
void lay_out(const Scratch& s, const std::string& owner, const std::string& group, mode_t mode) {
  s.write("UP/FILES.BBS", list);
  s.write("UL.LOG", log_line);
  for (const char* file : {"UP/FILES.BBS", "UL.LOG"}) {
    ASSERT_EQ(0, chown(s.path(file).c_str(), uid_of(owner), gid_of(group)));
    ASSERT_EQ(0, chmod(s.path(file).c_str(), mode));
  }
  for (const char* directory : {"", "UP"}) ASSERT_EQ(0, chmod(s.path(directory).c_str(), 0777));
}

}  // namespace

TEST(Rights, AFileIsReplacedOnlyWhereItsWritersCanWriteTheNewOne) {
  if (std::string why = cannot_run(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    std::string owner, group;  // of the log and the list
    mode_t mode;
    Runner runner;
    std::string why;  // the reason line's words; "" where both are replaced
  } cases[] = {
      {"the sysop in the BBS's group, a list the group may write",
       bbs,
       bbs,
       0664,
       {sysop, bbs},
       ""},
      {"the sysop in the BBS's group, a list only the BBS may write",
       bbs,
       bbs,
       0644,
       {sysop, bbs},
       owner_loses(bbs, sysop)},
      {"the sysop outside the BBS's group", bbs, bbs, 0644, {sysop}, owner_loses(bbs, sysop)},
      {"the sysop outside a group that may write",
       bbs,
       bbs,
       0664,
       {sysop},
       owner_loses(bbs, sysop, true)},
      {"the BBS's user itself", bbs, bbs, 0644, {bbs}, ""},
      {"the owner outside the file's group, which may write it",
       bbs,
       sysop,
       0664,
       {bbs},
       group_loses(sysop, bbs)},
      {"the owner outside the file's group, which may only read it", bbs, sysop, 0644, {bbs}, ""},
      {"a file that anyone may write", bbs, bbs, 0666, {sysop}, ""},
      {"a file that its owner keeps read-only", bbs, bbs, 0444, {sysop}, ""},
      {"root", bbs, bbs, 0644, {"root"}, ""},
      {"the sysop in the group of root's file, which the group may write",
       "root",
       bbs,
       0664,
       {sysop, bbs},
       ""},
      {"the sysop outside the group of root's file, which the group may write",
       "root",
       bbs,
       0664,
       {sysop},
       group_loses(bbs, sysop)},
      {"root without CAP_CHOWN",
       bbs,
       bbs,
       0644,
       {"root", "", true},
       owner_loses(bbs, "root", false, " with CAP_CHOWN")},
  };
  for (const Case& c : cases) {
    for (bool log_refused : {false, true}) {
      // The list's case has a log that the BBS's user may write whoever
      // runs; the log's case the same rights on both.
      std::string when = std::string(" (") + c.name + (log_refused ? ", the log)" : ", the list)");
      if (c.why.empty() && log_refused) continue;
      Scratch s;
      lay_out(s, c.owner, c.group, c.mode);
      if (!log_refused) {
        ASSERT_EQ(0, chmod(s.path("UL.LOG").c_str(), 0666));
      }
      bool could_append_list = may_append(bbs, s.path("UP/FILES.BBS"));
      Files before = snapshot(s);
      Outcome run = run_command(command_of(c.runner), s.root);
      if (c.why.empty()) {
        EXPECT_EQ(banner + success(1, 1), run.output) << when;
        EXPECT_EQ("", run.errors) << when;
        EXPECT_EQ(list + annotation("Jane", "d"), s.read("UP/FILES.BBS")) << when;
        EXPECT_EQ("*" + log_line, s.read("UL.LOG")) << when;
        EXPECT_EQ(could_append_list, may_append(bbs, s.path("UP/FILES.BBS"))) << when;
        EXPECT_TRUE(may_append(bbs, s.path("UL.LOG"))) << when;
        struct stat st;
        ASSERT_EQ(0, stat(s.path("UP/FILES.BBS").c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777) << when;
      } else if (!log_refused) {
        EXPECT_EQ(banner +
                      "Error saving updated UP\\FILES.BBS\n   1 new log entries found.\n"
                      "   0 updates completed.\nTWK(1) - Non-fatal error\n",
                  run.output)
            << when;
        EXPECT_EQ(1, run.status) << when;
        EXPECT_EQ("twk: UP/FILES.BBS: " + c.why + "\n", run.errors) << when;
        EXPECT_EQ(before, snapshot(s)) << when;  // no FILES.TMP, the log's line unmarked
      } else {
        EXPECT_EQ(banner + fatal("Error saving updated upload log.", 2), run.output) << when;
        EXPECT_EQ(2, run.status) << when;
        EXPECT_EQ("twk: UL.LOG: " + c.why + "\n", run.errors) << when;
        EXPECT_EQ(before, snapshot(s)) << when;
      }
      EXPECT_TRUE(may_append(bbs, s.path("UL.LOG"))) << when;
    }
  }
}

TEST(Rights, RootWhoseOwnerTheHostRefusesReplacesNothingItsWritersCouldNotWrite) {
  if (std::string why = cannot_run(); !why.empty()) GTEST_SKIP() << why;
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  // The host refuses root the owner of the new file (EPERM from fchown):
  // the new file would be root's, so the old one stays, as where it was
  // known before.
  const std::string why = owner_loses(bbs, "root", true, " with CAP_CHOWN");
  for (const char* temporary : {"UP/FILES.TMP", "UL.TMP"}) {
    Scratch s;
    lay_out(s, bbs, bbs, 0664);
    Files before = snapshot(s);
    std::vector<std::string> options = {"-P", temporary,      "-P", s.path(temporary),
                                        "-e", "trace=fchown", "-e", "inject=fchown:error=EPERM"};
    Outcome run = run_command(traced_twk(options, {"UL.LOG"}), s.root);
    bool list = std::string(temporary) == "UP/FILES.TMP";
    if (list) {
      EXPECT_EQ(banner +
                    "Error saving updated UP\\FILES.BBS\n   1 new log entries found.\n"
                    "   0 updates completed.\nTWK(1) - Non-fatal error\n",
                run.output)
          << temporary;
      EXPECT_EQ(1, run.status) << temporary;
    } else {
      EXPECT_EQ(banner + fatal("Error saving updated upload log.", 2), run.output) << temporary;
      EXPECT_EQ(2, run.status) << temporary;
    }
    EXPECT_EQ("twk: " + std::string(list ? "UP/FILES.BBS" : "UL.LOG") + ": " + why + "\n",
              run.errors)
        << temporary;
    EXPECT_EQ(before, snapshot(s)) << temporary;
    EXPECT_TRUE(may_append(bbs, s.path("UL.LOG"))) << temporary;
  }
}
