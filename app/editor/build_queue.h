// The editor server's builds, each run on a thread of their own in the order they came. The
// module builds one tree at a time anyway; here the requests that wait for it hold no more than
// their own connection's thread, and no more than so many wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

class BuildQueue {
 public:
  enum class Outcome {
    Ran,        // the job ran (what it threw is thrown again to the caller)
    Cancelled,  // `cancel` was set before its turn; it did not run
    Full,       // `maxWaiting` builds wait already
    Stopped,    // the queue stops; it did not run
  };

  explicit BuildQueue(size_t maxWaiting);
  ~BuildQueue();  // Stop()
  BuildQueue(const BuildQueue&) = delete;
  BuildQueue& operator=(const BuildQueue&) = delete;

  // Runs `job` on the build thread once the jobs queued before it have ended, and returns when
  // it has ended. Thread-safe.
  Outcome Run(const std::function<void()>& job, const std::atomic<bool>& cancel);

  // How many jobs wait for their turn.
  size_t Waiting();

  // Lets the running job end, drops the waiting ones (they return Stopped), refuses new ones
  // and joins the thread. Idempotent.
  void Stop();

 private:
  struct Entry;
  void Work();

  const size_t maxWaiting_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Entry*> waiting_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace app
