// Many nights of a BBS with three nodes: each day the BBS logs uploads on
// each node and lists them in their areas, two nodes sharing some areas;
// each night each node runs twk on its own log, now and then killed at a
// system call, on a full disk, at the same moment as other nodes, or run
// again by the sysop under another spelling of the log's name, and the
// sysop sets the handled lines of a log aside now and then. After every
// night that ends well the tree is held against a model of what the BBS
// wrote and what twk should have made of it. The nights are drawn from a
// seed (TWK_SOAK_SEED, and their number TWK_SOAK_NIGHTS), which a failure
// names so that the same nights can be run again: the same uploads, faults
// and reruns, though runs started at the same moment may interleave
// otherwise than they did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/scratch-posix.h"
#include "tests/e2e/scratch.h"

namespace {

namespace fs = std::filesystem;

const std::uint64_t default_seed = 20261222;
const int default_nights = 30;

// A number from the environment, or fallback when it is not set or not a
// number.
std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 0);
  return *end == '\0' ? value : fallback;
}

// Choices drawn from a seed, the same on every host (splitmix64).
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : state_(seed) {}
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[static_cast<std::size_t>(below(static_cast<int>(from.size())))];
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

// The areas, as directories below the BBS's drive C:, and which of them
// each node's callers upload into: nodes 1 and 2 share UP, nodes 2 and 3
// share UTILS.
const std::vector<std::string> areas = {"FILE/UP", "FILE/GAMES", "FILE/UTILS", "FILE/MISC"};
const std::vector<std::vector<std::string>> node_areas = {
    {"FILE/UP", "FILE/GAMES"}, {"FILE/UP", "FILE/UTILS"}, {"FILE/UTILS", "FILE/MISC"}};
const int nodes = 3;

const std::vector<std::string> callers = {"Jane Doe", "John Roe", "Ann Lee",
                                          "Bob Hill", "Eve Kay",  "Sam O'Neil"};
const std::vector<std::string> stems = {"GAME", "TOOL", "DOC", "PIC", "MOD", "UTIL"};

std::string node_dir(int node) { return "node" + std::to_string(node + 1); }
std::string node_log(int node) { return node_dir(node) + "/UL.LOG"; }
// The sysop's own files: where a log's handled lines are kept once set
// aside, and a link to each node's log.
const std::string sysop_dir = "sysop";
std::string set_aside(int node) { return sysop_dir + "/NODE" + std::to_string(node + 1) + ".OLD"; }
std::string log_link(int node) { return "NODE" + std::to_string(node + 1) + ".LOG"; }

std::string dos_of(const std::string& relative) {
  std::string name = relative;
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// The BBS's date of day d, in the log's newer form.
std::string date_of(int day) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[16];
  std::snprintf(text, sizeof text, "%s-%02d-%02d", months[day / 28 % 12], day % 28 + 1,
                26 + day / 336);
  return text;
}

