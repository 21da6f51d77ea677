#include "pending/name_index.h"

#include "base/ascii.h"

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

// Bit 5 set in every byte folds "A".."Z" onto "a".."z" in one step. It
// folds a few other pairs of bytes too ("@" and "`", say): names that differ
// only there share a hash, and the comparison of the names tells them apart.
std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ (word | 0x2020202020202020ull)) * 0x9e3779b97f4a7c15ull;
  return hash ^ (hash >> 32);
}

// A hash of name that is the same whatever the case of its letters, for
// the filter and the table alike: no folded copy of the name is made, and a
// name is taken eight bytes at a time.
std::uint64_t folded_hash(std::string_view name) {
  if (name.empty()) return 0;
  std::uint64_t hash = name.size();
  std::size_t whole = (name.size() - 1) / 8 * 8;  // the bytes before the last word
  for (std::size_t at = 0; at < whole; at += 8) hash = mix(hash, load_word(name.data() + at, 8));
  hash = mix(hash, last_word(name));
  // Every bit of the name reaches the low bits, which place it in the table.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  return hash ^ (hash >> 33);
}

// What a slot keeps of a hash: the table's place for it comes from the low
// half.
std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 33); }

}  // namespace

NameKey key_of(std::string_view name) { return {name, folded_hash(name)}; }

FileEntry* NameIndex::latest(const Slot& slot) {
  return slot.none_pending ? nullptr : slot.of_name;
}

void NameIndex::set_latest(Slot& slot, FileEntry* upload) {
  slot.none_pending = upload == nullptr;
  if (upload != nullptr) slot.of_name = upload;
}

std::size_t NameIndex::place_of(std::uint64_t hash, std::string_view name) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask, tries = 0; tries <= mask; at = (at + 1) & mask, ++tries) {
    const Slot& slot = slots_[at];
    if (slot.of_name == nullptr) return at;
    if (slot.tag == tag_of(hash) && equal_ignoring_case(slot.of_name->file_name(), name)) return at;
  }
  return slots_.size();
}

bool NameIndex::passes_filter(std::uint64_t hash) const {
  std::size_t bit = (hash >> 32) & (filter_.size() * 64 - 1);
  return (filter_[bit / 64] >> (bit % 64) & 1) != 0;
}

