// Where the BBS's names are on this host.
//
// Every name handed to the host layer is in the BBS's own form: an optional
// drive letter and colon, backslashes between components, and a letter case
// that need not match the disk ("C:\MAX\UP\Files.Bbs"). A HostNames maps it
// to a host path, through the drive map where its drive has one, and finds
// each component without regard to ASCII case where the host tells case
// apart; messages go on using the program's form.
//
// The BBS's names are bytes of its code page (a DOS or OS/2 BBS writes
// them in its OEM code page). Where the host's names are characters, those
// bytes become them by that code page, and a name not found so is looked
// for as the ANSI code page would have made it; where the host's names are
// bytes, they are looked for as they stand, then as the BBS's emulator
// would have translated them.
//
// On such a host it reads each directory's listing once per run, and every
// create, remove, link and rename of twk goes through it, so that those
// listings stay what the disk holds. A host whose names ignore case keeps
// none.
//
// A listing that the host cannot read for want of memory or descriptors ends
// the run as exhausted, from inside the lookup that needed it.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/result.h"

namespace platform {

// By upper-case drive letter: the host path that a name on that drive
// ("C:\MAX\UL.LOG") stands for. A drive without one means what it means on
// this host.
using DriveMap = std::map<char, std::string>;

// The BBS's code page, as a Windows code page number (437, 850, 866); 0
// for the host's default: the system's OEM code page on Windows, 437 on
// POSIX.
using CodePage = unsigned;

// Whether the host can read names in code_page.
bool is_code_page(CodePage code_page);

// A name of this host's (an argument, a path the host gave) in the form the
// BBS's names take: written in code_page where that spells every character
// of it, as it stands where not.
std::string bbs_form(const std::string& host_name, CodePage code_page);

// Whether a rename may put its file in place of one that has the new name.
enum class Replacing { no, yes };

// The open handle of a directory that a HostNames keeps; it closes itself
// when it goes.
class DirectoryHandle {
 public:
  explicit DirectoryHandle(int handle) : handle_(handle) {}
  DirectoryHandle(DirectoryHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  DirectoryHandle& operator=(DirectoryHandle&&) = delete;
  DirectoryHandle(const DirectoryHandle&) = delete;
  ~DirectoryHandle();
  int get() const { return handle_; }

 private:
  int handle_;
};

// The names of one run, and the listings read to find them.
class HostNames {
 public:
  explicit HostNames(DriveMap drives = {}, CodePage code_page = 0);

  // name in host form, its drive mapped: nothing is looked up.
  std::string host_form(const std::string& name) const;

  // text of the host's (a reason line with its host paths) as the console
  // shows the BBS's names: bbs_form in the BBS's code page.
  std::string shown(const std::string& text) const;

  // The drive letter of name where no map gives that drive a place and the
  // host form drops it (on POSIX); '\0' for none.
  char dropped_drive(const std::string& name) const;

  // The host path that a component-by-component lookup of name leads to; a
  // component that matches nothing keeps its spelling.
  std::string find(const std::string& name);

  // The same, with the last component spelled as named: what an open tries
  // first, before it looks for another spelling.
  std::string find_as_named(const std::string& name);

  // The host path that the lookup of the directory name leads to.
  std::string find_directory(const std::string& name);

  // The entry of the host directory that base names: its own spelling where
  // that is there, else the first match in byte order; "" where none is.
  std::string find_entry(const std::string& directory, const std::string& base);

  // The same, as the directory's listing has it: read once and kept up
  // with twk's own changes, not with other programs'. For twk's own names
  // (a temporary, a backup), where another program's file of that name
  // shows as a create or a link that fails.
  std::string find_listed(const std::string& directory, const std::string& base);

  // Keeps the handles of up to most directories whose listings are read
  // from now on open to the run's end, where the host lists directories:
  // the flush of such a directory, and what is asked of it, then take no
  // open and close of their own. 0, as at first, keeps none.
  void keep_directories(std::size_t most) { may_keep_ = most; }

  // The handle kept of the host directory, as its listing was read; -1
  // where none is kept.
  int kept_directory(const std::string& directory) const;

  // Creates the file host_path, new, for writing at its end (wherever that
  // is when the write comes: others may append too) and for reading, never
  // through a link: its descriptor.
  Result<int> create(const std::string& host_path);

  // Removes host_path; one that is not there counts as removed.
  Result<> remove(const std::string& host_path);

  // Gives the file at from the second name to.
  Result<> link(const std::string& from, const std::string& to);

  // Renames from to to; unless replacing, fails where to exists.
  Result<> rename(const std::string& from, const std::string& to, Replacing replacing);

 private:
  // One directory's entries, by their folded name: the names that fold to
  // it, in byte order.
  using Listing = std::unordered_map<std::string, std::vector<std::string>>;

  const Listing& listing_of(const std::string& directory);
  void note_created(const std::string& host_path);
  void note_removed(const std::string& host_path);
  std::string matching_entry(const std::string& directory, const std::string& part);
  std::string looked_up(const std::string& directory, const std::string& part);
  std::string looked_up_directory(const std::string& parent, const std::string& part);
  std::string resolve_directory(const std::string& path);
  std::string host_form_in(const std::string& name, CodePage code_page) const;
  std::string translated(const std::string& part) const;

  DriveMap drives_;
  CodePage code_page_;
  std::unordered_map<std::string, Listing> listings_;      // by host directory
  std::unordered_map<std::string, DirectoryHandle> kept_;  // by host directory, as listed
  std::size_t may_keep_ = 0;                               // most handles in kept_
  // By a directory's host path as spelled: where its lookup leads. twk
  // renames no directory, so what was found stays found.
  std::unordered_map<std::string, std::string> directories_;
};

}  // namespace platform
