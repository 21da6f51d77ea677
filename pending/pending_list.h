// The pending list: every new upload of the log, grouped by the directory
// that received it, from the log pass to the annotation pass.
//
// Directories are visited from the most recently added one to the first;
// of two uploads of one name into one directory the later is taken first.
// A directory is what its path finds on the host, as the log pass tells
// the list, so that two spellings of one directory (C:\X\UP and /X/UP)
// are one, and two real directories whose names differ in case only (UP
// and up) are two; where the path finds none, paths match without regard
// to ASCII case. Names always do. A directory keeps the spelling of its
// first appearance.
//
// A run may file hundreds of thousands of uploads: each is kept once, with
// its fields right behind it, in blocks that never move. Each directory's
// names are looked up through its name index, built once its uploads are
// filed; the functions below answer through it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pending/file_entry.h"
#include "pending/name_index.h"
#include "pending/upload_record.h"
#include "platform/memory.h"

// One upload directory and the files uploaded into it.
struct DirectoryEntry {
  std::string path;
  platform::LargeArray<FileEntry*> uploads;  // in the order of the log
  // The uploads' name index, as they stood when it was last built: by
  // index_names once the log pass has filed them all, and by put_back.
  NameIndex names;
};

// Files each upload under its own directory, so that no upload can end up
// under another. What a spelling of a directory finds on the host is told
// to the list before the first upload by that spelling is filed.
class PendingList {
 public:
  // Whether the list has been told what spelling finds.
  bool knows(std::string_view spelling) const;

  // Tells the list what spelling finds: the directory of identity, as the
  // host gives it, or "" where it finds none. A directory that the list
  // does not have yet is added at the front. A spelling the list knows
  // keeps the directory it found first.
  void add_directory(std::string_view spelling, std::string identity);

  // Files the record's upload under the record's directory, a spelling
  // the list knows, and returns that directory; throws std::logic_error,
  // filing nothing, for another. line: its place among the log's new
  // lines; journal_list and log as FileEntry has them.
  DirectoryEntry& add_file(const UploadRecord& record, std::uint32_t line = 0,
                           std::uint32_t journal_list = 0, std::uint32_t log = 0);

  // The directories, the most recently added first: the order in which the
  // annotation pass visits them.
  std::vector<DirectoryEntry*> visiting_order();

 private:
  // A new upload of record's fields, kept for as long as the list lives.
  FileEntry* keep(const UploadRecord& record);

  std::deque<DirectoryEntry> directories_;  // oldest first; never move
  // By the directory's identity on the host, or the folded path of one
  // that is not there.
  std::unordered_map<std::string, DirectoryEntry*> by_directory_;
  std::unordered_map<std::string, DirectoryEntry*> by_spelling_;  // as met
  DirectoryEntry* last_ = nullptr;                                // where the previous upload went,
  std::string last_spelling_;                                     // by this spelling
  // The uploads and their fields, in blocks that never move, each larger
  // than the one before up to a large page.
  std::vector<platform::MemoryBlock> blocks_;
  std::size_t block_used_ = 0, block_size_ = 0;
};

// Puts, in every directory, the uploads that a stopped run's journal of
// their log names (the first journaled[log] new lines of each log) before
// the others, keeping their order otherwise: of a run's several logs, one
// whose log was not stopped comes after those of the logs that were, as the
// later uploads of a single log do, so that the stopped run's annotation of
// a name never stands for one of them.
void put_journaled_first(PendingList& pending, const std::vector<std::uint32_t>& journaled);

// Indexes directory's names as its uploads stand now, for the lookups
// below: once the log pass has filed them all, before its list is copied.
void index_names(DirectoryEntry& directory);

// Prefetches, all at once, what looking up each of the count names in
// directory will touch: see NameIndex::prefetch.
void prefetch_names(const DirectoryEntry& directory, const NameKey* names, std::size_t count);

// Whether directory has so many uploads that its name index lies beyond
// the processor's caches, where prefetching it pays.
bool worth_prefetching(const DirectoryEntry& directory);

// Whether directory has any upload not yet taken; yes until its name index
// is built from them all.
bool any_pending(const DirectoryEntry& directory);

// How many uploads of directory were taken as found annotated, once its
// name index is built from them all.
std::size_t found_annotated(const DirectoryEntry& directory);

// Takes out the latest pending upload of name in directory, unless a later
// upload of the name was found annotated already: the run that wrote that
// annotation gave the earlier ones lines further down, or had none left.
// The upload stays in the list, taken, until put_back or the list's end.
const FileEntry* take_file(DirectoryEntry& directory, const NameKey& name);

// Where directory's name index files the uploads of name while one is
// pending, or NameIndex::nowhere: see NameIndex::pending_place.
std::size_t pending_place(const DirectoryEntry& directory, const NameKey& name);

// Whether directory still has an upload of the name that it files at place,
// as pending_place gave it.
bool pending_at(const DirectoryEntry& directory, std::size_t place);

// take_file, for the name that directory files at place, as pending_place
// gave it.
const FileEntry* take_file(DirectoryEntry& directory, std::size_t place);

// Prefetches what take_file(directory, place) will touch, for a take a few
// lines later.
void prefetch_take(const DirectoryEntry& directory, std::size_t place);

// Whether directory has an upload of name not yet taken.
bool has_pending(const DirectoryEntry& directory, const NameKey& name);

// false when directory has no upload of name not yet taken for certain; true
// when it may have. Cheaper than has_pending, for the lines that most lists
// are made of.
bool may_be_pending(const DirectoryEntry& directory, const NameKey& name);

// The uploads not yet taken of the name that directory files at place, as
// pending_place gave it, the latest first.
std::vector<FileEntry*> pending_uploads(const DirectoryEntry& directory, std::size_t place);

// Takes out upload, one of directory's, because its annotation stands in
// the list already.
void take_annotated(DirectoryEntry& directory, FileEntry& upload);

// Puts back every upload of directory that was taken out, as it was
// before its list was copied, and indexes them anew: the copy is to be
// made anew.
void put_back(DirectoryEntry& directory);
