#include "pending/pending_list.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"

namespace {

// A hash of name with "A".."Z" folded onto "a".."z" (FNV-1a), for the
// filter and the table alike: no folded copy of the name is made.
std::uint64_t folded_hash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte + 32);
    hash = (hash ^ byte) * 0x100000001b3ull;
  }
  return hash ^ (hash >> 29);
}

std::size_t filter_bit(const DirectoryEntry& directory, std::uint64_t hash) {
  return (hash >> 32) & (directory.name_filter.size() * 64 - 1);
}

// The slot of the table that holds name, or where it would go; null when
// the table is full, which it never is with more slots than uploads.
NameSlot* slot_of(DirectoryEntry& directory, std::uint64_t hash, std::string_view name) {
  std::size_t mask = directory.names.size() - 1;
  for (std::size_t at = hash & mask, tries = 0; tries <= mask; at = (at + 1) & mask, ++tries) {
    NameSlot& slot = directory.names[at];
    if (slot.named == 0) return &slot;
    if (slot.hash == hash &&
        equal_ignoring_case(directory.uploads[slot.named - 1].file_name, name))
      return &slot;
  }
  return nullptr;
}

// Indexes the uploads not yet taken, with at least 32 filter bits for each
// pending name, so that few lines that name no upload get past the filter.
void build_index(DirectoryEntry& directory) {
  std::size_t words = 64;
  while (words * 64 < directory.uploads.size() * 32) words *= 2;
  directory.name_filter.assign(words, 0);
  std::size_t slots = 16;
  while (slots * 2 < directory.uploads.size() * 3) slots *= 2;
  directory.names.assign(slots, NameSlot{});
  for (std::size_t i = 0; i < directory.uploads.size(); ++i) {
    FileEntry& upload = directory.uploads[i];
    if (upload.taken && !upload.found_annotated) continue;
    std::uint64_t hash = folded_hash(upload.file_name);
    NameSlot& slot = *slot_of(directory, hash, upload.file_name);
    if (slot.named == 0) {
      slot.hash = hash;
      slot.named = static_cast<std::uint32_t>(i + 1);
    }
    if (upload.taken) {
      slot.annotated = static_cast<std::uint32_t>(i + 1);
      continue;
    }
    upload.earlier = slot.latest;
    slot.latest = static_cast<std::uint32_t>(i + 1);
    std::size_t bit = filter_bit(directory, hash);
    directory.name_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  directory.indexed = true;
}

// What the index knows of name in directory; none when nothing of it is
// pending. An empty name (a list line that begins with a space, or an
// upload whose path ends in a separator) names nothing.
NameSlot* look_up(DirectoryEntry& directory, std::string_view name) {
  if (directory.not_taken == 0 || name.empty()) return nullptr;
  if (!directory.indexed) build_index(directory);
  std::uint64_t hash = folded_hash(name);
  std::size_t bit = filter_bit(directory, hash);
  if ((directory.name_filter[bit / 64] >> (bit % 64) & 1) == 0) return nullptr;
  NameSlot* slot = slot_of(directory, hash, name);
  return slot == nullptr || slot->named == 0 ? nullptr : slot;
}

}  // namespace

std::string_view PendingList::keep(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > block_size_ - block_used_) {
    block_size_ = std::max<std::size_t>(64 * 1024, text.size());
    text_blocks_.emplace_back(new char[block_size_]);
    block_used_ = 0;
  }
  char* at = text_blocks_.back().get() + block_used_;
  std::memcpy(at, text.data(), text.size());
  block_used_ += text.size();
  return std::string_view(at, text.size());
}

DirectoryEntry& PendingList::select_or_add_directory(platform::FileSystem& fs,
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

void PendingList::add_file(platform::FileSystem& fs, const UploadRecord& record) {
  DirectoryEntry& directory = select_or_add_directory(fs, record.directory);
  directory.uploads.push_back(
      FileEntry{keep(record.file_name), keep(record.date), keep(record.caller)});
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

const FileEntry* take_file(DirectoryEntry& directory, std::string_view name) {
  NameSlot* slot = look_up(directory, name);
  if (slot == nullptr || slot->latest == 0 || slot->annotated > slot->latest)
    return nullptr;
  FileEntry& upload = directory.uploads[slot->latest - 1];
  upload.taken = true;
  --directory.not_taken;
  slot->latest = upload.earlier;
  return &upload;
}

bool may_be_pending(DirectoryEntry& directory, std::string_view name) {
  if (directory.not_taken == 0 || name.empty()) return false;
  if (!directory.indexed) build_index(directory);
  std::size_t bit = filter_bit(directory, folded_hash(name));
  return (directory.name_filter[bit / 64] >> (bit % 64) & 1) != 0;
}

bool has_pending(DirectoryEntry& directory, std::string_view name) {
  NameSlot* slot = look_up(directory, name);
  return slot != nullptr && slot->latest != 0;
}

std::vector<FileEntry*> pending_uploads(DirectoryEntry& directory,
                                        std::string_view name) {
  std::vector<FileEntry*> found;
  NameSlot* slot = look_up(directory, name);
  if (slot == nullptr) return found;
  for (std::uint32_t at = slot->latest; at != 0; at = directory.uploads[at - 1].earlier)
    found.push_back(&directory.uploads[at - 1]);
  return found;
}

void put_back(DirectoryEntry& directory) {
  for (FileEntry& upload : directory.uploads) {
    upload.taken = false;
    upload.found_annotated = false;
  }
  directory.not_taken = directory.uploads.size();
  directory.indexed = false;
}

void take_annotated(DirectoryEntry& directory, FileEntry& upload) {
  NameSlot& slot = *look_up(directory, upload.file_name);
  std::uint32_t index = static_cast<std::uint32_t>(&upload - directory.uploads.data() + 1);
  std::uint32_t* link = &slot.latest;
  while (*link != index) link = &directory.uploads[*link - 1].earlier;
  *link = upload.earlier;
  upload.taken = true;
  upload.found_annotated = true;
  --directory.not_taken;
  if (index > slot.annotated) slot.annotated = index;
}