// At least 8 filter bits for each pending name, so that few lines that name
// no upload get past the filter, and the filter stays small enough to stay
// near the processor. A run may index ten thousand areas with an upload or
// two each: their tables start at a word and two slots.
void NameIndex::build(const platform::LargeArray<FileEntry*>& uploads) {
  std::size_t count = uploads.size();
  std::size_t words = 1;
  while (words * 64 < count * 8) words *= 2;
  filter_.reset(words);
  std::size_t slots = 2;
  while (slots * 2 < count * 3) slots *= 2;
  slots_.reset(slots);
  indexed_ = count;
  pending_ = 0;
  found_annotated_ = 0;
  // The uploads fill slots in no order: each upload's hash is made a few
  // uploads before its slot is filled, in one pass over the uploads, so that
  // the slot can be prefetched, and the upload that it holds, which a later
  // upload of the name is compared with, a few after that.
  const std::size_t ahead = 16, entry_ahead = ahead / 2, kept = 32;  // kept > ahead
  std::uint64_t hashes[kept];
  for (std::size_t i = 0; i < ahead && i < count; ++i)
    hashes[i] = folded_hash(uploads[i]->file_name());
  for (std::size_t i = 0; i < count; ++i) {
    if (i + ahead < count) {
      std::uint64_t later = folded_hash(uploads[i + ahead]->file_name());
      hashes[(i + ahead) % kept] = later;
      __builtin_prefetch(&slots_[later & (slots - 1)]);
    }
    if (i + entry_ahead < count)
      if (const FileEntry* held = slots_[hashes[(i + entry_ahead) % kept] & (slots - 1)].of_name)
        __builtin_prefetch(held);
    const std::uint64_t hash = hashes[i % kept];
    FileEntry* upload = uploads[i];
    if (upload->taken && !upload->found_annotated) continue;
    Slot& slot = slots_[place_of(hash, upload->file_name())];
    if (slot.of_name == nullptr) {
      slot.tag = tag_of(hash);
      slot.of_name = upload;
      slot.none_pending = true;
    }
    if (upload->taken) {
      slot.annotated = upload->order;
      ++found_annotated_;
      continue;
    }
    upload->earlier = latest(slot);
    set_latest(slot, upload);
    ++pending_;
    std::size_t bit = (hash >> 32) & (words * 64 - 1);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

// An empty name (a list line that begins with a space, or an upload whose
// path ends in a separator) names nothing.
std::size_t NameIndex::look_up(const NameKey& name) const {
  if (name.name.empty() || pending_ == 0 || !passes_filter(name.hash)) return slots_.size();
  std::size_t at = place_of(name.hash, name.name);
  return at == slots_.size() || slots_[at].of_name == nullptr ? slots_.size() : at;
}

bool NameIndex::may_be_pending(const NameKey& name) const {
  return !name.name.empty() && pending_ != 0 && passes_filter(name.hash);
}

std::size_t NameIndex::pending_place(const NameKey& name) const {
  std::size_t at = look_up(name);
  return at != slots_.size() && latest(slots_[at]) != nullptr ? at : nowhere;
}

bool NameIndex::pending_at(std::size_t place) const {
  return place != nowhere && latest(slots_[place]) != nullptr;
}

std::vector<FileEntry*> NameIndex::pending_uploads_at(std::size_t place) const {
  std::vector<FileEntry*> found;
  if (place == nowhere) return found;
  for (FileEntry* upload = latest(slots_[place]); upload != nullptr; upload = upload->earlier)
    found.push_back(upload);
  return found;
}

// In three rounds, each done for every name before the next begins: the
// filter is read, the slots of the names that pass it are prefetched, and
// then, for the first slot whose tag is the name's, the upload that it
// holds: its first two cache lines, where its name lies, without reading
// it.
void NameIndex::prefetch(const NameKey* names, std::size_t count) const {
  if (pending_ == 0) return;
  const std::size_t most = 64, probes = 4;  // a name's slot is rarely further off
  const std::size_t line = 64;
  std::uint64_t passed[most];
  std::size_t passing = 0;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < count && i < most; ++i) {
    passed[passing] = names[i].hash;
    passing += passes_filter(names[i].hash);
  }
  for (std::size_t i = 0; i < passing; ++i) __builtin_prefetch(&slots_[passed[i] & mask]);
  for (std::size_t i = 0; i < passing; ++i) {
    std::size_t at = passed[i] & mask;
    for (std::size_t tries = 0; tries < probes; ++tries, at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.of_name == nullptr) break;
      if (slot.tag != tag_of(passed[i])) continue;
      const char* upload = reinterpret_cast<const char*>(slot.of_name);
      __builtin_prefetch(upload);
      __builtin_prefetch(upload + line);
      break;
    }
  }
}

bool NameIndex::worth_prefetching() const { return indexed_ >= 16 * 1024; }

namespace {

// Notes on from and every earlier upload of its name not yet taken that a
// line names their name; each is noted once.
void note_named(FileEntry* from) {
  for (; from != nullptr && !from->name_listed; from = from->earlier) from->name_listed = true;
}

}  // namespace

void NameIndex::prefetch_take(std::size_t place) const {
  if (place == nowhere) return;
  if (const FileEntry* upload = latest(slots_[place]); upload != nullptr && upload->earlier)
    __builtin_prefetch(upload->earlier);
}

const FileEntry* NameIndex::take_at(std::size_t place) {
  if (place == nowhere) return nullptr;
  Slot& slot = slots_[place];
  FileEntry* upload = latest(slot);
  note_named(upload);
  if (upload == nullptr || slot.annotated > upload->order) return nullptr;
  upload->taken = true;
  --pending_;
  set_latest(slot, upload->earlier);
  return upload;
}

void NameIndex::take_annotated(FileEntry& upload) {
  Slot& slot = slots_[look_up(key_of(upload.file_name()))];
  FileEntry* from = latest(slot);
  note_named(from);
  if (from == &upload) {
    set_latest(slot, upload.earlier);
  } else {
    while (from->earlier != &upload) from = from->earlier;
    from->earlier = upload.earlier;
  }
  upload.taken = true;
  upload.found_annotated = true;
  --pending_;
  ++found_annotated_;
  if (upload.order > slot.annotated) slot.annotated = upload.order;
}
