// Host paths on a POSIX host: "/" between components, "." for the working
// directory.
#pragma once

#include <string>

namespace platform {

// The directory part of host_path: "." where it has none, "/" for the root.
inline std::string directory_of(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

// The last component of host_path.
inline std::string base_of(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// base inside directory; "" and "." add nothing in front of it. Made in
// one piece: every list's names are joined many times a run.
inline std::string joined(const std::string& directory, const std::string& base) {
  if (directory.empty() || directory == ".") return base;
  bool slash = directory.back() != '/';
  std::string path;
  path.reserve(directory.size() + slash + base.size());
  path.append(directory).append(slash ? "/" : "").append(base);
  return path;
}

}  // namespace platform
