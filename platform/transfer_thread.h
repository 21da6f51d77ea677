// A thread of its own for the reads or the writes of one large file.
//
// Each read and write of a text file is a copy that the host makes between
// twk's buffer and its own cache; for a file of many megabytes those copies
// take as long as twk's own work on the lines. Carried out on a thread of
// their own, while twk works on the other of two buffers, they overlap that
// work instead of following it.
//
// The protocol: start one transfer, with the file, the buffer and its size;
// go on with other work, leaving the file and that buffer alone; finish it,
// which waits for it and gives its outcome, before the next one starts. So
// there is never more than one transfer in flight, and the file is read or
// written in the order the transfers were started, one after the other, as
// if the caller made each call itself. A call that ends the run where the
// caller made it (the host out of memory or descriptors) ends it at finish.
// The destructor finishes a transfer still in flight and ends the thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/file.h"
#include "platform/result.h"

namespace platform {

class TransferThread {
 public:
  // Starts the thread, which leaves the signals that end the process to the
  // run (SignalsLeftToTheRun); throws std::system_error where the host gives
  // none.
  TransferThread();
  ~TransferThread();
  TransferThread(const TransferThread&) = delete;
  TransferThread& operator=(const TransferThread&) = delete;

  // Reads up to size bytes of file into buffer, as read_some does.
  void start_read(File& file, char* buffer, std::size_t size);

  // Writes the size bytes at data to file, as write_all does.
  void start_write(File& file, const char* data, std::size_t size);

  // Whether a transfer was started and not yet finished.
  bool busy() const { return busy_; }

  // Waits for the transfer in flight: how many bytes it read or wrote.
  Result<std::size_t> finish();

 private:
  // What the thread is asked to do, and what came of it.
  struct Job {
    File* file = nullptr;
    char* into = nullptr;        // for a read
    const char* from = nullptr;  // for a write
    std::size_t size = 0;
    bool done = false;
    Result<std::size_t> outcome{std::size_t{0}};
    std::exception_ptr ended;  // the run ended in the call
  };

  void start(const Job& job);
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  Job job_;
  bool busy_ = false;
  bool closing_ = false;
  std::thread thread_;  // started once the rest is made
};

}  // namespace platform
