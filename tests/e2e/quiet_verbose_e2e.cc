// -q, quiet unless something went wrong, and -v, which says after the
// summary what each list got and which uploads no list names.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include "tests/e2e/scratch.h"
#include "tests/help_text.h"

namespace {

// Each case runs twice, in two trees set up alike: once as given and once with a quiet switch in
// front. Exit status, standard error and the files left behind must agree, so quiet may drop
// standard output and nothing else.
TEST(Quiet, SaysNothingWhenTheRunSucceedsAndEverythingWhenItDoesNot) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // -q goes first
    std::function<void(Bbs&)> set_up;
    // True expects no standard output at all; false expects the whole output of the run without
    // the switch, not a shortened one.
    bool silent;
  } cases[] = {
      {"a run that succeeds", {"UL.LOG"}, [](Bbs&) {}, true},
      {"a run with nothing new",
       {"UL.LOG"},
       [](Bbs& b) { b.write("UL.LOG", "*" + b.read("UL.LOG")); },
       true},
      {"a preview", {"-N", "UL.LOG"}, [](Bbs&) {}, true},
      {"non-fatal errors", {"UL.LOG"}, [](Bbs& b) { b.write("UP/FILES.ORG/keep", ""); }, false},
      {"a missing log", {"NO.LOG"}, [](Bbs&) {}, false},
      {"a removed area",
       {"UL.LOG"},
       [](Bbs& b) { b.write("UL.LOG", b.upload("Jane", "GONE", "A.ZIP", " 1, d t")); },
       false},
      {"a bad switch", {"-X", "UL.LOG"}, [](Bbs&) {}, false},
      {"the help", {"-?"}, [](Bbs&) {}, false},
      {"the version", {"--version"}, [](Bbs&) {}, false},
  };
  for (const Case& c : cases) {
    for (const char* quiet : {"-q", "--quiet", "/Q"}) {
      std::string when = std::string(c.name) + " with " + quiet;
      Bbs loud, hushed;
      for (Bbs* bbs : {&loud, &hushed}) {
        bbs->write("UL.LOG", bbs->upload("Jane", "UP", "GAME.ZIP", " 1, d t"));
        // Comes after the default log is written, so that a case can read that log, as the one
        // that puts a * before it does, or replace it.
        c.set_up(*bbs);
      }
      Outcome said = run_twk(loud, c.arguments);
      std::vector<std::string> arguments = c.arguments;
      arguments.insert(arguments.begin(), quiet);
      Outcome run = run_twk(hushed, arguments);
      EXPECT_EQ(said.status, run.status) << when;
      EXPECT_EQ(c.silent ? "" : moved(said.output, loud, hushed), run.output) << when;
      EXPECT_EQ(moved(said.errors, loud, hushed), run.errors) << when;
      Files done = snapshot(loud);
      // The log's lines name directories of their own tree, so the bytes need the same translation
      // as the output before the trees can be compared.
      for (auto& [path, bytes] : done) bytes = moved(bytes, loud, hushed);
      EXPECT_EQ(done, snapshot(hushed)) << when;
    }
  }
}

TEST(Verbose, ListsEveryLineAddedAndEveryUploadNoListNames) {
  for (const char* verbose : {"-v", "--verbose", "/V"}) {
    Bbs bbs;
    // This file is the only difference between WAIT.ZIP, which the next run looks for again, and
    // GONE.ZIP, which is reported as not there.
    bbs.write("UP/WAIT.ZIP", "uploaded, not described yet");
    bbs.write("UL.LOG", bbs.upload("Jane", "UP", "GAME.ZIP", " 1, 01-02-94 t") +
                            bbs.upload("John", "GAMES", "DOOM.ZIP", " 1, 01-03-94 t") +
                            bbs.upload("Ann", "UP", "GONE.ZIP", " 1, 01-04-94 t") +
                            bbs.upload("Bob", "UP", "WAIT.ZIP", " 1, 01-05-94 t"));
    Outcome run = run_twk(bbs, {"-S2", verbose, "UL.LOG"});
    std::string up = bbs.dos("UP"), games = bbs.dos("GAMES");
    EXPECT_EQ(0, run.status) << verbose;
    // Four entries, two of them annotated. GAMES comes before UP although the log names UP first,
    // and the uploads without a line follow both lists.
    EXPECT_EQ(banner + success(4, 2) + "\n" + games + "\\FILES.BBS\n" +
                  "  DOOM.ZIP Doom\n"
                  "+   Uploaded by: John on 01-03-94\n" +
                  "\n" + up + "\\FILES.BBS\n" +
                  "  GAME.ZIP  A game\n"
                  "+   Uploaded by: Jane on 01-02-94\n" +
                  "\n" + up + "\\GONE.ZIP is not in " + up +
                  "\\FILES.BBS: no line, and its file is not there\n" + up +
                  "\\WAIT.ZIP is not in " + up +
                  "\\FILES.BBS: no line yet, the next run looks again\n",
              run.output)
        << verbose;
  }
}

}  // namespace
