// Running the exporters' work on threads.
#include "app/export/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include "host/fixed_array.h"

namespace app {

// Large buffers come from the host's kept regions: a rebuild's export (the editor's) then
// writes into pages that are already there.
void* AllocateLarge(size_t bytes) {
  void* memory = host::AllocateLarge(bytes);
  if (!memory && bytes) throw std::bad_alloc();
  return memory;
}

void FreeLarge(void* memory, size_t bytes) {
  host::FreeLarge(memory, bytes);
}

unsigned ExportThreads(unsigned requested) {
  if (requested > 0) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

thread_local ThreadScope* t_scope = nullptr;
// On a scope's threads, and on its owner during a pass.
thread_local bool t_inPass = false;

}  // namespace

ThreadScope::ThreadScope(unsigned threads) : size_(threads), outer_(t_scope) {
  t_scope = this;
}

ThreadScope::~ThreadScope() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  t_scope = outer_;
}

bool ThreadScope::Run(size_t helpers, const std::function<void()>& work) {
  if (helpers + 1 > size_) return false;
  {
    const std::lock_guard lock(mutex_);
    try {
      while (threads_.size() < helpers) {
        threads_.emplace_back(
            [this, index = threads_.size(), seen = generation_] { Serve(index, seen); });
      }
    } catch (const std::exception&) {
      helpers = threads_.size();  // a thread that cannot start: those there do the work
    }
    work_ = &work;
    wanted_ = helpers;
    pending_ = helpers;
    ++generation_;
  }
  wake_.notify_all();
  t_inPass = true;
  work();
  t_inPass = false;
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  work_ = nullptr;
  return true;
}

void ThreadScope::Serve(size_t index, uint64_t seen) {
  t_inPass = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    if (index >= wanted_) continue;
    const std::function<void()>& work = *work_;
    lock.unlock();
    work();
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& job) {
  const size_t workers = std::min<size_t>(threads, count);
  if (workers <= 1) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  const std::function<void()> pass = work;
  if (!t_scope || t_inPass || !t_scope->Run(workers - 1, pass)) {
    std::vector<std::thread> pool;
    try {
      for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
    } catch (const std::exception&) {
      // A thread that cannot start: those started and this one do the work.
    }
    work();
    for (std::thread& thread : pool) thread.join();
  }
  if (failure) std::rethrow_exception(failure);
}

void ParallelPieces(size_t count, size_t piece, unsigned threads,
                    const std::function<void(size_t, size_t)>& job) {
  ParallelFor((count + piece - 1) / piece, threads,
              [&](size_t i) { job(i * piece, std::min(count, (i + 1) * piece)); });
}

namespace {

constexpr size_t NO_BLOCK = std::numeric_limits<size_t>::max();

bool WriteSequentially(std::ostream& out, size_t count,
                       const std::function<void(size_t, std::string&)>& format) {
  std::string text;
  for (size_t i = 0; i < count && out; ++i) {
    text.clear();
    format(i, text);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  return static_cast<bool>(out);
}

// Blocks formatted by a pool and written by the calling thread. Block b goes to slot
// b % window once block b - window has been written, so the pool stays a window ahead.
class OrderedBlocks {
 public:
  OrderedBlocks(std::ostream& out, size_t count, unsigned threads,
                const std::function<void(size_t, std::string&)>& format)
      : out_(out), count_(count), format_(format), slots_(2 * size_t{threads}) {}

  bool Run(unsigned threads) {
    std::vector<std::thread> pool;
    try {
      for (size_t t = 0; t < std::min<size_t>(threads, count_); ++t)
        pool.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      // A thread that cannot start: those started format; with none, this one does.
      if (pool.empty()) return WriteSequentially(out_, count_, format_);
    }
    const bool written = WriteAll();
    for (std::thread& thread : pool) thread.join();
    if (failure_) std::rethrow_exception(failure_);
    return written;
  }

 private:
  struct Slot {
    std::string text;
    size_t block = NO_BLOCK;  // the block whose text is ready in it
  };

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock,
                    [&] { return stop_ || next_ >= count_ || next_ < written_ + slots_.size(); });
      if (stop_ || next_ >= count_) return;
      const size_t block = next_++;
      Slot& slot = slots_[block % slots_.size()];
      // The slot's last block is written, and no one else has this one.
      std::string text = std::move(slot.text);
      lock.unlock();
      text.clear();
      try {
        format_(block, text);
      } catch (...) {
        lock.lock();
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
        changed_.notify_all();
        return;
      }
      lock.lock();
      slot.text = std::move(text);
      slot.block = block;
      changed_.notify_all();
    }
  }

  bool WriteAll() {
    std::unique_lock lock(mutex_);
    bool good = true;
    for (size_t i = 0; i < count_ && good; ++i) {
      Slot& slot = slots_[i % slots_.size()];
      changed_.wait(lock, [&] { return stop_ || slot.block == i; });
      if (stop_) break;
      lock.unlock();
      out_.write(slot.text.data(), static_cast<std::streamsize>(slot.text.size()));
      good = static_cast<bool>(out_);
      lock.lock();
      ++written_;
      changed_.notify_all();
    }
    stop_ = true;
    changed_.notify_all();
    return good && !failure_;
  }

  std::ostream& out_;
  const size_t count_;
  const std::function<void(size_t, std::string&)>& format_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;     // the next block to format
  size_t written_ = 0;  // how many blocks are written
  bool stop_ = false;
  std::exception_ptr failure_;
};

}  // namespace

bool WriteBlocksInOrder(std::ostream& out, size_t count, unsigned threads,
                        const std::function<void(size_t, std::string&)>& format) {
  if (threads <= 1 || count <= 1) return WriteSequentially(out, count, format);
  return OrderedBlocks(out, count, threads, format).Run(threads);
}

}  // namespace app
