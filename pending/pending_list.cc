#include "pending/pending_list.h"

#include "uploadlog/text_scan.h"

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
  if (files.empty()) return std::nullopt;
  auto found = files.find(fold_case(name));
  if (found == files.end()) return std::nullopt;
  FileEntry entry = std::move(found->second.back());
  found->second.pop_back();
  if (found->second.empty()) files.erase(found);
  return entry;
}