std::string without_break(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

const std::string annotation_start = std::string(21, ' ') + "Uploaded by: ";
bool is_annotation(const std::string& line) { return line.rfind(annotation_start, 0) == 0; }
bool starts_blank(const std::string& line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}
// The file a list's line names: its first word.
std::string named_by(const std::string& line) {
  std::string bare = without_break(line);
  return bare.substr(0, bare.find_first_of(" \t"));
}

// One upload, as the BBS logged and listed it.
struct Upload {
  int node, night;
  std::string area, name, caller, date;
  std::string line;   // in the log, without its line break
  std::string entry;  // in the list: the file's line and its continuation, with CR LF
  bool late = false;  // listed a day after it was logged
};

std::string describe(const Upload& u) {
  return u.caller + "'s " + u.name + " of " + u.date + " into " + dos_of(u.area) + " (node " +
         std::to_string(u.node + 1) + ", logged on night " + std::to_string(u.night) + ")";
}

// What twk should have left: what the BBS wrote, and from it the lines it
// should have got.
struct Model {
  std::vector<Upload> uploads;
  std::map<std::string, std::vector<std::string>> lists;  // each area's lines from the BBS
  std::map<std::string, std::set<std::string>> files;     // each area's uploaded files
  // Annotations that stood in the lists before the first night.
  std::map<std::string, std::map<std::pair<std::string, std::string>, int>> earlier;
  std::vector<int> unlisted;           // uploads the BBS lists tomorrow
  std::vector<bool> set_aside_before;  // whether a node's sysop has set lines aside

  bool listed(const std::string& area, const std::string& name) const {
    for (const std::string& line : lists.at(area))
      if (!starts_blank(line) && named_by(line) == name) return true;
    return false;
  }
};

// The world the soak runs in: the scratch BBS and its model.
struct World {
  World() {
    model.set_aside_before.assign(nodes, false);
    for (const std::string& area : areas) {
      std::string old = area.substr(area.find('/') + 1) + ".ZIP";
      std::vector<std::string> lines = {old + "  From before the first night\r\n",
                                        annotation("Sysop", "Jan-01-26"),
                                        "README.TXT  About this area\r\n"};
      std::string list;
      for (const std::string& line : lines) list += line;
      s.write(area + "/FILES.BBS", list);
      s.write(area + "/" + old, "old");
      s.write(area + "/README.TXT", "read me");
      model.lists[area] = {lines[0], lines[2]};
      model.files[area] = {old, "README.TXT"};
      model.earlier[area][{old, lines[1]}] = 1;
    }
    fs::create_directories(s.path(sysop_dir));
    for (int node = 0; node < nodes; ++node) {
      s.write(node_log(node), "");
      fs::create_symlink(s.path(node_log(node)), s.path(sysop_dir + "/" + log_link(node)));
    }
  }

  Scratch s;
  Model model;
};

// The BBS's day before night: each node logs a few uploads, each
// followed by its line in its area's list, and yesterday's uploads whose
// callers typed their descriptions only now are listed first. Some come
// after midnight, with the date of the day the night's run ends on.
void bbs_day(World& w, Dice& dice, int night, std::vector<std::string>& events) {
  Model& m = w.model;
  for (int index : m.unlisted) {
    const Upload& u = m.uploads[static_cast<std::size_t>(index)];
    append_as_the_bbs(w.s.path(u.area + "/FILES.BBS"), u.entry);
    for (const std::string& line : lines_of(u.entry)) m.lists[u.area].push_back(line);
  }
  m.unlisted.clear();
  for (int node = 0; node < nodes; ++node) {
    int count = 1 + dice.below(3);
    for (int i = 0; i < count; ++i) {
      Upload u;
      u.node = node;
      u.night = night;
      bool small_hours = dice.chance(25);
      u.date = date_of(small_hours ? night + 1 : night);
      // A caller who uploads a name again: one that is listed already,
      // often from the small hours of this very day, so that caller, name
      // and date are those of an upload annotated last night.
      std::vector<int> again;
      for (std::size_t k = 0; k < m.uploads.size(); ++k) {
        const Upload& earlier = m.uploads[k];
        bool mine = std::find(node_areas[node].begin(), node_areas[node].end(), earlier.area) !=
                    node_areas[node].end();
        if (mine && m.listed(earlier.area, earlier.name) &&
            (!small_hours || earlier.date != u.date))
          again.push_back(static_cast<int>(k));
      }
      std::vector<int> same_day;
      for (int k : again)
        if (m.uploads[static_cast<std::size_t>(k)].date == u.date) same_day.push_back(k);
      bool reupload = !again.empty() && dice.chance(30);
      if (reupload) {
        const Upload& earlier = m.uploads[static_cast<std::size_t>(
            !same_day.empty() && dice.chance(60) ? dice.pick(same_day) : dice.pick(again))];
        u.area = earlier.area;
        u.name = earlier.name;
        u.caller = earlier.caller;
      } else {
        u.area = dice.pick(node_areas[node]);
        char name[16];
        std::snprintf(name, sizeof name, "%s%04d.ZIP", dice.pick(stems).c_str(),
                      static_cast<int>(m.uploads.size()) + 1);
        u.name = name;
        u.caller = dice.pick(callers);
      }
      char tail[64];
      std::snprintf(tail, sizeof tail, " (%db), %s %02d:%02d:%02d",
                    1000 + 37 * static_cast<int>(m.uploads.size()), u.date.c_str(),
                    small_hours ? dice.below(4) : 10 + dice.below(14), dice.below(60),
                    dice.below(60));
      u.line = u.caller + " UL C:\\" + dos_of(u.area) + "\\" + u.name + tail;
      std::string padded = u.name + std::string(u.name.size() < 13 ? 13 - u.name.size() : 1, ' ');
      u.entry = padded + (reupload ? "Again, from " : "From ") + u.caller + "\r\n";
      if (dice.chance(20)) u.entry += std::string(29, ' ') + "| and a second line\r\n";
      // Only a new name is listed late: an upload of a listed name finds
      // its line at once.
      u.late = !reupload && dice.chance(15);
      w.s.write(u.area + "/" + u.name, "uploaded on night " + std::to_string(night));
      m.files[u.area].insert(u.name);
      append_as_the_bbs(w.s.path(node_log(node)), u.line + "\r\n");
      int index = static_cast<int>(m.uploads.size());
      if (u.late) {
        m.unlisted.push_back(index);
      } else {
        append_as_the_bbs(w.s.path(u.area + "/FILES.BBS"), u.entry);
        for (const std::string& line : lines_of(u.entry)) m.lists[u.area].push_back(line);
      }
      m.uploads.push_back(u);
      events.push_back("night " + std::to_string(night) + ": the BBS logged " + describe(u) +
                       (u.late ? ", listed a day later" : "") +
                       (reupload ? ", an upload of a listed name" : ""));
    }
  }
}

// The sysop sets node's handled lines aside, keeping the rest as the log:
// rewritten in place, or as a new file.
void set_lines_aside(World& w, int node, bool in_place) {
  std::string kept, handled;
  for (const std::string& line : lines_of(w.s.read(node_log(node))))
    (line[0] == '*' ? handled : kept) += line;
  append_as_the_bbs(w.s.path(set_aside(node)), handled);
  if (!in_place) fs::remove(w.s.path(node_log(node)));
  int handle = open(w.s.path(node_log(node)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_LE(0, handle);
  ASSERT_EQ(static_cast<ssize_t>(kept.size()), write(handle, kept.data(), kept.size()));
  close(handle);
  w.model.set_aside_before[static_cast<std::size_t>(node)] = true;
}

// A way the log of a node is named to twk, and where twk runs.
struct Spelling {
  std::string label, directory, log;
};

std::vector<Spelling> spellings(const Scratch& s, int node) {
  std::string nightly_dir = s.path(node_dir(node));
  return {
      {"UL.LOG", nightly_dir, "UL.LOG"},
      {"./UL.LOG", nightly_dir, "./UL.LOG"},
      {"ul.log", nightly_dir, "ul.log"},
      {"the absolute path", s.root, s.path(node_log(node))},
      {node_log(node) + " from the BBS's directory", s.root, node_log(node)},
      {"C:\\" + dos_of(node_log(node)), s.root, "C:\\" + dos_of(node_log(node))},
      {"the link " + sysop_dir + "/" + log_link(node), s.path(sysop_dir), log_link(node)},
  };
}

// The nightly job's run: cd nodeN && twk UL.LOG.
const std::size_t nightly = 0;

// One run of twk on a node's log: how it is started, where, which ends
// are expected of it, what to call it, and whether it is tonight's fault
// (which may be left for tomorrow's nightly job to finish).
struct Run {
  std::vector<int> nodes;  // whose logs it is given
  std::vector<std::string> command;
  std::string directory, label;
  std::set<int> expected;
  bool fault;
};

// prefix comes before twk in the command: strace, say.
Run run_of(const World& w, int node, std::size_t spelling, const std::vector<std::string>& prefix,
           std::string label, std::set<int> expected, bool fault = false) {
  Spelling how = spellings(w.s, node)[spelling];
  std::vector<std::string> command = prefix;
  command.insert(command.end(), {twk_binary(), "-DC=" + w.s.root, how.log});
  if (spelling != nightly) label += " by hand as " + how.label;
  return {{node},   command, how.directory, "node " + std::to_string(node + 1) + ": " + label,
          expected, fault};
}

// One run of twk over every node's log, from the BBS's directory.
Run every_log_run(const World& w, const std::vector<std::string>& prefix, const std::string& label,
                  std::set<int> expected) {
  std::vector<std::string> command = prefix;
  command.insert(command.end(), {twk_binary(), "-DC=" + w.s.root});
  std::vector<int> all;
  for (int node = 0; node < nodes; ++node) {
    command.push_back(node_log(node));
    all.push_back(node);
  }
  return {all, command, w.s.root, "every node's log: " + label, expected, true};
}

// strace with options, in front of twk.
std::vector<std::string> under_strace(const std::vector<std::string>& options) {
  std::vector<std::string> command = traced_twk(options, {});
  command.pop_back();  // twk itself, which run_of adds with its arguments
  return command;
}

// The system calls at which a run is killed, with about as many of each as
// a night's run on two areas makes (a greater number is a run that ends
// before it).
struct Killing {
  std::string call;
  int calls;
};
const std::vector<Killing> killings = {{"openat", 20}, {"write", 8},    {"fsync", 10},
                                       {"rename", 4},  {"link", 3},     {"unlink", 3},
                                       {"close", 18},  {"renameat2", 2}};

// The kinds of night, with how often each comes out of a hundred.
enum class Night { quiet, killed, full_disk, together, together_few_files, by_hand, every_log };
struct NightKind {
  Night kind;
  int weight;
};
const std::vector<NightKind> night_kinds = {{Night::quiet, 25},     {Night::killed, 25},
                                            {Night::every_log, 10}, {Night::full_disk, 10},
                                            {Night::together, 15},  {Night::together_few_files, 5},
                                            {Night::by_hand, 10}};

Night draw_night(Dice& dice) {
  int roll = dice.below(100);
  for (const NightKind& k : night_kinds) {
    if (roll < k.weight) return k.kind;
    roll -= k.weight;
  }
  return Night::quiet;
}

const int killed_status = 128 + 9;

// The runs started at the same moment, each on a thread of its own.
std::vector<Outcome> together(const std::vector<Run>& runs) {
  std::vector<Outcome> outcomes(runs.size());
  std::atomic<std::size_t> ready{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < runs.size()) std::this_thread::yield();
      outcomes[i] = run_command(runs[i].command, runs[i].directory);
    });
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

std::string first_lines(const std::string& text) {
  std::string shown = text.substr(0, 400);
  std::replace(shown.begin(), shown.end(), '\n', '|');
  std::replace(shown.begin(), shown.end(), '\a', ' ');
  return shown;
}

// What was broken after a night, by the rule it broke.
struct Broken {
  std::vector<std::string> lines;
  void add(const std::string& rule, const std::string& what) {
    lines.push_back("[" + rule + "] " + what);
  }
};

// Every upload listed in its list has its own annotation line right below
// its file's entry, once: not missing, not twice; the BBS's lines of the
// list are all there, in order, and nothing else stands in it.
void check_lists(const World& w, Broken& broken) {
  const Model& m = w.model;
  for (const std::string& area : areas) {
    std::vector<std::string> lines = lines_of(w.s.read(area + "/FILES.BBS"));
    std::vector<std::string> bbs_lines;
    std::map<std::pair<std::string, std::string>, int> found;
    std::string name;
    bool annotated = false;
    for (const std::string& line : lines) {
      if (is_annotation(line)) {
        if (name.empty())
          broken.add("annotation below its entry",
                     dos_of(area) + " opens with an annotation: " + without_break(line));
        ++found[{name, line}];
        annotated = true;
        continue;
      }
      bbs_lines.push_back(line);
      if (!starts_blank(line)) {
        name = named_by(line);
        annotated = false;
      } else if (annotated) {
        broken.add("annotation below its entry", dos_of(area) + ": " + name +
                                                     "'s annotation stands above its line " +
                                                     without_break(line));
      }
    }
    const std::vector<std::string>& wanted_lines = m.lists.at(area);
    if (bbs_lines != wanted_lines) {
      std::size_t at = 0;
      while (at < bbs_lines.size() && at < wanted_lines.size() && bbs_lines[at] == wanted_lines[at])
        ++at;
      broken.add(
          "no BBS line lost",
          dos_of(area) + "\\FILES.BBS holds " + std::to_string(bbs_lines.size()) +
              " lines of the BBS's, want " + std::to_string(wanted_lines.size()) +
              "; the first that differs, #" + std::to_string(at + 1) + ": " +
              (at < bbs_lines.size() ? "\"" + without_break(bbs_lines[at]) + "\"" : "none") +
              ", want " +
              (at < wanted_lines.size() ? "\"" + without_break(wanted_lines[at]) + "\"" : "none"));
    }
    std::map<std::pair<std::string, std::string>, int> wanted = m.earlier.at(area);
    std::map<std::pair<std::string, std::string>, std::vector<const Upload*>> whose;
    for (const Upload& u : m.uploads) {
      if (u.area != area || !m.listed(area, u.name)) continue;
      std::pair<std::string, std::string> key{u.name, annotation(u.caller, u.date)};
      ++wanted[key];
      whose[key].push_back(&u);
    }
    std::set<std::pair<std::string, std::string>> keys;
    for (const auto& [key, n] : wanted) keys.insert(key);
    for (const auto& [key, n] : found) keys.insert(key);
    for (const auto& key : keys) {
      int want = wanted.count(key) ? wanted.at(key) : 0;
      int have = found.count(key) ? found.at(key) : 0;
      if (want == have) continue;
      std::string uploads;
      for (const Upload* u : whose[key]) uploads += (uploads.empty() ? "" : "; ") + describe(*u);
      broken.add("annotated once",
                 dos_of(area) + "\\FILES.BBS has " + std::to_string(have) + " line(s) \"" +
                     without_break(key.second) + "\" below " + key.first + ", want " +
                     std::to_string(want) +
                     (uploads.empty() ? " (no such upload)" : " for: " + uploads));
    }
  }
}

// Each node's log holds every line the BBS wrote to it, in order, less
// those the sysop set aside (which are handled ones); each line
// of a listed upload is marked once, and of an upload not yet listed not
// at all.
void check_logs(const World& w, Broken& broken) {
  const Model& m = w.model;
  for (int node = 0; node < nodes; ++node) {
    std::map<std::string, std::size_t> index;
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < m.uploads.size(); ++i)
      if (m.uploads[i].node == node) {
        index[m.uploads[i].line] = i;
        mine.push_back(i);
      }
    std::map<std::size_t, int> seen;
    std::string log_name = dos_of(node_log(node));
    for (const std::string& file : {node_log(node), set_aside(node)}) {
      std::string text = w.s.read(file);
      if (text == "<missing>") {
        if (file == node_log(node)) broken.add("no BBS line lost", log_name + " is missing");
        continue;
      }
      std::size_t last = 0;
      bool any = false;
      for (const std::string& raw : lines_of(text)) {
        std::string line = without_break(raw);
        std::size_t marks = line.find_first_not_of('*');
        std::string bare = marks == std::string::npos ? "" : line.substr(marks);
        if (raw.size() < 2 || raw.compare(raw.size() - 2, 2, "\r\n") != 0)
          broken.add("no BBS line lost", file + ": a line without its CR LF: " + line);
        auto known = index.find(bare);
        if (known == index.end()) {
          broken.add("no BBS line lost", file + " holds a line the BBS never wrote: " + line);
          continue;
        }
        const Upload& u = m.uploads[known->second];
        ++seen[known->second];
        // The sysop sets handled lines aside morning after morning, and a
        // line can be handled after later ones: only the log keeps the
        // BBS's order.
        if (any && known->second <= last && file == node_log(node))
          broken.add("no BBS line lost",
                     file + ": the line of " + describe(u) + " is out of order");
        last = known->second;
        any = true;
        bool due = m.listed(u.area, u.name);
        if (marks > 1)
          broken.add("log line marked once", file + ": the line of " + describe(u) + " has " +
                                                 std::to_string(marks) + " marks");
        else if (due && marks == 0)
          broken.add("log line marked once",
                     file + ": the line of " + describe(u) + ", which is listed, is not marked");
        else if (!due && marks == 1)
          broken.add("log line marked once", file + ": the line of " + describe(u) +
                                                 ", which is not listed yet, is marked");
      }
    }
    for (std::size_t i : mine)
      if (seen[i] != 1)
        broken.add("no BBS line lost", "node " + std::to_string(node + 1) + "'s line of " +
                                           describe(m.uploads[i]) + " stands " +
                                           std::to_string(seen[i]) + " times in its log");
  }
}

// After a night that ended well, the tree holds the BBS's files and the
// sysop's, and nothing of twk's but the lists' backups.
void check_leftovers(const World& w, Broken& broken) {
  const Model& m = w.model;
  std::set<std::string> known = {sysop_dir};
  for (int node = 0; node < nodes; ++node) {
    known.insert(node_dir(node));
    known.insert(node_log(node));
    known.insert(sysop_dir + "/" + log_link(node));
    if (m.set_aside_before[static_cast<std::size_t>(node)]) known.insert(set_aside(node));
  }
  for (const std::string& area : areas) {
    known.insert(area.substr(0, area.find('/')));
    known.insert(area);
    known.insert(area + "/FILES.BBS");
    known.insert(area + "/FILES.ORG");
    for (const std::string& file : m.files.at(area)) known.insert(area + "/" + file);
  }
  for (const auto& entry : fs::recursive_directory_iterator(w.s.root)) {
    std::string relative = fs::relative(entry.path(), w.s.root).generic_string();
    if (!known.count(relative)) broken.add("no leftovers", relative + " is left behind");
  }
}

// The nights: the soak itself. The first night that breaks a rule fails
// the test, with what broke and what happened since the last night that
// was checked, and ends the soak.
void soak(std::uint64_t seed, int nights_to_run, bool few_files) {
  World w;
  Dice dice(seed);
  const std::string replay = "TWK_SOAK_SEED=" + std::to_string(seed) +
                             " TWK_SOAK_NIGHTS=" + std::to_string(nights_to_run);
  std::vector<std::string> events;             // since the last night checked
  std::vector<bool> unfinished(nodes, false);  // left for the next night
  for (int night = 1; night <= nights_to_run; ++night) {
    const std::string tonight = "night " + std::to_string(night) + ": ";
    // The sysop sets the handled lines aside now and then, also on the
    // morning after a night that did not end well.
    for (int node = 0; node < nodes; ++node)
      if (night > 1 && dice.chance(unfinished[node] ? 40 : 8)) {
        // A log made anew is another log: its stopped run's journal says
        // nothing of it, as of a rotated one, so a sysop who does that
        // before the rerun may see lines twice. One rewritten in place keeps
        // its journal.
        bool in_place = unfinished[node] || dice.chance(50);
        set_lines_aside(w, node, in_place);
        events.push_back(tonight + "the sysop set node " + std::to_string(node + 1) +
                         "'s handled lines aside, " +
                         (in_place ? "rewriting the log in place" : "writing the log anew") +
                         (unfinished[node] ? ", its run of last night unfinished" : ""));
      }
    bbs_day(w, dice, night, events);

    // Tonight's runs: each node's nightly job, one of them with tonight's
    // fault, or some of them at the same moment.
    Night kind = draw_night(dice);
    if (kind == Night::together_few_files && !few_files) kind = Night::together;
    int victim = dice.below(nodes);
    // Node 2 shares an area with each of the others: it is always one of
    // those started together.
    std::set<int> grouped;
    if (kind == Night::together || kind == Night::together_few_files) {
      grouped = {1, dice.chance(50) ? 0 : 2};
      if (dice.chance(40)) grouped = {0, 1, 2};
    }
    const bool low = kind == Night::together_few_files;
    std::vector<std::vector<Run>> steps;
    std::vector<Run> group;
    for (int node = 0; node < nodes; ++node) {
      if (grouped.count(node)) {
        group.push_back(run_of(w, node, nightly,
                               low ? std::vector<std::string>{"prlimit", "--nofile=26:26"}
                                   : std::vector<std::string>{},
                               low ? "started with other nodes, 26 open files at most"
                                   : "started with other nodes",
                               low ? std::set<int>{0, 1, 2, 5} : std::set<int>{0, 2, 5}, true));
      } else if (node == victim && kind == Night::killed) {
        const Killing& k = dice.pick(killings);
        std::string when = std::to_string(1 + dice.below(k.calls));
        steps.push_back({run_of(w, node, nightly,
                                under_strace({"-e", "trace=" + k.call, "-e",
                                              "inject=" + k.call + ":signal=KILL:when=" + when}),
                                "killed at " + k.call + " #" + when, {0, killed_status}, true)});
      } else if (node == victim && kind == Night::full_disk) {
        std::string when = std::to_string(1 + dice.below(8));
        steps.push_back({run_of(
            w, node, nightly,
            under_strace({"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=" + when}),
            "a full disk at write #" + when, {0, 4}, true)});
      } else if (node == victim && kind == Night::by_hand) {
        std::size_t spelling = 1 + static_cast<std::size_t>(dice.below(
                                       static_cast<int>(spellings(w.s, node).size()) - 1));
        steps.push_back({run_of(w, node, spelling, {}, "run", {0}, true)});
      } else {
        steps.push_back({run_of(w, node, nightly, {}, "nightly run", {0})});
      }
    }
    if (!group.empty())
      steps.insert(steps.begin() + dice.below(static_cast<int>(steps.size()) + 1), group);
    // One run reads every node's log, killed now and then: runs on each
    // log alone finish it.
    if (kind == Night::every_log) {
      steps.clear();
      if (dice.chance(50)) {
        const Killing& k = dice.pick(killings);
        std::string when = std::to_string(1 + dice.below(2 * k.calls));
        steps.push_back(
            {every_log_run(w,
                           under_strace({"-e", "trace=" + k.call, "-e",
                                         "inject=" + k.call + ":signal=KILL:when=" + when}),
                           "killed at " + k.call + " #" + when, {0, killed_status})});
      } else {
        steps.push_back({every_log_run(w, {}, "one run", {0})});
      }
    }
    std::vector<bool> faulted(nodes, false);
    Broken broken;
    for (const std::vector<Run>& step : steps) {
      std::vector<Outcome> outcomes = together(step);
      for (std::size_t i = 0; i < step.size(); ++i) {
        const Run& run = step[i];
        const Outcome& out = outcomes[i];
        events.push_back(tonight + run.label + ": status " + std::to_string(out.status));
        for (int node : run.nodes) {
          unfinished[node] = out.status != 0;
          faulted[node] = run.fault;
        }
        if (!run.expected.count(out.status))
          broken.add("expected status", tonight + run.label + " ended with status " +
                                            std::to_string(out.status) + ": " +
                                            first_lines(out.output + out.errors));
      }
    }
    // A run that did not finish is run again until one ends with status 0:
    // by the sysop, by hand, or by tomorrow's nightly job.
    for (int node = 0; node < nodes; ++node) {
      if (!unfinished[node]) continue;
      if (faulted[node] && dice.chance(30)) {
        events.push_back(tonight + "node " + std::to_string(node + 1) +
                         " is left for tomorrow's nightly run");
        continue;
      }
      const int reruns = 4;
      for (int again = 1; again <= reruns && unfinished[node]; ++again) {
        std::size_t spelling = dice.chance(50)
                                   ? nightly
                                   : static_cast<std::size_t>(
                                         dice.below(static_cast<int>(spellings(w.s, node).size())));
        Run run = run_of(w, node, spelling, {}, "rerun " + std::to_string(again), {0, 2, 5});
        if (spelling == nightly) run.label += " as the nightly job does";
        Outcome out = run_command(run.command, run.directory);
        events.push_back(tonight + run.label + ": status " + std::to_string(out.status));
        unfinished[node] = out.status != 0;
        if (!run.expected.count(out.status))
          broken.add("expected status", tonight + run.label + " ended with status " +
                                            std::to_string(out.status) + ": " +
                                            first_lines(out.output + out.errors));
      }
      if (unfinished[node])
        broken.add("a rerun finishes", tonight + "node " + std::to_string(node + 1) +
                                           " has no run that ended with status 0 after " +
                                           std::to_string(reruns) + " reruns");
    }
    bool clean = std::none_of(unfinished.begin(), unfinished.end(), [](bool u) { return u; });
    if (clean) {
      check_lists(w, broken);
      check_logs(w, broken);
      check_leftovers(w, broken);
    }
    if (!broken.lines.empty()) {
      std::ostringstream told;
      told << "The soak broke on night " << night << " of " << nights_to_run << " (seed " << seed
           << "; " << replay << " runs these nights again):\n";
      for (const std::string& line : broken.lines) told << "  " << line << "\n";
      told << "What happened since the last night checked:\n";
      for (const std::string& event : events) told << "  " << event << "\n";
      ADD_FAILURE() << told.str();
      return;
    }
    if (clean) events.clear();
  }
}

TEST(Soak, ThreeNodesOverManyNightsLeaveEachUploadAnnotatedOnce) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  std::uint64_t seed = from_environment("TWK_SOAK_SEED", default_seed);
  int nights = static_cast<int>(from_environment("TWK_SOAK_NIGHTS", default_nights));
  bool few_files = run_command({"prlimit", "--version"}, "/").status == 0;
  soak(seed, nights, few_files);
}

}  // namespace
