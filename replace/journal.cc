#include "replace/journal.h"

#include <cerrno>
#include <string_view>

#include "platform/host_steps.h"
#include "replace/record_text.h"
#include "replace/small_file.h"

namespace replace {
namespace {

const char heading[] = "twk journal 2\n";
const char ending[] = "end\n";
// A journal of a run over a crowded area names a few hundred thousand
// lines in a few ranges; one of any size twk writes fits.
const std::size_t most_bytes = std::size_t{1} << 28;

// The ranges as "first-last,first-last", a lone line as "first".
std::string ranges_text(const std::vector<LineRange>& lines) {
  std::string text;
  for (const LineRange& range : lines) {
    if (!text.empty()) text += ',';
    text += std::to_string(range.first);
    if (range.second != range.first) text += '-' + std::to_string(range.second);
  }
  return text;
}

// Takes word and one space at the front of line.
bool take_word(std::string_view& line, std::string_view word) {
  if (line.substr(0, word.size()) != word || line.size() <= word.size() || line[word.size()] != ' ')
    return false;
  line.remove_prefix(word.size() + 1);
  return true;
}

// Takes one space at the front of line.
bool take_space(std::string_view& line) {
  if (line.empty() || line[0] != ' ') return false;
  line.remove_prefix(1);
  return true;
}

// The text up to the next space, taken with the space.
std::string_view take_field(std::string_view& line) {
  std::size_t end = line.find(' ');
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
  return field;
}

bool parse_ranges(std::string_view text, std::vector<LineRange>& lines) {
  while (!text.empty()) {
    LineRange range;
    if (!take_number(text, range.first)) return false;
    range.second = range.first;
    if (!text.empty() && text[0] == '-') {
      text.remove_prefix(1);
      if (!take_number(text, range.second) || range.second < range.first) return false;
    }
    lines.push_back(range);
    if (!text.empty() && text[0] != ',') return false;
    if (!text.empty()) text.remove_prefix(1);
  }
  return true;
}

// The journal in text, where it reads whole; one naming no log otherwise.
Journal parse(std::string_view text) {
  Journal journal;
  std::string_view line;
  if (text.substr(0, sizeof heading - 1) != heading) return {};
  text.remove_prefix(sizeof heading - 1);
  if (!take_line(text, line) || !take_word(line, "log")) return {};
  journal.log_identity = std::string(take_field(line));
  if (!take_number(line, journal.read) || !take_space(line) ||
      !take_number(line, journal.new_lines) || !take_space(line) ||
      !take_number(line, journal.lines_hash) || !line.empty())
    return {};
  while (take_line(text, line) && line != "end") {
    JournaledList& list = journal.lists.emplace_back();
    if (!take_word(line, "list")) return {};
    std::string_view identities = take_field(line);
    while (!identities.empty()) {
      std::size_t bar = identities.find('|');
      list.identities.emplace_back(identities.substr(0, bar));
      identities.remove_prefix(bar == std::string_view::npos ? identities.size() : bar + 1);
    }
    if (list.identities.empty() || !parse_ranges(line, list.lines)) return {};
  }
  if (line != "end") return {};
  // What follows the end: the lists said to be in place. A line that a kill
  // cut short says nothing.
  while (take_line(text, line)) {
    std::size_t entry;
    if (!take_word(line, "placed") || !take_number(line, entry) || !line.empty()) return {};
    if (entry < journal.lists.size()) journal.lists[entry].placed = true;
  }
  return journal;
}

}  // namespace

std::string journal_path(const platform::File& log) {
  return platform::path_beside(log, platform::name_on_disk(log) + ".JNL");
}

Journal read_journal(const std::string& path, const std::string& log_identity) {
  platform::Result<std::string> text = read_small_file(path, most_bytes);
  if (!text) return {};
  Journal journal = parse(text.value);
  if (journal.log_identity != log_identity) return {};
  return journal;
}

platform::Result<> write_journal(platform::HostNames& names, const std::string& path,
                                 const Journal& journal) {
  std::string text = heading;
  text += "log " + journal.log_identity + " " + std::to_string(journal.read) + " " +
          std::to_string(journal.new_lines) + " " + std::to_string(journal.lines_hash) + "\n";
  for (const JournaledList& list : journal.lists) {
    text += "list ";
    for (const std::string& identity : list.identities)
      text += (&identity == &list.identities[0] ? "" : "|") + identity;
    text += " " + ranges_text(list.lines) + "\n";
  }
  text += ending;
  for (std::size_t entry = 0; entry < journal.lists.size(); ++entry)
    if (journal.lists[entry].placed) text += placed_line(entry);
  return write_small_file(names, path, text);
}

std::string placed_line(std::size_t entry) { return "placed " + std::to_string(entry) + "\n"; }

// A journal that cannot be read says nothing to any run: it goes too.
void remove_stale_journal(platform::HostNames& names, const std::string& path,
                          const std::string& log_identity) {
  platform::Result<std::string> text = read_small_file(path, most_bytes);
  if (!text && text.error == ENOENT) return;
  if (text && parse(text.value).log_identity == log_identity) return;
  (void)remove_small_file(names, path);
}

}  // namespace replace
