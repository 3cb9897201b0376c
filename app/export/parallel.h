// Running the exporters' work on threads so that what they write never depends on how many.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace app {

// The threads an export uses when asked for `requested`: one per core for 0, at least one.
unsigned ExportThreads(unsigned requested);

// Keeps threads ready for the parallel passes the calling thread runs while the scope lives;
// starting them for every pass would cost tens of microseconds a thread, a pass. Scopes nest;
// a pass inside a pass starts threads of its own.
class ThreadScope {
 public:
  explicit ThreadScope(unsigned threads);
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  // Runs work() on `helpers` of the scope's threads and on the calling one; false when the
  // scope has too few.
  bool Run(size_t helpers, const std::function<void()>& work);

 private:
  void Serve(size_t index, uint64_t seen);

  size_t size_;
  ThreadScope* outer_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void()>* work_ = nullptr;
  size_t wanted_ = 0;
  size_t pending_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// Calls job(i) for every i below `count` on up to `threads` threads, the calling one among
// them, and returns when all are done. An exception a job throws is rethrown here.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& job);

// Calls job(begin, end) for the consecutive pieces of [0, count), `piece` items each but the
// last, on up to `threads` threads.
void ParallelPieces(size_t count, size_t piece, unsigned threads,
                    const std::function<void(size_t, size_t)>& job);

// Writes the texts of blocks 0 to count - 1 to `out` in that order. format(i, text) appends
// block i to an empty `text`; blocks are formatted on up to `threads` threads, a few ahead of
// the writing at most, so memory stays bounded. False once the stream fails.
bool WriteBlocksInOrder(std::ostream& out, size_t count, unsigned threads,
                        const std::function<void(size_t, std::string&)>& format);

// Memory for large export arrays, not zeroed: from the kernel in huge pages, faulted in by the
// threads that fill it, so that a few hundred megabytes do not take a page fault every 4 KiB.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* memory, size_t bytes);

// An allocator that leaves new elements uninitialised: the large export arrays are filled in
// parallel right after they are sized, and zeroing them first on one thread would cost as much.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  T* allocate(size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeLarge(p, n * sizeof(T)); }
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) {}
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};

// A vector whose resize leaves the new elements as they come from the allocator.
template <typename T>
using Buffer = std::vector<T, UninitializedAllocator<T>>;

}  // namespace app
