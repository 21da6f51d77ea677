/*
 * Builds scratch trees, runs twk in them and composes the exact texts that its output and files
 * are compared with. Files are reached through path, while names put into log lines or expected
 * messages go through dos, which gives the BBS's form. run_twk passes the binary and its arguments
 * to run_command, and expect_up_annotated compares the output, the list and its backup afterwards.
 * Files are written and read in binary mode, so CR LF in lists and logs survives unchanged on
 * either host.
 */
#include "tests/e2e/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

const std::string banner = "Tarnwick v2.13\n\n";

// A test may have taken away the root's permissions, which would keep remove_all from emptying it,
// so they are given back first. Errors go into ignored because a destructor must not throw.
Scratch::~Scratch() {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root, ignored);
}

void Scratch::write(const std::string& relative, const std::string& bytes) const {
  fs::path file = path(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed open shows up here as well, since writing to a stream that did not open leaves it in
  // the failed state.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string Scratch::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Scratch::exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status does not follow a link, so a link whose target is gone still counts as
  // existing.
  return fs::exists(fs::symlink_status(path(relative), ignored));
}

std::vector<std::string> Scratch::names(const std::string& relative) const {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(path(relative)))
    found.push_back(entry.path().filename().string());
  // A directory iterator gives names in no set order; sorting lets tests compare with a fixed
  // list.
  std::sort(found.begin(), found.end());
  return found;
}

std::string Scratch::with_root(std::string text) const {
  const std::string here = dos("");
  // The search goes on after the inserted root, so an "@" within the root's own path is not
  // replaced again.
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += here.size())
    text.replace(at, 1, here);
  return text;
}

Files snapshot(const Scratch& scratch) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.root)) {
    std::string relative = fs::relative(entry.path(), scratch.root).generic_string();
    files[relative] = entry.is_directory() ? "<directory>" : scratch.read(relative);
  }
  return files;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    // Without a further break find gives npos, and min falls back to the last character. For
    // "a\nb" the ends are 2 and 3, giving "a\n" and "b". Empty text does not enter the loop, so
    // size() - 1 cannot wrap.
    std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

Bbs::Bbs() {
  write("UP/FILES.BBS", "GAME.ZIP  A game\r\nOTHER.ZIP  Other\r\n");
  write("GAMES/FILES.BBS", "DOOM.ZIP Doom\r\n");
}

std::string Bbs::upload(const std::string& caller, const std::string& dir, const std::string& file,
                        const std::string& tail) const {
  // tail follows the file name directly and must bring its own leading space.
  return caller + " UL " + dos(dir) + "\\" + file + tail + "\r\n";
}

std::string log_of(const Scratch& scratch, const std::vector<Upload>& uploads) {
  std::string log;
  for (const Upload& u : uploads)
    log += u.caller + " UL " + scratch.dos("UP") + "\\" + u.file + " 1, 01-02-94 t\r\n";
  return log;
}

Outcome run_twk(const Scratch& scratch, const std::vector<std::string>& arguments,
                const std::string& directory) {
  std::vector<std::string> command{twk_binary()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_command(command, directory.empty() ? scratch.root : directory);
}

namespace {

// The constructor writes this text and first_unfinished derives its expectations from it, so the
// two cannot drift apart.
std::string many_areas_list(int area) {
  return "F" + std::to_string(area) + ".ZIP x\r\nOTHER.ZIP y\r\n";
}

std::string many_areas_upload(int area) {
  return "Jane UL A" + std::to_string(area) + "\\F" + std::to_string(area) + ".ZIP 1, d t\r\n";
}

}  // namespace

ManyAreas::ManyAreas(int areas) : areas(areas) {
  std::string log;
  for (int area = 0; area < areas; ++area) {
    write("A" + std::to_string(area) + "/FILES.BBS", many_areas_list(area));
    log += many_areas_upload(area);
  }
  write("UL.LOG", log);
}

// Walks the log with at as a cursor: each area's marked line must start exactly where the one
// before ended, so a missing, repeated or misplaced line is blamed on the area at that point. The
// cursor moves only after a match and so stays within the log.
std::string ManyAreas::first_unfinished(const std::vector<int>& shared) const {
  std::string log = read("UL.LOG");
  std::size_t at = 0;
  for (int area = 0; area < areas; ++area) {
    std::string name = "A" + std::to_string(area);
    std::string list = many_areas_list(area);
    // The annotation goes in after the first line break: for area 3, between the lines of F3.ZIP
    // and OTHER.ZIP.
    std::string annotated = list.substr(0, list.find('\n') + 1) + annotation("Jane", "d") +
                            list.substr(list.find('\n') + 1);
    std::string marked = "*" + many_areas_upload(area);
    bool own = std::find(shared.begin(), shared.end(), area) == shared.end();
    // A shared area skips only the comparison of contents. Its directory must still hold exactly
    // these two files, and its log line must still be marked.
    if ((own && (read(name + "/FILES.BBS") != annotated || read(name + "/FILES.ORG") != list)) ||
        names(name) != std::vector<std::string>{"FILES.BBS", "FILES.ORG"} ||
        log.compare(at, marked.size(), marked) != 0)
      return name;
    at += marked.size();
  }
  // Text left over after the last area's line is reported under the log's own name.
  return at == log.size() ? "" : "UL.LOG";
}

std::string annotation(const std::string& caller, const std::string& date) {
  return std::string(21, ' ') + "Uploaded by: " + caller + " on " + date + "\r\n";
}

std::string success(int new_entries, int updates) {
  char text[128];
  // Counts are padded to four places, so 3 is printed as "   3". The breaks are plain "\n", the
  // form in which run_command hands over output on Windows too.
  std::snprintf(text, sizeof text,
                "%4d new log entries found.\n%4d updates completed.\n"
                "\nTWK(0) - Successful!\n",
                new_entries, updates);
  return text;
}

void expect_up_annotated(const Scratch& s, const std::vector<std::string>& arguments,
                         const std::string& list, const std::string& annotated, int new_entries,
                         int updates, const std::string& label) {
  // The run comes first, as the checks below read what it left on disk; none of them is fatal, so
  // one call can report several mismatches.
  Outcome run = run_twk(s, arguments);
  EXPECT_EQ(banner + success(new_entries, updates), run.output) << label;
  EXPECT_EQ(annotated, s.read("UP/FILES.BBS")) << label;
  // A list that gets no new line is left as it is, and gets no backup.
  EXPECT_EQ(annotated == list ? "<missing>" : list, s.read("UP/FILES.ORG")) << label;
}

std::string fatal(const std::string& message, int status) {
  return "\a\n" + message + "\nTWK(" + std::to_string(status) + ") - abnormal termination.";
}

std::string moved(std::string text, const Scratch& from, const Scratch& to) {
  // The BBS's form is replaced before the host's path. On Windows the two are the same, and the
  // second pass finds nothing left to do.
  for (const auto& [was, is] : {std::pair{from.dos(""), to.dos("")}, {from.root, to.root}})
    for (std::size_t at; (at = text.find(was)) != std::string::npos;)
      text.replace(at, was.size(), is);
  return text;
}
