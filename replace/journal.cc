#include "replace/journal.h"

#include <cstdlib>

#include "replace/small_file.h"

namespace replace {
namespace {

const char heading[] = "twk: new log lines in flight\n";

}  // namespace

// A journal that does not read whole was stopped while it was written,
// before any list was put in place: nothing was in flight.
std::uint64_t journaled_end(platform::HostNames& names, const std::string& name,
                            const std::string& log_identity) {
  platform::Result<std::string> journal = read_small_file(names, name, 4096);
  if (!journal) return 0;
  std::string expected = heading + log_identity + "\n";
  const std::string& text = journal.value;
  if (text.size() <= expected.size() || text.compare(0, expected.size(), expected) != 0 ||
      text.back() != '\n')
    return 0;
  std::string read = text.substr(expected.size(), text.size() - expected.size() - 1);
  if (read.empty() || read.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::strtoull(read.c_str(), nullptr, 10);
}

platform::Result<> write_journal(platform::HostNames& names, const std::string& name,
                                 const std::string& log_identity, std::uint64_t read) {
  return write_small_file(names, name, heading + log_identity + "\n" + std::to_string(read) + "\n");
}

}  // namespace replace
