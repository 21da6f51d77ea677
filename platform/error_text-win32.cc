#include "platform/error_text.h"

#include <cerrno>
#include <cstring>

#include "platform/runtime-win32.h"

namespace platform {
namespace {

// The system's own sentence for code, in the language it speaks to this
// user, without its closing period and line break; "" where it has none.
std::wstring system_sentence(DWORD code) {
  wchar_t* words = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  std::wstring sentence(words != nullptr ? words : L"", length);
  LocalFree(words);
  while (!sentence.empty() && (sentence.back() == L'\r' || sentence.back() == L'\n' ||
                               sentence.back() == L' ' || sentence.back() == L'.'))
    sentence.pop_back();
  return sentence;
}

// The system's words for code, in UTF-8 as the host paths in the same
// reason line are: the line is shown whole (HostNames::shown).
std::string system_words(DWORD code) {
  std::wstring sentence = system_sentence(code);
  if (sentence.empty()) return "Windows error " + std::to_string(code);
  return narrow(sentence);
}

}  // namespace

// A share mode or a range lock of another program refused the system's
// call. The C runtime's opens report both as EACCES, as they do a right
// that is missing: those cannot be told apart.
bool is_held_elsewhere(int code) {
  DWORD system = system_code(code);
  return system == ERROR_SHARING_VIOLATION || system == ERROR_LOCK_VIOLATION;
}

// A system's code is worded by the system, an errno by the C runtime.
std::string error_text(int code) {
  if (is_held_elsewhere(code)) return "held by another program";
  if (DWORD system = system_code(code); system != 0) return system_words(system);
  if (code == EACCES) return "Permission denied, or held by another program";
  return std::strerror(code);
}

}  // namespace platform
