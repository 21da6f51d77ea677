#include "uploadlog/upload_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/exit_status.h"
#include "base/run_end.h"
#include "uploadlog/log_line.h"

namespace {

// How many bytes at the start of raw are whole lines handled by an earlier
// run that end in CR LF already: they are copied as they are, at once, and
// counted in lines.
std::size_t handled_lines(std::string_view raw, std::uint64_t& lines) {
  std::size_t at = 0;
  for (; at < raw.size() && raw[at] == '*'; ++lines) {
    const void* newline = std::memchr(raw.data() + at, '\n', raw.size() - at);
    if (newline == nullptr) break;
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(newline) - raw.data());
    if (raw[end - 1] != '\r') break;  // a bare LF: the line gets its CR LF below
    at = end + 1;
  }
  return at;
}

// A new line, marked: a byte-order mark stays in front, the mark goes
// before the content.
void write_marked(platform::TextWriter& marked, std::string_view line, std::string_view content) {
  std::string_view front = line.substr(0, line.size() - content.size());
  if (!content.empty() && content.back() == '\n') {
    // Most go in one piece into the room the writer has left.
    std::size_t size = content.size() - 1;
    if (char* to = platform::line_room(marked, front.size() + 1 + size)) {
      std::memcpy(to, front.data(), front.size());
      to[front.size()] = '*';
      std::memcpy(to + front.size() + 1, content.data(), size);
      return;
    }
  }
  platform::write_bytes(marked, front);
  platform::write_bytes(marked, "*");
  platform::write_line(marked, content);
}

// line without the "\n" that ends it, where it has one.
std::string_view without_break(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// A line of the log that was not handled by an earlier run.
struct NewLine {
  std::string_view line;     // as read
  std::string_view content;  // without a byte-order mark in front
  std::uint64_t began = 0;   // where it begins in the log
  std::uint64_t number = 0;  // its line number, 1 for the first line of the log
};

// The next new line of log; the lines before it are copied to marked as
// they are. false at the end of the log.
bool next_new_line(platform::TextReader& log, platform::TextWriter& marked, NewLine& found) {
  std::string_view& line = found.line;
  std::string_view& content = found.content;
  for (;;) {
    if (std::size_t run = handled_lines(platform::buffered(log), found.number); run > 0) {
      platform::pass_on(log, marked, run);
      continue;
    }
    found.began = platform::position(log);
    if (!platform::read_line(log, line)) return false;
    ++found.number;
    content = platform::line_content(line);
    if (!is_handled(content)) return true;
    platform::write_line(marked, line);
  }
}

// Whether found, a new line that does not parse, is the line the BBS is
// writing: it appends without a lock, so the log may end in the first part
// of a line. The reader hands out a line without its line break only at the
// end of the log, and such a line as the bytes it read, but for a closing
// Ctrl-Z, which it drops: that ends a file that its writer closed. A lone
// CR inside the line makes it lines with CR ends. Neither is a line being
// written.
bool being_written(const platform::TextReader& log, const NewLine& found) {
  std::string_view line = found.line;
  if (line.back() == '\n' || platform::position(log) - found.began != line.size()) return false;
  std::size_t cr = line.find('\r');
  return cr == std::string_view::npos || cr + 1 == line.size();
}

// What the reason line on the log says of the first of count uploads into
// directory, at line number: for an area removed from the BBS, it is the
// line to set aside.
std::string first_upload_reason(const std::string& directory, std::size_t count,
                                std::uint64_t number, const std::string& log_path) {
  std::string into = " into \"" + shown_line(directory) + "\"";
  return "line " + std::to_string(number) +
         (count == 1 ? " is the one line that uploads" + into
                     : " is the first of " + std::to_string(count) + " lines that upload" + into) +
         "; if that area was removed, set it aside: " + set_aside_command(number, log_path);
}

// What a malformed new line means for the run: it ends, and as the log is
// not replaced the sysop can mend the line, or set it aside, and run twk
// again. The reason lines name the line and what it lacks, and tell how to
// set it aside.
void stop_on(LineFault fault, const NewLine& found, const platform::TextReader& log) {
  if (fault == LineFault::none) return;
  const std::string& path = log.file.host_path();
  std::string line = "line " + std::to_string(found.number);
  std::vector<Refused> refused;
  refused.push_back(
      {path, 0,
       line + " " + std::string(fault_text(fault)) + ": \"" + shown_line(found.content) + "\""});
  refused.push_back(
      {path, 0, "mend " + line + ", or set it aside: " + set_aside_command(found.number, path)});
  if (fault != LineFault::no_directory)
    throw RunEnd{exit_status::log_malformed, "Error in Log file.\n", std::move(refused)};
  // found.content keeps its own line break, so an empty line follows it.
  fatal_error("Corrupted log file", exit_status::log_corrupted,
              "Invalid path in line: " + std::string(found.content) + "\n", std::move(refused));
}

// For each new line, by its place among them, which list of the journal
// holds its annotation: asked for the lines in the log's order.
struct JournalLookup {
  struct Range {
    std::uint32_t first, last, list;
  };
  explicit JournalLookup(const replace::Journal& journal) {
    for (std::size_t at = 0; at < journal.lists.size(); ++at)
      for (const replace::LineRange& lines : journal.lists[at].lines)
        ranges.push_back({lines.first, lines.second, static_cast<std::uint32_t>(at + 1)});
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
  }
  // 1 + the journal's place of the list for line, 0 for none.
  std::uint32_t list_of(std::uint32_t line) {
    while (next < ranges.size() && ranges[next].last < line) ++next;
    return next < ranges.size() && ranges[next].first <= line ? ranges[next].list : 0;
  }
  std::vector<Range> ranges;
  std::size_t next = 0;
};

}  // namespace

