#include "pending/pending_list.h"

#include <cstring>

#include "base/ascii.h"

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

// Indexes the uploads not yet taken, with at least 32 filter bits for each
// pending name, so that few lines that name no upload get past the filter.
void build_index(DirectoryEntry& directory) {
  std::size_t words = 64;
  while (words * 64 < directory.uploads.size() * 32) words *= 2;
  directory.name_filter.assign(words, 0);
  directory.by_name.clear();
  directory.by_name.reserve(directory.uploads.size());
  for (std::size_t i = 0; i < directory.uploads.size(); ++i) {
    FileEntry& upload = directory.uploads[i];
    if (upload.taken && !upload.found_annotated) continue;
    NameUploads& name = directory.by_name[fold_case(upload.file_name)];
    if (upload.taken) {
      name.annotated = i + 1;
      continue;
    }
    upload.earlier = name.latest;
    name.latest = i + 1;
    std::size_t bit = filter_hash(upload.file_name) & (words * 64 - 1);
    directory.name_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  directory.indexed = true;
}

// What the index knows of name in directory; none when nothing of it is
// pending.
NameUploads* look_up(DirectoryEntry& directory, std::string_view name) {
  if (directory.not_taken == 0) return nullptr;
  if (!directory.indexed) build_index(directory);
  if (!filter_test(directory, filter_hash(name))) return nullptr;
  auto found = directory.by_name.find(fold_case(name));
  return found == directory.by_name.end() ? nullptr : &found->second;
}

}  // namespace

DirectoryEntry& PendingList::select_or_add_directory(platform::FileSystem& fs,
                                                     const std::string& path) {
  auto spelled = by_spelling_.find(path);
  if (spelled != by_spelling_.end()) return *spelled->second;
  std::string identity = platform::directory_identity(fs, path);
  std::string key = identity.empty() ? "not there: " + fold_case(path) : identity;
  DirectoryEntry*& entry = by_directory_[key];
  if (entry == nullptr) {
    entry = &directories_.emplace_back();
    entry->path = path;
  }
  by_spelling_.emplace(path, entry);
  return *entry;
}

void PendingList::add_file(platform::FileSystem& fs, const UploadRecord& record) {
  DirectoryEntry& directory = select_or_add_directory(fs, record.directory);
  directory.uploads.push_back(FileEntry{record.file_name, record.date, record.caller});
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
  NameUploads* uploads = look_up(directory, name);
  if (uploads == nullptr || uploads->latest == 0 || uploads->annotated > uploads->latest)
    return nullptr;
  FileEntry& upload = directory.uploads[uploads->latest - 1];
  upload.taken = true;
  --directory.not_taken;
  uploads->latest = upload.earlier;
  return &upload;
}

std::vector<FileEntry*> pending_uploads(DirectoryEntry& directory,
                                        std::string_view name) {
  std::vector<FileEntry*> found;
  NameUploads* uploads = look_up(directory, name);
  if (uploads == nullptr) return found;
  for (std::size_t at = uploads->latest; at != 0; at = directory.uploads[at - 1].earlier)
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
  NameUploads& uploads = *look_up(directory, upload.file_name);
  std::size_t index = &upload - directory.uploads.data() + 1;
  std::size_t* link = &uploads.latest;
  while (*link != index) link = &directory.uploads[*link - 1].earlier;
  *link = upload.earlier;
  upload.taken = true;
  upload.found_annotated = true;
  --directory.not_taken;
  if (index > uploads.annotated) uploads.annotated = index;
}
