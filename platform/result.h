// What a call to the host came to: the value it gives, or the host's own
// code for why it failed, so that a caller can tell a full disk from a
// missing file and say so.
#pragma once

#include <utility>

namespace platform {

// The host's code for a failure: errno, or on Windows errno or
// GetLastError's code with bit 29 set (system_code_mark in
// runtime-win32.h), a bit that no system code has, so that the two stay
// apart where their numbers are the same. Never 0.
struct HostError {
  int code;
};

// value where error is 0; otherwise error is the host's code and value is
// empty.
template <typename T = void>
struct [[nodiscard]] Result {
  Result(T given) : value(std::move(given)) {}
  Result(HostError failed) : error(failed.code) {}

  explicit operator bool() const { return error == 0; }

  T value{};
  int error = 0;
};

// A call that gives no value: only whether it worked.
template <>
struct [[nodiscard]] Result<void> {
  Result() = default;
  Result(HostError failed) : error(failed.code) {}

  explicit operator bool() const { return error == 0; }

  int error = 0;
};

}  // namespace platform