LogPass read_upload_log(platform::HostNames& names, platform::TextReader& log,
                        platform::TextWriter& marked, PendingList& pending,
                        const replace::Journal& journal, std::uint32_t log_place) {
  LogPass pass;
  pass.log = log_place;
  UploadRecord record;
  JournalLookup journaled(journal);
  for (NewLine found; next_new_line(log, marked, found);) {
    LineFault fault = parse_log_line(found.content, record);
    if (fault != LineFault::none && being_written(log, found)) {
      // The last line of the log: mark_done finds it past every filed line.
      platform::write_line(marked, found.line);
      pass.read = found.began;
      return pass;
    }
    ++pass.new_entries;
    stop_on(fault, found, log);
    write_marked(marked, found.line, found.content);
    // The host is asked once for each spelling, however many uploads use it.
    if (!pending.knows(record.directory)) {
      std::string path(record.directory);
      pending.add_directory(path, platform::directory_identity(names, path));
    }
    auto line = static_cast<std::uint32_t>(pass.filed.size());
    DirectoryEntry& into = pending.add_file(record, line, journaled.list_of(line), log_place);
    pass.filed.push_back(into.uploads.back());
    std::size_t uploads = into.uploads.size();
    if (uploads == 1 || into.uploads[uploads - 2]->log != log_place)
      pass.first_uploads.push_back({&into, found.number});
  }
  pass.read = platform::position(log);
  return pass;
}

// Eight bytes at a time: a crowded area's run hashes a few megabytes.
std::uint64_t hash_of_uploads(const LogPass& pass, std::size_t count) {
  std::uint64_t hash = 0x243F6A8885A308D3u;
  auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
  };
  for (std::size_t at = 0; at < count && at < pass.filed.size(); ++at) {
    const FileEntry& upload = *pass.filed[at];
    std::string_view fields(upload.file_name().data(),
                            upload.name_size + upload.date_size + upload.caller_size);
    mix((std::uint64_t{upload.name_size} << 40) | (std::uint64_t{upload.date_size} << 20) |
        upload.caller_size);
    std::size_t word = 0;
    for (; word + 8 <= fields.size(); word += 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, fields.data() + word, 8);
      mix(bytes);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, fields.data() + word, fields.size() - word);
    mix(tail);
  }
  return hash;
}

void check_journal(LogPass& pass, replace::Journal& journal) {
  if (journal.lists.empty()) return;
  if (journal.new_lines <= pass.filed.size() &&
      hash_of_uploads(pass, journal.new_lines) == journal.lines_hash)
    return;
  for (FileEntry* upload : pass.filed) upload->journal_list = 0;
  journal.lists.clear();
}

// A missing list's reason line names it as directory\FILES.BBS.
void point_at_first_uploads(RunEnd& end, const LogPass& pass, const std::string& log_path) {
  if (end.status != exit_status::list_missing) return;
  std::unordered_map<std::string, const FirstUpload*> by_list;
  for (const FirstUpload& first : pass.first_uploads)
    by_list.emplace(first.directory->path + "\\FILES.BBS", &first);
  std::vector<Refused> refused;
  for (Refused& one : end.refused) {
    auto first = by_list.find(one.name);
    refused.push_back(std::move(one));
    if (first == by_list.end()) continue;
    const DirectoryEntry& directory = *first->second->directory;
    std::size_t of_log = static_cast<std::size_t>(
        std::count_if(directory.uploads.begin(), directory.uploads.end(),
                      [&pass](const FileEntry* upload) { return upload->log == pass.log; }));
    refused.push_back(
        {log_path, 0, first_upload_reason(directory.path, of_log, first->second->line, log_path)});
  }
  end.refused = std::move(refused);
}

// Every new line before the last was filed, or read_upload_log would have
// ended the run; so the n-th new line is the n-th filed one, and a line the
// BBS was writing, left for the next run, comes at done.size() or later
// however the BBS has gone on since.
void mark_done(platform::TextReader& log, platform::TextWriter& marked,
               const std::vector<bool>& done) {
  NewLine found;
  for (std::size_t n = 0; next_new_line(log, marked, found); ++n) {
    if (n < done.size() && done[n])
      write_marked(marked, found.line, found.content);
    else
      platform::write_line(marked, found.line);
  }
}

// The lines read had in flight go nowhere: only their text counts.
void mark_done_lines(platform::TextReader& log, platform::TextWriter& marked,
                     platform::TextReader& read, const std::vector<bool>& done) {
  std::unordered_map<std::string, int> to_mark;
  platform::Result<platform::File> nowhere = platform::open_null_device();
  if (!nowhere) write_error(platform::null_device);
  platform::TextWriter skipped(nowhere.value);
  NewLine found;
  for (std::size_t n = 0; n < done.size() && next_new_line(read, skipped, found); ++n)
    if (done[n]) ++to_mark[std::string(without_break(found.line))];
  while (next_new_line(log, marked, found)) {
    auto it = to_mark.find(std::string(without_break(found.line)));
    if (it != to_mark.end() && it->second > 0) {
      --it->second;
      write_marked(marked, found.line, found.content);
    } else {
      platform::write_line(marked, found.line);
    }
  }
}
