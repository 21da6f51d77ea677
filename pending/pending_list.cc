#include "pending/pending_list.h"

#include <cstring>

#include "uploadlog/text_scan.h"

namespace {

std::uint64_t load8(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// A hash of name for the filter, from its length and its first and last
// eight bytes. Setting bit 5 of every byte folds "A".."Z" onto "a".."z" (and
// a few other bytes onto each other, which only makes the filter answer
// "maybe" a little more often).
std::uint64_t filter_hash(std::string_view name) {
  const std::uint64_t fold = 0x2020202020202020ull;
  std::uint64_t first = 0, last = 0;
  if (name.size() >= 8) {
    first = load8(name.data());
    last = load8(name.data() + name.size() - 8);
  } else {
    for (char c : name) first = first << 8 | static_cast<unsigned char>(c);
  }
  std::uint64_t hash = ((first | fold) * 0x9e3779b97f4a7c15ull) ^
                       ((last | fold) * 0xff51afd7ed558ccdull) ^ name.size();
  return hash ^ (hash >> 29);
}

bool filter_test(const DirectoryEntry& directory, std::uint64_t hash) {
  const std::vector<std::uint64_t>& filter = directory.name_filter;
  std::size_t bit = hash & (filter.size() * 64 - 1);
  return filter[bit / 64] >> (bit % 64) & 1;
}

void filter_set(DirectoryEntry& directory, std::uint64_t hash) {
  std::vector<std::uint64_t>& filter = directory.name_filter;
  std::size_t bit = hash & (filter.size() * 64 - 1);
  filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

// Keeps at least 32 filter bits for every pending name, so that few lines
// that name no upload get past it, however many uploads a directory has.
void grow_filter(DirectoryEntry& directory) {
  std::size_t words = directory.name_filter.size();
  if (words >= 64 && directory.files.size() * 32 <= words * 64) return;
  directory.name_filter.assign(words < 64 ? 64 : words * 2, 0);
  for (const auto& named : directory.files) filter_set(directory, filter_hash(named.first));
}

}  // namespace

void rewind_cursor(PendingList& list) { list.cursor = list.head; }

void select_or_add_directory(PendingList& list, const std::string& path) {
  std::string key = fold_case(path);
  auto found = list.by_path.find(key);
  if (found != list.by_path.end()) {
    list.cursor = found->second;
    return;
  }
  list.entries.emplace_back();
  DirectoryEntry* entry = &list.entries.back();
  entry->path = path;
  entry->next = list.head;
  list.head = entry;
  list.by_path.emplace(std::move(key), entry);
  list.cursor = entry;
}

void add_file(PendingList& list, const UploadRecord& record) {
  DirectoryEntry& directory = *list.cursor;
  directory.files[fold_case(record.file_name)].push_back(
      FileEntry{record.file_name, record.date, record.caller});
  grow_filter(directory);
  filter_set(directory, filter_hash(record.file_name));
}

bool current_path(const PendingList& list, std::string& path) {
  if (list.cursor == nullptr) return false;
  path = list.cursor->path;
  return true;
}

void advance_cursor(PendingList& list) { list.cursor = list.cursor->next; }

std::optional<FileEntry> take_file(PendingList& list, std::string_view name) {
  auto& files = list.cursor->files;
  if (files.empty() || !filter_test(*list.cursor, filter_hash(name)))
    return std::nullopt;
  auto found = files.find(fold_case(std::string(name)));
  if (found == files.end()) return std::nullopt;
  FileEntry entry = std::move(found->second.back());
  found->second.pop_back();
  if (found->second.empty()) files.erase(found);
  return entry;
}
