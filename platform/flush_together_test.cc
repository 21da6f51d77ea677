/*
 * Tests both batch flushes on real files and directories under /tmp. Areas gives every file a
 * directory of its own, so one index picks out one file and one directory, and a failure planted
 * at an index must come back in that slot of the results. The last test starves the process of
 * descriptors instead and expects an exception in place of results.
 */
#include "platform/flush_together.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
  // Runs before files closes its descriptors; POSIX lets open files be unlinked.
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
  // A closed File hands fsync the handle -1, which fails with EBADF.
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
  // names has read no listing and so keeps no directory handle: each flush opens its directory by
  // path, and that open fails for index 40 although its file is still open.
  platform::HostNames names;
  std::vector<const platform::File*> files;
  for (platform::File& file : areas.files) files.push_back(&file);
  std::vector<platform::Result<>> flushed = platform::flush_directories_together(names, files, 64);
  ASSERT_EQ(64u, flushed.size());
  for (int at = 0; at < 64; ++at) EXPECT_EQ(at == 40 ? ENOENT : 0, flushed[at].error) << at;
}

TEST(FlushTogether, RunningOutOfDescriptorsOnAnotherThreadEndsTheRunAsExhausted) {
  Areas areas(64);
  platform::HostNames names;
  std::vector<const platform::File*> files;
  for (platform::File& file : areas.files) files.push_back(&file);
  // One descriptor is left: the first directory is flushed through it, on
  // the calling thread, and the threads after it find none for theirs
  // while another holds it.
  rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  rlimit fewer = before;
  // Only the soft limit is lowered, so dup runs out after at most 4096 descriptors and the old
  // limit can be restored below.
  fewer.rlim_cur = std::min<rlim_t>(before.rlim_cur, 4096);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &fewer));
  std::vector<int> taken;
  for (int handle; (handle = dup(0)) >= 0;) taken.push_back(handle);
  ASSERT_FALSE(taken.empty());
  close(taken.back());
  taken.pop_back();
  EXPECT_THROW(platform::flush_directories_together(names, files, 64), std::bad_alloc);
  // Given back before areas goes, since removing its directories needs descriptors.
  for (int handle : taken) close(handle);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
}

}  // namespace
