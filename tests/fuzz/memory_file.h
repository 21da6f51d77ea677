// For the fuzz targets: files that live in memory, reached through the
// same host layer as real ones.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

// An anonymous in-memory file holding bytes, positioned at its start.
inline int memory_file(const std::uint8_t* data, std::size_t size) {
  int handle = memfd_create("twk-fuzz", 0);
  if (handle >= 0 && size > 0 && write(handle, data, size) != static_cast<ssize_t>(size)) abort();
  lseek(handle, 0, SEEK_SET);
  return handle;
}

// Every byte of the in-memory file behind file.
inline std::string contents(platform::File& file) {
  std::string bytes;
  char buffer[65536];
  lseek(file.handle(), 0, SEEK_SET);
  for (ssize_t got; (got = read(file.handle(), buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

// The bytes as written: each "\n" becomes CR LF.
inline std::string with_crlf(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}
