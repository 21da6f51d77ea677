#include "pending/pending_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "base/ascii.h"
#include "base/run_end.h"

namespace {

// The bytes of name that the last whole word left over, as a word: the last
// eight of the name where it has them, all of it where it is shorter.
std::uint64_t last_word(std::string_view name) {
  const char* at = name.data();
  std::size_t size = name.size();
  if (size >= 8) return load_word(at + size - 8, 8);
  if (size >= 4) return load_word(at, 4) | load_word(at + size - 4, 4) << 32;
  return std::uint64_t{static_cast<unsigned char>(at[0])} |
         std::uint64_t{static_cast<unsigned char>(at[size / 2])} << 8 |
         std::uint64_t{static_cast<unsigned char>(at[size - 1])} << 16;
}

std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ fold_word(word)) * 0x9e3779b97f4a7c15ull;
  return hash ^ (hash >> 32);
}

// A hash of name with "A".."Z" folded onto "a".."z", for the filter and
// the table alike: no folded copy of the name is made, and a name is taken
// eight bytes at a time.
std::uint64_t folded_hash(std::string_view name) {
  if (name.empty()) return 0;
  std::uint64_t hash = name.size();
  std::size_t whole = (name.size() - 1) / 8 * 8;  // the bytes before the last word
  for (std::size_t at = 0; at < whole; at += 8)
    hash = mix(hash, load_word(name.data() + at, 8));
  hash = mix(hash, last_word(name));
  // Every bit of the name reaches the low bits, which place it in the table.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  return hash ^ (hash >> 33);
}

std::size_t filter_bit(const DirectoryEntry& directory, std::uint64_t hash) {
  return (hash >> 32) & (directory.name_filter.size() * 64 - 1);
}

// What a slot keeps of a hash: the table's place for it comes from the low
// half.
std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// The slot of the table that holds name, or where it would go; null when
// the table is full, which it never is with more slots than uploads.
NameSlot* slot_of(DirectoryEntry& directory, std::uint64_t hash, std::string_view name) {
  std::size_t mask = directory.names.size() - 1;
  for (std::size_t at = hash & mask, tries = 0; tries <= mask; at = (at + 1) & mask, ++tries) {
    NameSlot& slot = directory.names[at];
    if (slot.named == nullptr) return &slot;
    if (slot.tag == tag_of(hash) && equal_ignoring_case(slot.named->file_name(), name))
      return &slot;
  }
  return nullptr;
}

// Indexes the uploads not yet taken, with at least 8 filter bits for each
// pending name, so that few lines that name no upload get past the filter,
// and the filter stays small enough to stay near the processor.
void build_index(DirectoryEntry& directory) {
  std::size_t count = directory.uploads.size();
  std::size_t words = 64;
  while (words * 64 < count * 8) words *= 2;
  directory.name_filter.reset(words);
  std::size_t slots = 16;
  while (slots * 2 < count * 3) slots *= 2;
  directory.names.reset(slots);
  // The uploads fill slots in no order: with their hashes known first, each
  // slot is asked of memory a few uploads before it is needed.
  const std::size_t ahead = 16;
  std::vector<std::uint64_t> hashes(count);
  for (std::size_t i = 0; i < count; ++i)
    hashes[i] = folded_hash(directory.uploads[i]->file_name());
  for (std::size_t i = 0; i < count; ++i) {
    if (i + ahead < count)
      __builtin_prefetch(&directory.names[hashes[i + ahead] & (slots - 1)]);
    FileEntry* upload = directory.uploads[i];
    if (upload->taken && !upload->found_annotated) continue;
    NameSlot& slot = *slot_of(directory, hashes[i], upload->file_name());
    if (slot.named == nullptr) {
      slot.tag = tag_of(hashes[i]);
      slot.named = upload;
    }
    if (upload->taken) {
      slot.annotated = upload->order;
      continue;
    }
    upload->earlier = slot.latest;
    slot.latest = upload;
    std::size_t bit = filter_bit(directory, hashes[i]);
    directory.name_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  directory.indexed = true;
}

// Whether directory has uploads not yet taken; its index is built first
// when it has.
bool has_any_pending(DirectoryEntry& directory) {
  if (directory.not_taken == 0) return false;
  if (!directory.indexed) build_index(directory);
  return true;
}

// Whether the filter of an indexed directory lets a name of hash through.
bool passes_filter(const DirectoryEntry& directory, std::uint64_t hash) {
  std::size_t bit = filter_bit(directory, hash);
  return (directory.name_filter[bit / 64] >> (bit % 64) & 1) != 0;
}

// What the index knows of name in directory; none when nothing of it is
// pending. An empty name (a list line that begins with a space, or an
// upload whose path ends in a separator) names nothing.
NameSlot* look_up(DirectoryEntry& directory, std::string_view name) {
  if (name.empty() || !has_any_pending(directory)) return nullptr;
  std::uint64_t hash = folded_hash(name);
  if (!passes_filter(directory, hash)) return nullptr;
  NameSlot* slot = slot_of(directory, hash, name);
  return slot == nullptr || slot->named == nullptr ? nullptr : slot;
}

}  // namespace

