// The editor server's builds, one at a time on a thread of their own.
#include "app/editor/build_queue.h"

#include <algorithm>
#include <chrono>

namespace app {

// How often a waiting request looks at its cancel flag, which is set without the queue's lock.
constexpr std::chrono::milliseconds CANCEL_POLL{20};

// One Run call's job and its progress. It lives on that call's stack and the queue holds only its
// address, so Run may return only once the build thread can no longer reach it.
struct BuildQueue::Entry {
  enum class State { Waiting, Running, Done, Dropped };
  const std::function<void()>* job = nullptr;
  State state = State::Waiting;
  std::exception_ptr thrown;
};

BuildQueue::BuildQueue(size_t maxWaiting) : maxWaiting_(maxWaiting) {
  worker_ = std::thread([this] { Work(); });
}

BuildQueue::~BuildQueue() {
  Stop();
}

BuildQueue::Outcome BuildQueue::Run(const std::function<void()>& job,
                                    const std::atomic<bool>& cancel) {
  Entry entry;
  entry.job = &job;
  std::unique_lock lock(lock_);
  if (stopping_) return Outcome::Stopped;
  // The running job has already left waiting_, so a limit of 2 allows one running and two waiting.
  if (waiting_.size() >= maxWaiting_) return Outcome::Full;
  waiting_.push_back(&entry);
  changed_.notify_all();
  for (;;) {
    switch (entry.state) {
      case Entry::State::Waiting:
        if (cancel.load() || stopping_) {
          // The entry leaves the queue before this stack frame ends, or the build thread would
          // later pop a dangling pointer.
          waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &entry));
          return stopping_ ? Outcome::Stopped : Outcome::Cancelled;
        }
        changed_.wait_for(lock, CANCEL_POLL);
        break;
      case Entry::State::Running:
        // No look at `cancel` here: the build thread is using the job and this entry, so only the
        // job can end early.
        changed_.wait(lock);
        break;
      case Entry::State::Done:
        if (entry.thrown) std::rethrow_exception(entry.thrown);
        return Outcome::Ran;
      case Entry::State::Dropped:
        return Outcome::Stopped;
    }
  }
}

size_t BuildQueue::Waiting() {
  std::lock_guard lock(lock_);
  return waiting_.size();
}

void BuildQueue::Stop() {
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
    changed_.notify_all();
  }
  // Joined without lock_, which Work needs to see stopping_ and finish.
  if (worker_.joinable()) worker_.join();
}

void BuildQueue::Work() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) {
      for (Entry* entry : waiting_) entry->state = Entry::State::Dropped;
      waiting_.clear();
      changed_.notify_all();
      return;
    }
    Entry* entry = waiting_.front();
    waiting_.pop_front();
    entry->state = Entry::State::Running;
    lock.unlock();
    // An exception leaving the thread's function would end the process, so it is carried to Run in
    // the entry.
    std::exception_ptr thrown;
    try {
      (*entry->job)();
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    entry->thrown = thrown;
    entry->state = Entry::State::Done;
    changed_.notify_all();
  }
}

}  // namespace app
