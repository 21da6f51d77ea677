/*
 * Builds the text in two passes over the lists, so that every added line comes before the first
 * upload reported as not listed.
 */
#include "run/verbose.h"

namespace {

// The uploads of prepared that no line of its list names.
std::string unlisted(const PreparedList& prepared) {
  std::string lines;
  for (const DirectoryEntry* directory : prepared.directories)
    for (const FileEntry* upload : directory->uploads) {
      // Of two uploads of one file that share a single entry, the one without a line is still
      // listed by name, so it is not reported.
      if (upload->taken || upload->name_listed) continue;
      lines += directory->path + "\\" + std::string(upload->file_name()) + " is not in " +
               prepared.list_name +
               (upload->left_for_later ? ": no line yet, the next run looks again\n"
                                       : ": no line, and its file is not there\n");
    }
  return lines;
}

}  // namespace

std::string verbose_report(const std::deque<PreparedList>& lists) {
  std::string report;
  for (const PreparedList& prepared : lists)
    if (prepared.in_place && !prepared.shown.empty())
      report += "\n" + prepared.list_name + "\n" + prepared.shown;
  std::string not_listed;
  // An unchanged list has no added lines to show, yet its uploads may be missing from it.
  for (const PreparedList& prepared : lists)
    if (prepared.in_place || prepared.unchanged) not_listed += unlisted(prepared);
  return not_listed.empty() ? report : report + "\n" + not_listed;
}