FileEntry* PendingList::keep(const UploadRecord& record) {
  // A field past four gigabytes could only be held with more memory than
  // any run has.
  const std::size_t most = UINT32_MAX;
  if (record.file_name.size() > most || record.date.size() > most ||
      record.caller.size() > most)
    throw exhaustion();
  std::size_t size = sizeof(FileEntry) + record.file_name.size() + record.date.size() +
                     record.caller.size();
  size = (size + alignof(FileEntry) - 1) / alignof(FileEntry) * alignof(FileEntry);
  if (size > block_size_ - block_used_) {
    const std::size_t first = 256 * 1024, largest = 2 * 1024 * 1024;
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
    std::memcpy(text, field.data(), field.size());
    text += field.size();
  }
  return upload;
}

DirectoryEntry& PendingList::select_or_add_directory(platform::HostNames& fs,
                                                     std::string_view spelled) {
  if (last_ != nullptr && last_spelling_ == spelled) return *last_;
  std::string path(spelled);
  auto known_spelling = by_spelling_.find(path);
  DirectoryEntry* entry;
  if (known_spelling != by_spelling_.end()) {
    entry = known_spelling->second;
  } else {
    std::string identity = platform::directory_identity(fs, path);
    std::string key = identity.empty() ? "not there: " + fold_case(path) : identity;
    DirectoryEntry*& known = by_directory_[key];
    if (known == nullptr) {
      known = &directories_.emplace_back();
      known->path = path;
    }
    by_spelling_.emplace(path, known);
    entry = known;
  }
  last_ = entry;
  last_spelling_ = path;
  return *entry;
}

void PendingList::add_file(platform::HostNames& fs, const UploadRecord& record) {
  DirectoryEntry& directory = select_or_add_directory(fs, record.directory);
  FileEntry* upload = keep(record);
  directory.uploads.push_back(upload);
  upload->order = static_cast<std::uint32_t>(directory.uploads.size());
  ++directory.not_taken;
  directory.indexed = false;  // the index is built when it is needed
}

std::vector<DirectoryEntry*> PendingList::visiting_order() {
  std::vector<DirectoryEntry*> order;
  order.reserve(directories_.size());
  for (auto at = directories_.rbegin(); at != directories_.rend(); ++at)
    order.push_back(&*at);
  return order;
}

// In three rounds, each asking for all it needs before it uses any: the
// filter, the slots of the names that pass it, and the uploads in those.
void prefetch_names(DirectoryEntry& directory, const std::string_view* names,
                    std::size_t count) {
  if (!has_any_pending(directory)) return;
  const std::size_t most = 64;
  std::size_t slots[most];
  std::size_t passed = 0;
  std::size_t mask = directory.names.size() - 1;
  for (std::size_t i = 0; i < count && i < most; ++i) {
    std::uint64_t hash = folded_hash(names[i]);
    slots[passed] = hash & mask;
    passed += passes_filter(directory, hash);
  }
  for (std::size_t i = 0; i < passed; ++i) __builtin_prefetch(&directory.names[slots[i]]);
  for (std::size_t i = 0; i < passed; ++i)
    if (const FileEntry* named = directory.names[slots[i]].named; named != nullptr)
      __builtin_prefetch(named);
}

bool worth_prefetching(const DirectoryEntry& directory) {
  return directory.uploads.size() >= 16 * 1024;
}

const FileEntry* take_file(DirectoryEntry& directory, std::string_view name) {
  NameSlot* slot = look_up(directory, name);
  if (slot == nullptr || slot->latest == nullptr || slot->annotated > slot->latest->order)
    return nullptr;
  FileEntry* upload = slot->latest;
  upload->taken = true;
  --directory.not_taken;
  slot->latest = upload->earlier;
  return upload;
}

bool may_be_pending(DirectoryEntry& directory, std::string_view name) {
  return !name.empty() && has_any_pending(directory) &&
         passes_filter(directory, folded_hash(name));
}

bool has_pending(DirectoryEntry& directory, std::string_view name) {
  NameSlot* slot = look_up(directory, name);
  return slot != nullptr && slot->latest != nullptr;
}

std::vector<FileEntry*> pending_uploads(DirectoryEntry& directory,
                                        std::string_view name) {
  std::vector<FileEntry*> found;
  NameSlot* slot = look_up(directory, name);
  if (slot == nullptr) return found;
  for (FileEntry* upload = slot->latest; upload != nullptr; upload = upload->earlier)
    found.push_back(upload);
  return found;
}

void put_back(DirectoryEntry& directory) {
  for (FileEntry* upload : directory.uploads) {
    upload->taken = false;
    upload->found_annotated = false;
  }
  directory.not_taken = directory.uploads.size();
  directory.indexed = false;
}

void take_annotated(DirectoryEntry& directory, FileEntry& upload) {
  NameSlot& slot = *look_up(directory, upload.file_name());
  FileEntry** link = &slot.latest;
  while (*link != &upload) link = &(*link)->earlier;
  *link = upload.earlier;
  upload.taken = true;
  upload.found_annotated = true;
  --directory.not_taken;
  if (upload.order > slot.annotated) slot.annotated = upload.order;
}
