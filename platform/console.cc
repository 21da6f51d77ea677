#include "platform/console.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/console_host.h"

namespace {

// What the console keeps while it is held: each piece with its stream.
struct Held {
  bool holding = false;
  std::vector<std::pair<std::FILE*, std::string>> pieces;
};

Held& held() {
  static Held console;
  return console;
}

void put(std::FILE* stream, std::string_view text) {
  if (held().holding) {
    held().pieces.emplace_back(stream, std::string(text));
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

void hold_console() { held().holding = true; }

void drop_console() {
  held().pieces.clear();
  held().holding = false;
}

void flush_console() {
  std::vector<std::pair<std::FILE*, std::string>> pieces = std::move(held().pieces);
  held().holding = false;
  for (const auto& [stream, text] : pieces) put(stream, text);
  std::fflush(stdout);
}
