#include "platform/flush_together.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/file_io.h"
#include "platform/process.h"

namespace platform {
namespace {

// Enough flushes in flight for the journal to commit many at once: on ext4,
// 10,000 lists flushed on 16 threads took twice as long as on 64, and on
// 128 no less.
const std::size_t most_threads = 64;
// A thread is worth starting for this many flushes, not for fewer.
const std::size_t flushes_per_thread = 4;
// A flush that returns sooner than this waited for no disk (a file system
// in memory, say): threads would cost more than they save there.
const std::chrono::microseconds quick_flush(20);

// Runs flush(at) for every at below count, on a few threads, most at the
// most, that take the next one as each is done; where the host gives no
// more threads, on those it gave, the calling one at least. The first
// exception that a flush throws is thrown again once every thread is done.
template <typename Flush>
std::vector<Result<>> spread(std::size_t count, std::size_t most, const Flush& flush) {
  std::vector<Result<>> results(count);
  std::atomic<std::size_t> next{0};
  std::mutex stopping;
  std::exception_ptr stopped;
  auto flush_some = [&] {
    try {
      for (std::size_t at; (at = next++) < count;) results[at] = flush(at);
    } catch (...) {
      std::lock_guard<std::mutex> hold(stopping);
      if (!stopped) stopped = std::current_exception();
      next = count;
    }
  };
  if (count == 0) return results;
  // The first goes alone, to see whether the others wait for a disk.
  auto started = std::chrono::steady_clock::now();
  results[next++] = flush(0);
  bool waited = std::chrono::steady_clock::now() - started >= quick_flush;
  std::vector<std::thread> helpers;
  std::size_t wanted = waited ? std::min({most_threads, most, count / flushes_per_thread}) : 1;
  try {
    SignalsLeftToTheRun left;  // the helpers start with them blocked
    while (helpers.size() + 1 < wanted) helpers.emplace_back(flush_some);
  } catch (...) {
    // no more threads: those started share the work
  }
  flush_some();
  for (std::thread& helper : helpers) helper.join();
  if (stopped) std::rethrow_exception(stopped);
  return results;
}

}  // namespace

std::vector<Result<>> flush_files_together(const std::vector<File*>& files) {
  return spread(files.size(), most_threads,
                [&files](std::size_t at) { return flush_to_disk(*files[at]); });
}

std::vector<Result<>> flush_directories_together(const HostNames& names,
                                                 const std::vector<const File*>& files,
                                                 std::size_t may_open) {
  return spread(files.size(), may_open,
                [&names, &files](std::size_t at) { return flush_directory_of(names, *files[at]); });
}

}  // namespace platform
