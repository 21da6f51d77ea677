#include "platform/console_host.h"

// On POSIX the console's line break is the host's own "\n", so that scripts
// and logs read the output as ordinary text.
void write_console(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}
