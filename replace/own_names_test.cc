/*
 * Runs temporary_log_name over a table of paths, mainly to pin down which dot counts as the start
 * of an extension: not one in a directory's name, nor one that leads the last component, also
 * after a bare drive.
 */
#include "replace/own_names.h"

#include <gtest/gtest.h>

TEST(TemporaryLogName, ReplacesTheExtensionOfTheLastComponent) {
  struct Case {
    std::string log_path, temporary;
  } cases[] = {
      {"C:\\MAX\\UL.LOG", "C:\\MAX\\UL.TMP"},
      {"UL.LOG", "UL.TMP"},
      {"ul.log", "ul.TMP"},
      {"C:\\MAX.1\\ULOG", "C:\\MAX.1\\ULOG.TMP"},
      {"/var/max.d/ul", "/var/max.d/ul.TMP"},
      {"ULOG", "ULOG.TMP"},
      {".LOG", ".LOG.TMP"},
      {"C:\\MAX\\.LOG", "C:\\MAX\\.LOG.TMP"},
      {"C:.LOG", "C:.LOG.TMP"},
      {"C:UL.LOG", "C:UL.TMP"},
      {"UL.X.LOG", "UL.X.TMP"},
      {"C:\\MAX\\UL.TMP", "C:\\MAX\\UL.TMP"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.temporary, replace::temporary_log_name(c.log_path)) << c.log_path;
}
