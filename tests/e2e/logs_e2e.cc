// One run over several logs: a multi-node BBS's pattern for its nodes'
// logs (UL*.LOG), several log arguments, and a fault in one of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/scratch.h"

namespace {

// Four nodes' logs, by the BBS's names, and a single node's UL.LOG beside
// them; each node's upload goes into UP, node 2's into GAMES too.
struct Nodes : Scratch {
  Nodes() {
    write("UP/FILES.BBS", "N01.ZIP a\r\nN02.ZIP b\r\nN0A.ZIP c\r\nLONE.ZIP d\r\n");
    write("GAMES/FILES.BBS", "G02.ZIP g\r\n");
    for (const char* node : {"01", "02", "0a"}) write(log(node), line(node, "UP"));
    write(log("02"), read(log("02")) + line("02", "GAMES"));
    write("MAX/UL.LOG", lone);
  }
  static std::string log(const std::string& node) { return "MAX/UL" + node + ".LOG"; }
  std::string line(const std::string& node, const std::string& area) const {
    std::string file = (area == "UP" ? "N" : "G") + upper(node) + ".ZIP";
    return "Node" + node + " UL " + dos(area) + "\\" + file + " 1, d" + node + " t\r\n";
  }
  static std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return text;
  }
  const std::string lone = "Lone UL UP\\LONE.ZIP 1, d t\r\n";
};

std::string up_annotated() {
  return "N01.ZIP a\r\n" + annotation("Node01", "d01") + "N02.ZIP b\r\n" +
         annotation("Node02", "d02") + "N0A.ZIP c\r\n" + annotation("Node0a", "d0a") +
         "LONE.ZIP d\r\n";
}

// However the logs are named, each is read once, every area annotated once
// for all of them, and every log marked: the pattern as the BBS's
// configuration gives it, the names a shell expands it into, a log named
// twice. A lone UL.LOG is no node's.
TEST(Logs, OneRunOverEveryNodesLog) {
  struct Case {
    std::vector<std::string> arguments;
  } cases[] = {
      {{"MAX\\UL*.LOG"}},
      {{"max/ul*.log"}},
      {{"MAX/UL0a.LOG", "MAX/UL02.LOG", "MAX/UL01.LOG"}},
      {{"MAX\\UL*.LOG", "MAX\\UL01.LOG", "MAX/ul02.log"}},
  };
  for (const Case& c : cases) {
    Nodes s;
    Outcome run = run_twk(s, c.arguments);
    EXPECT_EQ(banner + success(4, 4), run.output) << c.arguments[0];
    EXPECT_EQ(up_annotated(), s.read("UP/FILES.BBS")) << c.arguments[0];
    EXPECT_EQ("G02.ZIP g\r\n" + annotation("Node02", "d02"), s.read("GAMES/FILES.BBS"));
    for (const char* node : {"01", "0a"})
      EXPECT_EQ("*" + s.line(node, "UP"), s.read(Nodes::log(node))) << node;
    EXPECT_EQ("*" + s.line("02", "UP") + "*" + s.line("02", "GAMES"), s.read(Nodes::log("02")));
    EXPECT_EQ(s.lone, s.read("MAX/UL.LOG"));
    EXPECT_EQ((std::vector<std::string>{"UL.LOG", "UL01.LOG", "UL02.LOG", "UL0a.LOG"}),
              s.names("MAX"));
    EXPECT_EQ((std::vector<std::string>{"FILES.BBS", "FILES.ORG"}), s.names("UP"));
  }
}

// A fault in one log ends the run as it would end a run on that log alone,
// naming that log, before anything changed.
TEST(Logs, AFaultInOneLogEndsTheRunBeforeAnythingChanged) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string reason = "";  // where the host reads standard error apart
  } cases[] = {
      {"a missing log",
       {"MAX\\UL01.LOG", "MAX\\UL03.LOG"},
       3,
       banner + "Error opening: MAX\\UL03.LOG\n" + fatal("Locked or missing file.", 3)},
      {"a pattern that finds no log",
       {"MAX\\UL01.LOG", "MAX\\UX*.LOG"},
       3,
       banner + "Error opening: MAX\\UX*.LOG\n" + fatal("Locked or missing file.", 3)},
      {"a malformed line", {"MAX\\UL*.LOG"}, 10, banner + "Error in Log file.\n"},
      {"a log named *.TMP",
       {"MAX\\UL*.LOG", "MAX\\UL.TMP"},
       5,
       banner + "Could not create: MAX\\UL.TMP" + fatal("Locked file or invalid path", 5)},
      {"two logs that share a temporary",
       {"MAX\\UL.1", "MAX\\UL.LOG"},
       5,
       banner + "Could not create: MAX\\UL.TMP" + fatal("Locked file or invalid path", 5),
       "UL.TMP: the temporary of both MAX\\UL.1 and MAX\\UL.LOG"},
  };
  for (const Case& c : cases) {
    Nodes s;
    s.write("MAX/UL.TMP", s.lone);
    s.write("MAX/UL.1", s.line("01", "UP"));
    if (c.status == 10) s.write(Nodes::log("02"), s.read(Nodes::log("02")) + "No date\r\n");
    Files before = snapshot(s);
    Outcome run = run_twk(s, c.arguments);
    EXPECT_EQ(c.status, run.status) << c.name;
    EXPECT_EQ(c.output, run.output) << c.name;
    if (c.status == 10 && !run.errors.empty()) {  // where the host reads it apart
      EXPECT_NE(std::string::npos, run.errors.find("UL02.LOG: line 3 lacks")) << run.errors;
    }
    if (!c.reason.empty() && !run.errors.empty()) {
      EXPECT_NE(std::string::npos, run.errors.find(c.reason)) << run.errors;
    }
    EXPECT_EQ(before, snapshot(s)) << c.name;
  }
}

// The preview reads every log as the run does, and changes nothing.
TEST(Logs, ThePreviewOfEveryNodesLog) {
  Nodes s;
  Files before = snapshot(s);
  Outcome run = run_twk(s, {"-N", "MAX\\UL*.LOG"});
  EXPECT_EQ(0, run.status) << run.output;
  std::string line = annotation("Node0a", "d0a");
  EXPECT_NE(std::string::npos,
            run.output.find("  N0A.ZIP c\n+ " + line.substr(0, line.size() - 2) + "\n"))
      << run.output;
  EXPECT_NE(std::string::npos, run.output.find(success(4, 4))) << run.output;
  EXPECT_EQ(before, snapshot(s));
}

}  // namespace
