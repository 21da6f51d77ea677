// The pending list: every new upload of the log, grouped by the directory
// that received it, from the log pass to the annotation pass.
//
// Directories are visited from the most recently added one to the first;
// of two uploads of one name into one directory the later is taken first.
// A directory is what its path finds on the host, so that two spellings
// of one directory (C:\X\UP and /X/UP) are one, and two real directories
// whose names differ in case only (UP and up) are two; where the path finds
// none, paths match without regard to ASCII case. Names always do. A
// directory keeps the spelling of its first appearance.
//
// A run may file hundreds of thousands of uploads, and look up every line
// of every list: each upload is kept once, with its fields right behind it,
// in blocks that never move, and each directory's names are found through
// one flat table keyed by a hash of the folded name, with no string made
// for a lookup. A lookup that finds a name touches its slot and its upload,
// and nothing else.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pending/upload_record.h"
#include "platform/file.h"
#include "platform/memory.h"

// One pending upload of a directory, with its fields kept right behind it.
// It lives as long as its list.
struct FileEntry {
  std::string_view file_name() const { return {text(), name_size}; }
  std::string_view date() const { return {text() + name_size, date_size}; }
  std::string_view caller() const { return {text() + name_size + date_size, caller_size}; }

  FileEntry* earlier = nullptr;  // the earlier upload of the name not yet taken
  std::uint32_t order = 0;       // 1 + its place among its directory's uploads
  std::uint32_t name_size = 0, date_size = 0, caller_size = 0;
  bool taken = false;
  bool found_annotated = false;  // taken because its annotation stood there

 private:
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
};

// A slot of a directory's name table: the uploads of one name.
struct NameSlot {
  const FileEntry* named = nullptr;  // an upload of the name; null: empty
  FileEntry* latest = nullptr;     // the latest not yet taken
  std::uint32_t tag = 0;           // the high half of the folded name's hash
  std::uint32_t annotated = 0;     // order of the latest found annotated
};

// One upload directory and the files uploaded into it.
struct DirectoryEntry {
  std::string path;
  std::vector<FileEntry*> uploads;  // in the order of the log
  std::size_t not_taken = 0;
  // Built at the first lookup, in one go: open addressing, a power of two
  // slots, at least one and a half times as many as uploads.
  platform::ZeroedArray<NameSlot> names;
  // A bit for the hash of every pending name: most lines of a FILES.BBS
  // name no pending upload, and this tells so without the table.
  platform::ZeroedArray<std::uint64_t> name_filter;
  bool indexed = false;
};

// Files each upload under its own directory, so that no upload can end up
// under another.
class PendingList {
 public:
  // Files the record's upload under the record's directory, as fs finds
  // it, which is added at the front when the list does not have it yet.
  void add_file(platform::HostNames& fs, const UploadRecord& record);

  // The directories, the most recently added first: the order in which the
  // annotation pass visits them.
  std::vector<DirectoryEntry*> visiting_order();

 private:
  // The entry for path, added at the front if there is none.
  DirectoryEntry& select_or_add_directory(platform::HostNames& fs,
                                          std::string_view path);
  // A new upload of record's fields, kept for as long as the list lives.
  FileEntry* keep(const UploadRecord& record);

  std::deque<DirectoryEntry> directories_;  // oldest first; never move
  // By the directory's identity on the host, or the folded path of one
  // that is not there.
  std::unordered_map<std::string, DirectoryEntry*> by_directory_;
  std::unordered_map<std::string, DirectoryEntry*> by_spelling_;  // as met
  DirectoryEntry* last_ = nullptr;  // where the previous upload went,
  std::string last_spelling_;       // by this spelling
  // The uploads and their fields, in blocks that never move, each larger
  // than the one before up to a large page.
  std::vector<platform::MemoryBlock> blocks_;
  std::size_t block_used_ = 0, block_size_ = 0;
};

// Asks memory, all at once, for what looking up each of the count names
// in directory will touch, and takes nothing out. The lines of a list name
// their uploads in no order that the table could follow: looked up one at a
// time, each lookup would wait on memory in turn.
void prefetch_names(DirectoryEntry& directory, const std::string_view* names,
                    std::size_t count);

// Whether directory has so many pending uploads that its tables lie beyond
// the processor's caches, where asking for them ahead pays.
bool worth_prefetching(const DirectoryEntry& directory);

// Takes out the latest pending upload of name in directory, unless a later
// upload of the name was found annotated already: the run that wrote that
// annotation gave the earlier ones lines further down, or had none left.
// The upload stays in the list, taken, until put_back or the list's end.
const FileEntry* take_file(DirectoryEntry& directory, std::string_view name);

// Whether directory has an upload of name not yet taken.
bool has_pending(DirectoryEntry& directory, std::string_view name);

// false when directory has no upload of name not yet taken for certain; true
// when it may have. Cheaper than has_pending, for the lines that most lists
// are made of.
bool may_be_pending(DirectoryEntry& directory, std::string_view name);

// The uploads of name in directory not yet taken, the latest first.
std::vector<FileEntry*> pending_uploads(DirectoryEntry& directory,
                                        std::string_view name);

// Takes out upload, one of directory's, because its annotation stands in
// the list already.
void take_annotated(DirectoryEntry& directory, FileEntry& upload);

// Puts back every upload of directory that was taken out, as it was
// before its list was copied: the copy is to be made anew.
void put_back(DirectoryEntry& directory);
