// For the Windows tests: holds a file open the way another program would,
// until its standard input closes; or appends lines to a file the way the
// BBS does, opening and closing it for each.
// usage: hold_file read|write|deny-read[+delete] PATH
//        hold_file append PATH COUNT PREFIX
// A holder shares reads and writes (deny-read: writes only), and deletes
// with +delete. append writes COUNT lines "PREFIX<n> ..." with CR LF,
// sharing reads and writes as the BBS does, and ends with the number of
// lines whose open or write was refused (the BBS drops those).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int append(const char* path, int count, const char* prefix) {
  int refused = 0;
  for (int n = 0; n < count; ++n) {
    std::string line = std::string(prefix) + std::to_string(n) + " 1, d t\r\n";
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) ||
        put != line.size())
      ++refused;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    Sleep(1 + n % 4);
  }
  return refused;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "append") == 0)
    return append(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc != 3) return 255;
  std::string mode = argv[1];
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (mode.size() > 7 && mode.compare(mode.size() - 7, 7, "+delete") == 0) {
    share |= FILE_SHARE_DELETE;
    mode.resize(mode.size() - 7);
  }
  DWORD access = GENERIC_READ;
  if (mode == "write") access = FILE_APPEND_DATA;
  if (mode == "deny-read") share &= ~FILE_SHARE_READ;
  HANDLE file = CreateFileA(argv[2], access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "%s: cannot open (%lu)\n", argv[2], GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}
