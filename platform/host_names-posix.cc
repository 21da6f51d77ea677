// Names on a POSIX host.
//
// The drive letter and colon are dropped and "\" becomes "/", as the BBS's
// own Unix build does. A component that is not there in the exact spelling
// is looked up without regard to ASCII case: the first directory entry in
// byte order that matches wins; with none, the spelling stays, so a new file
// is created as named.
//
// The BBS's bytes go to the file system as they stand, as DOSBox hands a
// DOS program's names to it. dosemu translates them from the DOS code page
// into the Unix side's UTF-8: a component with a byte past ASCII that is
// not there as it stands is looked for as that translation, from the BBS's
// code page (437 unless -P says another) by the C library's iconv.
#include "platform/host_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/ascii.h"
#include "platform/host_error-posix.h"
#include "platform/host_path-posix.h"

namespace platform {
namespace {

bool exists(const std::string& host_path) {
  struct stat st;
  return lstat(host_path.c_str(), &st) == 0;
}

bool has_drive(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // No atomic form here: check, then rename.
  if (exists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A name in host form, cut where its last component is looked up.
struct HostName {
  std::string directory;  // in host form, not yet looked up
  std::string part;       // the last component, as named; empty for none
  std::string trailing;   // the "/" after it, if any
};

// The key of a directory's listing, with no copy made: "" is the working
// directory.
const std::string& listing_key(const std::string& directory) {
  static const std::string working = ".";
  return directory.empty() ? working : directory;
}

HostName cut(const std::string& path) {
  HostName name;
  std::size_t last = path.find_last_not_of('/');
  if (last == std::string::npos) {  // "", "/" alone, and "//"
    name.trailing = path;
    return name;
  }
  name.trailing = path.substr(last + 1);
  std::size_t slash = path.rfind('/', last);
  std::size_t part_start = slash == std::string::npos ? 0 : slash + 1;
  name.directory = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  name.part = path.substr(part_start, last + 1 - part_start);
  return name;
}

// iconv's name of a Windows code page number.
std::string iconv_name(CodePage code_page) {
  return "CP" + std::to_string(code_page == 0 ? 437 : code_page);
}

}  // namespace

bool is_code_page(CodePage code_page) {
  if (code_page == 0) return false;
  iconv_t converter = iconv_open("UTF-8", iconv_name(code_page).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

// A host name is bytes, as the BBS's are.
std::string bbs_form(const std::string& host_name, CodePage) { return host_name; }

HostNames::HostNames(DriveMap drives, CodePage code_page)
    : drives_(std::move(drives)), code_page_(code_page) {}

std::string HostNames::shown(const std::string& text) const { return text; }

// part, the BBS's bytes, as dosemu's translation into UTF-8 spells it; ""
// where it holds nothing past ASCII, or nothing that the code page has.
std::string HostNames::translated(const std::string& part) const {
  bool ascii = std::all_of(part.begin(), part.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return "";
  iconv_t converter = iconv_open("UTF-8", iconv_name(code_page_).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = part;
  std::string out(part.size() * 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t from_left = in.size(), to_left = out.size();
  bool whole = iconv(converter, &from, &from_left, &to, &to_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!whole) return "";
  out.resize(out.size() - to_left);
  return out;
}

// A mapped drive becomes its host path, any other drive letter and colon
// are dropped, and every "\" becomes "/".
std::string HostNames::host_form(const std::string& name) const {
  std::string path = name;
  std::string mapped;
  if (has_drive(path)) {
    auto found = drives_.find(upper_case(path.substr(0, 1))[0]);
    if (found != drives_.end()) mapped = found->second;
    path.erase(0, 2);
  }
  for (char& c : path)
    if (c == '\\') c = '/';
  if (mapped.empty()) return path;
  if (mapped.back() == '/') mapped.pop_back();
  return mapped + (path.empty() || path[0] == '/' ? "" : "/") + path;
}

char HostNames::dropped_drive(const std::string& name) const {
  if (!has_drive(name)) return '\0';
  char letter = upper_case(name.substr(0, 1))[0];
  return drives_.count(letter) != 0 ? '\0' : letter;
}

const HostNames::Listing& HostNames::listing_of(const std::string& directory) {
  auto found = listings_.find(directory);
  if (found != listings_.end()) return found->second;
  Listing& listing = listings_[directory];
  int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) stop_if_exhausted();
  if (dir < 0) return listing;  // unreadable: nothing to match
  alignas(struct dirent64) char entries[32 * 1024];
  for (ssize_t got; (got = getdents64(dir, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      std::string base = entry->d_name;
      if (base != "." && base != "..") listing[fold_case(base)].push_back(base);
      at += entry->d_reclen;
    }
  }
  if (kept_.size() < may_keep_)
    kept_.emplace(directory, DirectoryHandle(dir));
  else
    close(dir);  // only read: what its close says changes nothing
  for (auto& [folded, names] : listing) std::sort(names.begin(), names.end());
  return listing;
}

int HostNames::kept_directory(const std::string& directory) const {
  auto found = kept_.find(directory);
  return found == kept_.end() ? -1 : found->second.get();
}

// Only read: what its close says changes nothing.
DirectoryHandle::~DirectoryHandle() {
  if (handle_ >= 0) close(handle_);
}

// What twk itself created, linked or renamed into a directory whose
// listing was read.
void HostNames::note_created(const std::string& host_path) {
  auto found = listings_.find(directory_of(host_path));
  if (found == listings_.end()) return;
  std::string base = base_of(host_path);
  std::vector<std::string>& names = found->second[fold_case(base)];
  auto at = std::lower_bound(names.begin(), names.end(), base);
  if (at == names.end() || *at != base) names.insert(at, base);
}

// What twk itself removed or renamed away.
void HostNames::note_removed(const std::string& host_path) {
  auto found = listings_.find(directory_of(host_path));
  if (found == listings_.end()) return;
  std::string base = base_of(host_path);
  auto folded = found->second.find(fold_case(base));
  if (folded == found->second.end()) return;
  std::vector<std::string>& names = folded->second;
  auto at = std::lower_bound(names.begin(), names.end(), base);
  if (at != names.end() && *at == base) names.erase(at);
  if (names.empty()) found->second.erase(folded);
}

Result<int> HostNames::create(const std::string& host_path) {
  int handle = open(host_path.c_str(),
                    O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (handle < 0) return failure();
  note_created(host_path);
  return handle;
}

Result<> HostNames::remove(const std::string& host_path) {
  if (unlink(host_path.c_str()) != 0 && errno != ENOENT) return failure();
  note_removed(host_path);  // gone either way
  return {};
}

Result<> HostNames::link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return failure();
  note_created(to);
  return {};
}

Result<> HostNames::rename(const std::string& from, const std::string& to, Replacing replacing) {
  bool renamed = replacing == Replacing::yes ? ::rename(from.c_str(), to.c_str()) == 0
                                             : rename_without_replacing(from, to);
  if (!renamed) return failure();
  note_removed(from);
  note_created(to);
  return {};
}

// The caller has tried part's own spelling. Upper-case letters sort before
// lower-case ones, so an all-upper-case spelling that exists is the first
// match in byte order, and the listing need not be read at all.
std::string HostNames::matching_entry(const std::string& directory, const std::string& part) {
  std::string upper = upper_case(part);
  if (upper != part && exists(joined(directory, upper))) return upper;
  const Listing& listing = listing_of(listing_key(directory));
  auto found = listing.find(fold_case(part));
  return found == listing.end() ? "" : found->second.front();
}

std::string HostNames::find_listed(const std::string& directory, const std::string& base) {
  const Listing& listing = listing_of(listing_key(directory));
  auto found = listing.find(fold_case(base));
  if (found == listing.end()) return "";
  const std::vector<std::string>& spellings = found->second;
  bool own = std::find(spellings.begin(), spellings.end(), base) != spellings.end();
  return joined(directory, own ? base : spellings.front());
}

// base as it stands first; where that finds nothing, as the emulator's
// translation.
std::string HostNames::find_entry(const std::string& directory, const std::string& base) {
  std::string spelling = base;
  for (int tries = 0; tries < 2 && !spelling.empty(); ++tries, spelling = translated(base)) {
    std::string exact = joined(directory, spelling);
    if (exists(exact)) return exact;
    std::string found = matching_entry(directory, spelling);
    if (!found.empty()) return joined(directory, found);
  }
  return "";
}

// Where the lookup of part in the looked-up directory leads: "." and ".."
// are what they are, and a part that matches nothing keeps its spelling.
std::string HostNames::looked_up(const std::string& directory, const std::string& part) {
  if (part == "." || part == "..") return joined(directory, part);
  std::string found = find_entry(directory, part);
  return found.empty() ? joined(directory, part) : found;
}

// path is in host form, without a last "/".
std::string HostNames::resolve_directory(const std::string& path) {
  if (path.empty() || path == "/") return path;
  auto known = directories_.find(path);
  if (known != directories_.end()) return known->second;
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
  std::string part = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string found = part.empty() ? resolve_directory(parent)
                                   : looked_up_directory(resolve_directory(parent), part);
  directories_.emplace(path, found);
  return found;
}

// Neither the BBS nor twk makes or renames a directory, so where the
// parent's listing was read already (for the area beside this one), it
// answers without a look of the host's: a thousand areas under one
// directory are found from one listing.
std::string HostNames::looked_up_directory(const std::string& parent, const std::string& part) {
  if (part != "." && part != ".." && listings_.count(listing_key(parent)) != 0) {
    std::string listed = find_listed(parent, part);
    if (!listed.empty()) return listed;
  }
  return looked_up(parent, part);
}

std::string HostNames::find(const std::string& name) {
  HostName host = cut(host_form(name));
  if (host.part.empty()) return host.trailing;
  return looked_up(resolve_directory(host.directory), host.part) + host.trailing;
}

std::string HostNames::find_as_named(const std::string& name) {
  HostName host = cut(host_form(name));
  if (host.part.empty()) return host.trailing;
  return joined(resolve_directory(host.directory), host.part) + host.trailing;
}

std::string HostNames::find_directory(const std::string& name) {
  return resolve_directory(host_form(name));
}

}  // namespace platform
