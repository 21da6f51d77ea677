#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/transfer_thread.h"

namespace {

// A signal for the process goes to any thread that does not block it, and
// ends the process from there. A helper that reads or writes a large file
// may have started before the signals were held, with none blocked.
TEST(SignalsDeferred, WaitForTheWholeProcessWhileAHelperThreadLives) {
  const int cases[] = {SIGINT, SIGTERM, SIGHUP};
  platform::TransferThread helper;
  for (int signal : cases) {
    SignalsDeferred held;
    ASSERT_EQ(0, kill(getpid(), signal));
    // Time for the host to pick a thread: had it picked the helper, the
    // test would have ended here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sigset_t pending;
    ASSERT_EQ(0, sigpending(&pending));
    EXPECT_TRUE(sigismember(&pending, signal)) << signal;
    // Taken here, so that it does not end the test once held lets go.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    int taken = 0;
    ASSERT_EQ(0, sigwait(&only, &taken));
    EXPECT_EQ(signal, taken);
  }
}

}  // namespace
