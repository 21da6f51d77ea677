// The pending list: every new upload of the log, grouped by the directory
// that received it, from the log pass to the annotation pass.
//
// Directories are visited from the most recently added one to the first;
// of two uploads of one name into one directory the later is taken first.
// Paths and names match without regard to ASCII case; a directory keeps the
// spelling of its first appearance. Both lookups go through an index keyed
// by the folded text, so a run stays linear in the size of the log.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "uploadlog/upload_record.h"

// One pending upload of a directory.
struct FileEntry {
  std::string file_name;
  std::string date;
  std::string caller;
  std::size_t earlier = 0;  // 1 + the index of the earlier upload of the name
  bool taken = false;
};

// One upload directory and the files uploaded into it.
struct DirectoryEntry {
  std::string path;
  std::vector<FileEntry> uploads;  // in the order of the log
  // Built at the first take_file, in one go: by folded file name, 1 + the
  // index of the latest upload not yet taken.
  std::unordered_map<std::string, std::size_t> latest;
  // A bit for the hash of every pending name: most lines of a FILES.BBS
  // name no pending upload, and this tells so without the map.
  std::vector<std::uint64_t> name_filter;
  bool indexed = false;
  DirectoryEntry* next = nullptr;  // the directory added before this one
};

struct PendingList {
  std::deque<DirectoryEntry> entries;  // storage; addresses never move
  std::unordered_map<std::string, DirectoryEntry*> by_path;  // folded path
  DirectoryEntry* head = nullptr;      // the most recently added directory
  DirectoryEntry* cursor = nullptr;    // the directory the calls act on
};

// Puts the cursor on the most recently added directory.
void rewind_cursor(PendingList& list);

// Puts the cursor on path's directory, adding it at the front if it is new.
void select_or_add_directory(PendingList& list, const std::string& path);

// Adds the record's upload to the directory under the cursor.
void add_file(PendingList& list, const UploadRecord& record);

// Copies the cursor's path into path; false when no directory is left.
bool current_path(const PendingList& list, std::string& path);

// Moves the cursor to the next directory.
void advance_cursor(PendingList& list);

// Takes out the latest pending upload of name in the cursor's directory.
std::optional<FileEntry> take_file(PendingList& list, std::string_view name);
