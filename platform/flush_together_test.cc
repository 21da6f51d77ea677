#include "platform/flush_together.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

// Files in scratch directories of their own, open for writing; removed at
// the end.
struct Areas {
  explicit Areas(int count) {
    char name[] = "/tmp/twk-flush-XXXXXX";
    root = mkdtemp(name);
    for (int n = 0; n < count; ++n) {
      std::string directory = root + "/AREA" + std::to_string(n);
      std::filesystem::create_directory(directory);
      std::string path = directory + "/FILES.TMP";
      int handle = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      EXPECT_GE(handle, 0) << path;
      EXPECT_EQ(1, write(handle, "x", 1));
      files.emplace_back(handle, path);
    }
  }
  ~Areas() { std::filesystem::remove_all(root); }

  std::vector<platform::File*> all() {
    std::vector<platform::File*> every;
    for (platform::File& file : files) every.push_back(&file);
    return every;
  }

  std::string root;
  std::vector<platform::File> files;
};

TEST(FlushTogether, SaysHowEachFileWentInTheirOrder) {
  // Enough files for several threads; three of them cannot be flushed.
  Areas areas(64);
  for (int at : {0, 31, 63}) ASSERT_TRUE(areas.files[at].close());
  std::vector<platform::Result<>> flushed = platform::flush_files_together(areas.all());
  ASSERT_EQ(64u, flushed.size());
  for (int at = 0; at < 64; ++at) {
    bool closed = at == 0 || at == 31 || at == 63;
    EXPECT_EQ(closed ? EBADF : 0, flushed[at].error) << at;
  }
}

TEST(FlushTogether, SaysHowEachDirectoryWent) {
  Areas areas(64);
  std::filesystem::remove_all(areas.root + "/AREA40");
  std::vector<const platform::File*> files;
  for (platform::File& file : areas.files) files.push_back(&file);
  std::vector<platform::Result<>> flushed = platform::flush_directories_together(files, 64);
  ASSERT_EQ(64u, flushed.size());
  for (int at = 0; at < 64; ++at) EXPECT_EQ(at == 40 ? ENOENT : 0, flushed[at].error) << at;
}

TEST(FlushTogether, RunningOutOfDescriptorsOnAnyThreadEndsTheRunAsExhausted) {
  Areas areas(64);
  std::vector<const platform::File*> files;
  for (platform::File& file : areas.files) files.push_back(&file);
  // No descriptor is left for opening a directory, on any thread.
  rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  std::vector<int> taken;
  for (int handle; (handle = dup(0)) >= 0;) {
    taken.push_back(handle);
    if (taken.size() > 100000) break;
  }
  rlimit none = before;
  none.rlim_cur = taken.empty() ? 3 : static_cast<rlim_t>(taken.back()) + 1;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &none));
  EXPECT_THROW(platform::flush_directories_together(files, 64), std::bad_alloc);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
  for (int handle : taken) close(handle);
}

}  // namespace
