/*
 * Cuts the name to its last component, borrows the model's stem where the two differ, adds the
 * tag, then settles letter case.
 */
#include "platform/new_name.h"

#include "base/ascii.h"

namespace platform {
namespace {

bool is_lower_case(const std::string& base) {
  for (char c : base)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

// A file name without its extension.
std::string stem_of(const std::string& base) {
  // A leading dot starts no extension: ".bbs" is all stem.
  std::size_t dot = base.rfind('.');
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace

std::string new_base(const std::string& name, const std::string& model_base,
                     const std::string& tag) {
  // Without a separator, npos + 1 wraps to 0 and keeps the whole name.
  std::string base = name.substr(name.find_last_of("\\/:") + 1);
  if (!equal_ignoring_case(stem_of(base), stem_of(model_base)))
    base = stem_of(model_base) + base.substr(stem_of(base).size());
  if (!tag.empty()) base = stem_of(base) + "." + tag + base.substr(stem_of(base).size());
  // Folding comes last, so the tag is folded too.
  return is_lower_case(model_base) ? fold_case(base) : base;
}

}  // namespace platform
