// The name index of one directory's pending uploads: which of them the
// first word of a FILES.BBS line names, without regard to ASCII case.
//
// Every line of every list is looked up, and an area may hold hundreds of
// thousands of uploads: the names are found through one flat table keyed by
// a hash of the folded name, with no string made for a lookup, behind a
// filter of a few bits for each name that turns most lines away without the
// table. A lookup that finds a name touches its slot and its upload, and
// nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pending/file_entry.h"
#include "platform/memory.h"

// A name as the index looks it up, with the hash it is filed under: made
// once for a line, however many times and directories it is asked about.
struct NameKey {
  std::string_view name;
  std::uint64_t hash = 0;
};

// The key of name.
NameKey key_of(std::string_view name);

// Built in one go from a directory's uploads, the index answers for them
// as they stood then, kept current by its own takes. Before its first
// build it has nothing pending.
class NameIndex {
 public:
  // Indexes uploads, one directory's in the order of the log, in place of
  // what it held: those not yet taken, linked from each name's latest
  // through their earlier, and of each name the latest found annotated.
  void build(const platform::LargeArray<FileEntry*>& uploads);

  // false when no upload of name is pending for certain; true when one may
  // be. Cheaper than has_pending, for the lines that most lists are made of.
  bool may_be_pending(const NameKey& name) const;
  bool may_be_pending(std::string_view name) const { return may_be_pending(key_of(name)); }

  // Where the uploads of name are filed, when one of them is pending; nowhere
  // otherwise. It stays their place until the index is built again, so that
  // the take for a line that names them need not look the name up again.
  std::size_t pending_place(const NameKey& name) const;
  static constexpr std::size_t nowhere = SIZE_MAX;

  // Whether an upload of the name filed at place, as pending_place gave it,
  // is still pending: the takes since may have taken the last.
  bool pending_at(std::size_t place) const;

  // Whether an upload of name is pending.
  bool has_pending(const NameKey& name) const { return pending_place(name) != nowhere; }
  bool has_pending(std::string_view name) const { return has_pending(key_of(name)); }

  // The pending uploads of name, the latest first.
  std::vector<FileEntry*> pending_uploads(std::string_view name) const {
    return pending_uploads_at(pending_place(key_of(name)));
  }

  // The same, for the name filed at place, as pending_place gave it.
  std::vector<FileEntry*> pending_uploads_at(std::size_t place) const;

  // Prefetches, all at once, what looking up each of the count names will
  // touch. The lines of a list name their uploads in no order that the
  // table could follow: looked up one at a time, each lookup would wait on
  // memory in turn.
  void prefetch(const NameKey* names, std::size_t count) const;

  // Whether the index is so large that its tables lie beyond the
  // processor's caches, where prefetch pays.
  bool worth_prefetching() const;

  // Whether any upload is still pending.
  bool any_pending() const { return pending_ != 0; }
  // How many uploads it was built from.
  std::size_t indexed() const { return indexed_; }
  // How many of them were taken as found annotated.
  std::size_t found_annotated() const { return found_annotated_; }

  // Takes out the latest pending upload of name, unless a later upload of
  // the name was found annotated already; null when it takes none. Either
  // way every upload of name not yet taken is noted as named by a line.
  const FileEntry* take(const NameKey& name) { return take_at(pending_place(name)); }
  const FileEntry* take(std::string_view name) { return take(key_of(name)); }

  // take, for the name filed at place, as pending_place gave it; nowhere
  // takes none.
  const FileEntry* take_at(std::size_t place);

  // Prefetches the earlier uploads that take_at(place) will note, for a
  // take a few lines later: a name's uploads lie anywhere in memory.
  void prefetch_take(std::size_t place) const;

  // Takes out upload, one that pending_uploads gave, as found annotated.
  void take_annotated(FileEntry& upload);

 private:
  // The uploads of one name, in a quarter of a cache line, so that the
  // table of an area with hundreds of thousands takes little fresh memory;
  // empty when of_name is null. Once none of the name is pending, of_name
  // stays one of them, which the name is compared with.
  struct Slot {
    FileEntry* of_name = nullptr;    // the latest not yet taken, if any is
    std::uint32_t tag : 31;          // the high bits of the folded name's hash
    std::uint32_t none_pending : 1;  // every upload of the name is taken
    std::uint32_t annotated = 0;     // order of the latest found annotated
  };

  // The latest upload of slot's name not yet taken; null when none is.
  static FileEntry* latest(const Slot& slot);

  // Makes upload, or none where it is null, the latest of slot's name not
  // yet taken.
  static void set_latest(Slot& slot, FileEntry* upload);

  // Where the slot of name, of hash, is in the table, or the empty slot
  // where it would go; the table's size when the table is full.
  std::size_t place_of(std::uint64_t hash, std::string_view name) const;

  // Whether the filter lets a name of hash through.
  bool passes_filter(std::uint64_t hash) const;

  // Where the slot of name is, when anything of name is indexed and some
  // upload is pending; the table's size otherwise.
  std::size_t look_up(const NameKey& name) const;

  // Open addressing, a power of two slots, at least one and a half times
  // as many as uploads.
  platform::ZeroedArray<Slot> slots_;
  // A bit for the hash of every pending name, a power of two words.
  platform::ZeroedArray<std::uint64_t> filter_;
  std::size_t indexed_ = 0;          // uploads it was built from
  std::size_t pending_ = 0;          // of those, not yet taken
  std::size_t found_annotated_ = 0;  // of those, taken as found annotated
};
