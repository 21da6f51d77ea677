#include "run/log_names.h"

#include <gtest/gtest.h>

namespace {

// The BBS's rule: the first "*" of the log's file name is the node's
// number, two hex digits; the rest of the name is matched as the host
// looks names up, without regard to ASCII case.
TEST(LogNames, ANodesLogIsThePatternWithTwoHexDigits) {
  struct Case {
    const char *pattern, *entry, *name;
  } cases[] = {
      {"UL*.LOG", "UL01.LOG", "UL01.LOG"}, {"UL*.LOG", "UL0a.LOG", "UL0a.LOG"},
      {"UL*.LOG", "UL0A.LOG", "UL0a.LOG"},  // as a case-blind lookup of UL0a.LOG finds
      {"UL*.LOG", "ul1f.log", "UL1f.LOG"}, {"UL*.LOG", "ULff.LOG", "ULff.LOG"},
      {"*.LOG", "02.LOG", "02.LOG"},       {"UL*", "UL10", "UL10"},
      {"UL*.L*G", "UL01.L*G", "UL01.L*G"},  // only the first * is the node's
      {"UL*.LOG", "UL.LOG", ""},           {"UL*.LOG", "UL1.LOG", ""},
      {"UL*.LOG", "UL001.LOG", ""},        {"UL*.LOG", "UL0g.LOG", ""},
      {"UL*.LOG", "UL+1.LOG", ""},         {"UL*.LOG", "UL01.TMP", ""},
      {"UL*.LOG", "UL01.LOG.JNL", ""},     {"UL*.LOG", "XL01.LOG", ""},
      {"UL*.L*G", "UL01.LOG", ""},         {"UL.LOG", "UL.LOG", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.name, node_log_name(c.pattern, c.entry)) << c.pattern << " " << c.entry;
}

TEST(LogNames, APatternIsAStarInTheFileName) {
  struct Case {
    const char* argument;
    bool pattern;
  } cases[] = {
      {"C:\\MAX\\UL*.LOG", true},  {"/var/max/ul*.log", true},
      {"C:UL*.LOG", true},         {"*", true},
      {"C:\\MAX*\\UL.LOG", false}, {"max*/ul.log", false},
      {"C:\\MAX\\UL.LOG", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pattern, is_node_pattern(c.argument)) << c.argument;
}

}  // namespace
