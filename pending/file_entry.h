// One pending upload as the pending list keeps it, with its fields right
// behind it, and as its directory's name index links it to the earlier
// uploads of its name.
#pragma once

#include <cstdint>
#include <string_view>

// One pending upload of a directory, with its fields kept right behind it.
// It lives as long as its list.
struct FileEntry {
  std::string_view file_name() const { return {text(), name_size}; }
  std::string_view date() const { return {text() + name_size, date_size}; }
  std::string_view caller() const { return {text() + name_size + date_size, caller_size}; }

  FileEntry* earlier = nullptr;  // the earlier upload of the name not yet taken
  std::uint32_t order = 0;       // 1 + its place among its directory's uploads
  std::uint32_t line = 0;        // its place among the log's new lines
  std::uint32_t log = 0;         // its log's place among the run's logs
  // 1 + the place, among the lists that a stopped run's journal names, of
  // the list in which that run put its annotation; 0 for none.
  std::uint32_t journal_list = 0;
  std::uint32_t name_size = 0, date_size = 0, caller_size = 0;
  bool taken = false;
  bool found_annotated = false;  // taken because its annotation stood there
  bool name_listed = false;      // a line of its list names its name
  // Not done, so left unmarked in the log for a later run: its list could
  // not be put in place, or its file waits in its directory for the BBS to
  // list it.
  bool left_for_later = false;

 private:
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};
