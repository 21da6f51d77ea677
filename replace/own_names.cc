/*
 * Builds file names by editing strings. new_file_path asks for the model's name on the disk, lets
 * new_base fit the wanted name to its stem and letter case, and joins the result to the model's
 * place. temporary_log_name and tag_of work from the log's path text alone.
 */
#include "replace/own_names.h"

#include <cstdint>
#include <cstdio>

#include "base/ascii.h"
#include "platform/host_steps.h"

namespace replace {
namespace {

bool is_lower_case(const std::string& base) {
  for (char c : base)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

// A file name without its extension.
std::string stem_of(const std::string& base) {
  std::size_t dot = base.rfind('.');
  // A leading dot starts no extension: ".LOG" is all stem.
  return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

}  // namespace

std::string new_base(const std::string& name, const std::string& model_base,
                     const std::string& tag) {
  // Without a separator, npos + 1 wraps to 0 and the whole name is kept.
  std::string base = name.substr(name.find_last_of("\\/:") + 1);
  if (!equal_ignoring_case(stem_of(base), stem_of(model_base)))
    base = stem_of(model_base) + base.substr(stem_of(base).size());
  if (!tag.empty()) base = stem_of(base) + "." + tag + base.substr(stem_of(base).size());
  // Folding comes last, so it also lowers the tag: "FILES.TMP" beside "up.bbs" with tag 1A2B3C
  // ends as "up.1a2b3c.tmp".
  return is_lower_case(model_base) ? fold_case(base) : base;
}

std::string new_file_path(const std::string& name, const platform::File& model,
                          const std::string& tag) {
  return platform::path_beside(model, new_base(name, platform::name_on_disk(model), tag));
}

std::string temporary_log_name(const std::string& log_path) {
  std::size_t component = log_path.find_last_of("\\/:");
  component = component == std::string::npos ? 0 : component + 1;
  std::size_t dot = log_path.rfind('.');
  if (dot != std::string::npos && dot > component) return log_path.substr(0, dot) + ".TMP";
  return log_path + ".TMP";
}

std::string tag_of(const std::string& log_host_path) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  // Unsigned, so that bytes above 0x7F hash alike whether or not char is signed.
  for (unsigned char c : log_host_path) hash = (hash ^ c) * 16777619u;
  char tag[8];
  std::snprintf(tag, sizeof tag, "%06X", static_cast<unsigned>(hash & 0xFFFFFF));
  return tag;
}

}  // namespace replace
