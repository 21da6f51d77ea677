#include <fcntl.h>
#include <io.h>

#include "platform/console_host.h"

namespace {

// Both streams are switched to binary, so that the line break is made
// here, once, and every other byte goes out as it is; standard error, which
// the C runtime buffers where it is not a console, is made unbuffered, so
// that with both streams in one file (">> TWK.LOG 2>&1") a reason line
// stands where it is told.
bool prepare_streams() {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return _setmode(_fileno(stdout), _O_BINARY) != -1 && _setmode(_fileno(stderr), _O_BINARY) != -1;
}

}  // namespace

// The console's line break is CR LF.
void write_console(std::FILE* stream, std::string_view text) {
  static const bool binary = prepare_streams();
  (void)binary;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
    std::fwrite(text.data() + start, 1, at - start, stream);
    std::fwrite("\r\n", 1, 2, stream);
  }
  std::fwrite(text.data() + start, 1, text.size() - start, stream);
}
