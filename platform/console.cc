#include "platform/console.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/console_host.h"

namespace {

// What the console keeps while it collects: each piece with its stream.
struct Collected {
  bool collecting = false;
  std::vector<std::pair<std::FILE*, std::string>> pieces;
};

Collected& collected() {
  static Collected console;
  return console;
}

void put(std::FILE* stream, std::string_view text) {
  if (collected().collecting) {
    collected().pieces.emplace_back(stream, std::string(text));
    return;
  }
  // Standard output is buffered and standard error is not: what was said
  // goes out first.
  if (stream == stderr) std::fflush(stdout);
  write_console(stream, text);
}

}  // namespace

void say(std::string_view text) { put(stdout, text); }

void tell(std::string_view text) { put(stderr, text); }

void tell_now(std::string_view text) {
  if (collected().collecting)
    write_console(stderr, text);
  else
    tell(text);
}

void collect_console() { collected().collecting = true; }

void drop_console() {
  collected().pieces.clear();
  collected().collecting = false;
}

void flush_console() {
  std::vector<std::pair<std::FILE*, std::string>> pieces = std::move(collected().pieces);
  collected().collecting = false;
  for (const auto& [stream, text] : pieces) put(stream, text);
  std::fflush(stdout);
}
