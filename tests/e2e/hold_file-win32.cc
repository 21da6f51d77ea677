// For the Windows tests: holds a file open the way another program would,
// until its standard input closes.
// usage: hold_file write|deny-read|open PATH
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int flags = _O_RDONLY, share = _SH_DENYNO;
  if (std::strcmp(argv[1], "write") == 0) flags = _O_WRONLY | _O_APPEND;
  if (std::strcmp(argv[1], "deny-read") == 0) share = _SH_DENYRD;
  int handle;
  if (_sopen_s(&handle, argv[2], flags | _O_BINARY, share, _S_IREAD | _S_IWRITE) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  _close(handle);
  return 0;
}
