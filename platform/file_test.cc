#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/file_io.h"

namespace {

std::atomic<bool> interrupted{false};

void note_interrupt(int) { interrupted = true; }

TEST(WriteBoth, GoesOnAfterAShortWriteWithEveryByteOnce) {
  // A write into a full pipe that a signal interrupts returns short: what
  // was left of the first part and all of the second must follow, in order.
  struct sigaction action = {}, before = {};
  action.sa_handler = note_interrupt;  // no SA_RESTART: the write returns short
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &before));
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  std::string first(100 * 1024, 'a'), second(100 * 1024, 'b');
  for (std::size_t at = 0; at < first.size(); at += 97) first[at] = 'A';
  for (std::size_t at = 0; at < second.size(); at += 89) second[at] = 'B';
  pthread_t writer = pthread_self();
  std::string received;
  std::thread reader([&] {
    // The pipe holds far less than the two parts: the write waits, full.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(writer, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char chunk[4096];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(got));
  });
  platform::File file(ends[1], "pipe");
  EXPECT_TRUE(platform::write_both(file, first, second));
  EXPECT_TRUE(file.close());
  reader.join();
  close(ends[0]);
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(first + second, received);
}

}  // namespace
