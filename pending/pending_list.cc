/*
 * Copies the log's uploads into memory blocks and groups them by directory. A spelling is tied to
 * its directory by add_directory before add_file can append an upload there. put_journaled_first
 * may reorder and renumber the uploads, which belongs before index_names builds the name index
 * over them. The functions after that answer through the index, whose takes mark the same
 * FileEntry objects that the directory lists.
 */
#include "pending/pending_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/ascii.h"

FileEntry* PendingList::keep(const UploadRecord& record) {
  // A field past four gigabytes could only be held with more memory than
  // any run has.
  const std::size_t most = UINT32_MAX;
  if (record.file_name.size() > most || record.date.size() > most || record.caller.size() > most)
    throw std::bad_alloc();
  std::size_t size = sizeof(FileEntry) + record.file_name.size() + record.date.size() +
                     record.caller.size();
  // Rounded up so that the next upload placed behind this one is aligned too: with an alignment of
  // 8, 61 bytes become 64.
  size = (size + alignof(FileEntry) - 1) / alignof(FileEntry) * alignof(FileEntry);
  if (size > block_size_ - block_used_) {
    const std::size_t first = 256 * 1024, largest = 2 * 1024 * 1024;
    // Blocks go from 256 KB through 512 KB and 1 MB to 2 MB from the fourth on; an upload larger
    // than the next step gets a block of exactly its own size.
    std::size_t next = blocks_.size() >= 3 ? largest : first << blocks_.size();
    block_size_ = std::max(next, size);
    blocks_.emplace_back(block_size_);
    block_used_ = 0;
  }
  char* at = blocks_.back().data() + block_used_;
  block_used_ += size;
  FileEntry* upload = new (at) FileEntry;
  upload->name_size = static_cast<std::uint32_t>(record.file_name.size());
  upload->date_size = static_cast<std::uint32_t>(record.date.size());
  upload->caller_size = static_cast<std::uint32_t>(record.caller.size());
  char* text = at + sizeof(FileEntry);
  for (std::string_view field : {record.file_name, record.date, record.caller}) {
    copy_short(text, field);
    text += field.size();
  }
  return upload;
}

bool PendingList::knows(std::string_view spelling) const {
  // The null check keeps an empty spelling from matching the empty last_spelling_ before any
  // upload is filed.
  return (last_ != nullptr && last_spelling_ == spelling) ||
         by_spelling_.count(std::string(spelling)) != 0;
}

void PendingList::add_directory(std::string_view spelling, std::string identity) {
  std::string path(spelling);
  if (by_spelling_.count(path) != 0) return;
  // The prefix keeps the folded path of a directory not found apart from an identity such as 7:1,
  // while UP and up, both without an identity, share one key.
  std::string key = identity.empty() ? "not there: " + fold_case(path) : std::move(identity);
  DirectoryEntry*& known = by_directory_[key];
  if (known == nullptr) {
    known = &directories_.emplace_back();
    known->path = path;
  }
  by_spelling_.emplace(std::move(path), known);
}

DirectoryEntry& PendingList::add_file(const UploadRecord& record, std::uint32_t line,
                                      std::uint32_t journal_list, std::uint32_t log) {
  if (last_ == nullptr || last_spelling_ != record.directory) {
    auto known = by_spelling_.find(std::string(record.directory));
    if (known == by_spelling_.end())
      throw std::logic_error("no directory told for " + std::string(record.directory));
    last_ = known->second;
    last_spelling_ = record.directory;
  }
  FileEntry* upload = keep(record);
  last_->uploads.push_back(upload);
  // Counted after the push, so orders start at 1 and 0 stays free for an index slot with none
  // found annotated.
  upload->order = static_cast<std::uint32_t>(last_->uploads.size());
  upload->line = line;
  upload->journal_list = journal_list;
  upload->log = log;
  return *last_;
}

std::vector<DirectoryEntry*> PendingList::visiting_order() {
  std::vector<DirectoryEntry*> order;
  order.reserve(directories_.size());
  for (auto at = directories_.rbegin(); at != directories_.rend(); ++at) order.push_back(&*at);
  return order;
}

void put_journaled_first(PendingList& pending, const std::vector<std::uint32_t>& journaled) {
  for (DirectoryEntry* directory : pending.visiting_order()) {
    platform::LargeArray<FileEntry*>& uploads = directory->uploads;
    std::stable_partition(uploads.begin(), uploads.end(), [&journaled](const FileEntry* upload) {
      return upload->line < journaled[upload->log];
    });
    std::uint32_t order = 0;
    for (FileEntry* upload : uploads) upload->order = ++order;
  }
}

void index_names(DirectoryEntry& directory) { directory.names.build(directory.uploads); }

void prefetch_names(const DirectoryEntry& directory, const NameKey* names, std::size_t count) {
  directory.names.prefetch(names, count);
}

bool worth_prefetching(const DirectoryEntry& directory) {
  return directory.names.worth_prefetching();
}

bool any_pending(const DirectoryEntry& directory) {
  // Uploads filed since the last build, or before the first, make the two sizes differ and so
  // count as pending.
  return directory.names.indexed() != directory.uploads.size() || directory.names.any_pending();
}

std::size_t found_annotated(const DirectoryEntry& directory) {
  return directory.names.found_annotated();
}

const FileEntry* take_file(DirectoryEntry& directory, const NameKey& name) {
  return directory.names.take(name);
}

std::size_t pending_place(const DirectoryEntry& directory, const NameKey& name) {
  return directory.names.pending_place(name);
}

bool pending_at(const DirectoryEntry& directory, std::size_t place) {
  return directory.names.pending_at(place);
}

const FileEntry* take_file(DirectoryEntry& directory, std::size_t place) {
  return directory.names.take_at(place);
}

void prefetch_take(const DirectoryEntry& directory, std::size_t place) {
  directory.names.prefetch_take(place);
}

bool may_be_pending(const DirectoryEntry& directory, const NameKey& name) {
  return directory.names.may_be_pending(name);
}

bool has_pending(const DirectoryEntry& directory, const NameKey& name) {
  return directory.names.has_pending(name);
}

std::vector<FileEntry*> pending_uploads(const DirectoryEntry& directory, std::size_t place) {
  return directory.names.pending_uploads_at(place);
}

void take_annotated(DirectoryEntry& directory, FileEntry& upload) {
  directory.names.take_annotated(upload);
}

void put_back(DirectoryEntry& directory) {
  for (FileEntry* upload : directory.uploads) {
    // A build leaves out uploads still marked taken, so the marks are cleared before it. Places
    // that pending_place gave earlier do not outlast the new build.
    upload->taken = false;
    upload->found_annotated = false;
    upload->name_listed = false;
  }
  index_names(directory);
}
