/*
 * Passes one job slot between the caller and a worker thread under a single mutex and condition
 * variable. A start call fills the slot and sets busy_, serve carries out the transfer with the
 * mutex released and sets done, and finish takes the outcome and empties the slot.
 */
#include "platform/transfer_thread.h"

#include "platform/file_io.h"
#include "platform/process.h"

namespace platform {

TransferThread::TransferThread() {
  SignalsLeftToTheRun left;
  thread_ = std::thread([this] { serve(); });
}

TransferThread::~TransferThread() {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    // The buffers may be freed after this, so a transfer under way must end first; its outcome or
    // exception is dropped.
    changed_.wait(hold, [this] { return !busy_ || job_.done; });
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TransferThread::start_read(File& file, char* buffer, std::size_t size) {
  Job job;
  job.file = &file;
  job.into = buffer;
  job.size = size;
  start(job);
}

void TransferThread::start_write(File& file, const char* data, std::size_t size) {
  Job job;
  job.file = &file;
  job.from = data;
  job.size = size;
  start(job);
}

void TransferThread::start(const Job& job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    job_ = job;
    busy_ = true;
  }
  changed_.notify_all();
}

// With no transfer started this waits for ever, as only serve sets done.
Result<std::size_t> TransferThread::finish() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return job_.done; });
  busy_ = false;
  Job done = job_;
  job_ = Job{};
  hold.unlock();
  if (done.ended) std::rethrow_exception(done.ended);
  return done.outcome;
}

void TransferThread::serve() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    // busy_ stays set until finish, so without the test of done the same transfer would run again.
    changed_.wait(hold, [this] { return closing_ || (busy_ && !job_.done); });
    if (closing_) return;
    Job job = job_;
    hold.unlock();
    try {
      if (job.into != nullptr) {
        job.outcome = read_some(*job.file, job.into, job.size);
      } else if (Result<> written = write_all(*job.file, job.from, job.size); !written) {
        job.outcome = HostError{written.error};
      } else {
        job.outcome = job.size;
      }
    } catch (...) {
      // An exception leaving the thread's function would terminate the process; finish rethrows it
      // to the caller.
      job.ended = std::current_exception();
    }
    hold.lock();
    job_.outcome = job.outcome;
    job_.ended = job.ended;
    job_.done = true;
    changed_.notify_all();
  }
}

}  // namespace platform
