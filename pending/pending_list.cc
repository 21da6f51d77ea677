#include "pending/pending_list.h"

#include "uploadlog/text_scan.h"

namespace {

const std::size_t filter_bits = 1 << 16;

// The filter bit of name, folded as it is hashed.
std::size_t filter_bit(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') byte = byte - 'A' + 'a';
    hash = (hash ^ byte) * 1099511628211ull;
  }
  return (hash ^ (hash >> 32)) & (filter_bits - 1);
}

bool may_hold(const DirectoryEntry& directory, const std::string& name) {
  std::size_t bit = filter_bit(name);
  return !directory.name_filter.empty() &&
         (directory.name_filter[bit / 64] >> (bit % 64) & 1);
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
  std::vector<std::uint64_t>& filter = list.cursor->name_filter;
  if (filter.empty()) filter.resize(filter_bits / 64);
  std::size_t bit = filter_bit(record.file_name);
  filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  list.cursor->files[fold_case(record.file_name)].push_back(
      FileEntry{record.file_name, record.date, record.caller});
}

bool current_path(const PendingList& list, std::string& path) {
  if (list.cursor == nullptr) return false;
  path = list.cursor->path;
  return true;
}

void advance_cursor(PendingList& list) { list.cursor = list.cursor->next; }

std::optional<FileEntry> take_file(PendingList& list, const std::string& name) {
  auto& files = list.cursor->files;
  if (files.empty() || !may_hold(*list.cursor, name)) return std::nullopt;
  auto found = files.find(fold_case(name));
  if (found == files.end()) return std::nullopt;
  FileEntry entry = std::move(found->second.back());
  found->second.pop_back();
  if (found->second.empty()) files.erase(found);
  return entry;
}
