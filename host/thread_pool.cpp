// The process's pool of threads and the passes that run on it.
#include "host/thread_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace host {
namespace {

// The pool never grows past this, whatever the passes ask for; a pass then gets fewer threads.
constexpr size_t MAX_POOL_THREADS = 256;

// One RunOnThreads call, living on its caller's stack. Guarded by the pool's mutex.
struct Pass {
  const std::function<void()>* work = nullptr;
  size_t wanted = 0;   // pool threads it may still take
  size_t running = 0;  // pool threads in its work now
  bool closed = false;
  std::exception_ptr failure;
  std::condition_variable finished;  // running fell to 0 after the pass closed
};

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;   // a pass opened, or the threads are to end
  std::condition_variable ended;  // a thread ended
  std::deque<Pass*> open;         // passes that want threads, oldest first
  size_t demand = 0;              // the threads the open passes still want
  size_t threads = 0;             // threads started and not ended
  size_t busy = 0;                // threads in a pass's work
  bool ending = false;
  Pool* parent = nullptr;  // the pool of the process this one was forked from, kept reachable
};

std::atomic<int> g_startsAllowed{-1};

bool MayStartThread() {
  int allowed = g_startsAllowed.load();
  while (allowed >= 0) {
    if (allowed == 0) return false;
    if (g_startsAllowed.compare_exchange_weak(allowed, allowed - 1)) return true;
  }
  return true;
}

void LockPool();
void UnlockPool();
void RenewPool();

// Never freed: its threads may still be waiting in it while the process exits.
Pool*& PoolSlot() {
  static Pool* pool = [] {
    // A forked child has only the thread that forked: the threads the pool counts are not
    // there, and its mutex and condition variables may hold their traces. It starts afresh.
    pthread_atfork(LockPool, UnlockPool, RenewPool);
    return new Pool;
  }();
  return pool;
}

void LockPool() {
  PoolSlot()->mutex.lock();
}

void UnlockPool() {
  PoolSlot()->mutex.unlock();
}

void RenewPool() {
  Pool* fresh = new Pool;
  fresh->parent = PoolSlot();
  PoolSlot() = fresh;
}

std::exception_ptr Run(const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A pool thread: takes a place in the oldest open pass, runs its work, and waits for the next.
void Serve(Pool* pool) {
  std::unique_lock lock(pool->mutex);
  for (;;) {
    pool->wake.wait(lock, [pool] { return pool->ending || !pool->open.empty(); });
    if (pool->ending) break;
    Pass& pass = *pool->open.front();
    if (--pass.wanted == 0) pool->open.pop_front();
    --pool->demand;
    ++pass.running;
    ++pool->busy;
    lock.unlock();
    const std::exception_ptr failure = Run(*pass.work);
    lock.lock();
    --pool->busy;
    if (failure && !pass.failure) pass.failure = failure;
    // Under the lock, so the pass outlives the call: its caller must take the lock to return.
    if (--pass.running == 0 && pass.closed) pass.finished.notify_one();
  }
  --pool->threads;
  pool->ended.notify_all();
}

// Starts threads until every open place has one that is free or starting. A thread the system
// will not start ends the attempt: the passes make do with the threads there are.
void StartThreads(Pool& pool) {
  while (pool.threads - pool.busy < pool.demand && pool.threads < MAX_POOL_THREADS) {
    if (!MayStartThread()) return;
    try {
      std::thread(Serve, &pool).detach();
    } catch (const std::exception&) {  // std::system_error, or no memory for the thread's state
      return;
    }
    ++pool.threads;
  }
}

}  // namespace

unsigned CoreCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadCount(unsigned requested) {
  return requested > 0 ? requested : CoreCount();
}

void RunOnThreads(unsigned threads, const std::function<void()>& work) {
  if (threads <= 1) {
    work();
    return;
  }
  Pool& pool = *PoolSlot();
  Pass pass;
  pass.work = &work;
  pass.wanted = threads - 1;
  size_t wake = 0;
  bool wakeAll = false;
  {
    const std::lock_guard lock(pool.mutex);
    pool.open.push_back(&pass);
    pool.demand += pass.wanted;
    StartThreads(pool);
    const size_t free = pool.threads - pool.busy;
    wake = std::min(pass.wanted, free);
    wakeAll = wake == free;
  }
  // One call when every free thread is wanted, as when one pass runs at a time.
  if (wakeAll) {
    pool.wake.notify_all();
  } else {
    for (size_t i = 0; i < wake; ++i) pool.wake.notify_one();
  }
  const std::exception_ptr own = Run(work);
  std::unique_lock lock(pool.mutex);
  // Places no thread took are given up: the work is done.
  if (pass.wanted > 0) {
    pool.open.erase(std::find(pool.open.begin(), pool.open.end(), &pass));
    pool.demand -= pass.wanted;
    pass.wanted = 0;
  }
  pass.closed = true;
  pass.finished.wait(lock, [&pass] { return pass.running == 0; });
  lock.unlock();
  if (own) std::rethrow_exception(own);
  if (pass.failure) std::rethrow_exception(pass.failure);
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& job) {
  const auto runs = static_cast<unsigned>(std::min<size_t>(threads, count));
  if (runs <= 1) {
    for (size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<size_t> next{0};
  RunOnThreads(runs, [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        job(i);
      } catch (...) {
        next.store(count, std::memory_order_relaxed);
        throw;
      }
    }
  });
}

void ParallelPieces(size_t count, size_t piece, unsigned threads,
                    const std::function<void(size_t, size_t)>& job) {
  ParallelFor((count + piece - 1) / piece, threads,
              [&](size_t i) { job(i * piece, std::min(count, (i + 1) * piece)); });
}

bool ParallelAll(size_t count, size_t piece, unsigned threads,
                 const std::function<bool(size_t)>& test) {
  std::atomic<bool> all{true};
  ParallelPieces(count, piece, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && all; ++i) {
      if (!test(i)) all = false;
    }
  });
  return all;
}

void LimitThreadStartsForTesting(int allowed) {
  g_startsAllowed = allowed < 0 ? -1 : allowed;
}

void EndPoolThreadsForTesting() {
  Pool& pool = *PoolSlot();
  std::unique_lock lock(pool.mutex);
  assert(pool.open.empty() && pool.busy == 0);
  pool.ending = true;
  pool.wake.notify_all();
  pool.ended.wait(lock, [&pool] { return pool.threads == 0; });
  pool.ending = false;
}

}  // namespace host
