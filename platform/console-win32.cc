#include <fcntl.h>
#include <io.h>

#include "platform/console_host.h"

// The console's line break is CR LF. Both streams are switched to binary
// so that this is done here, once, and every other byte goes out as it is.
void write_console(std::FILE* stream, std::string_view text) {
  static const bool binary = _setmode(_fileno(stdout), _O_BINARY) != -1 &&
                             _setmode(_fileno(stderr), _O_BINARY) != -1;
  (void)binary;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
    std::fwrite(text.data() + start, 1, at - start, stream);
    std::fwrite("\r\n", 1, 2, stream);
  }
  std::fwrite(text.data() + start, 1, text.size() - start, stream);
}
