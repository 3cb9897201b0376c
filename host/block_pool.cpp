// The block pool.
#include "host/block_pool.h"

#include <sys/mman.h>

#include <array>
#include <mutex>
#include <vector>

namespace host {
namespace {

// The sizes served: a container entry (80 bytes with libstdc++) and a scene object (a leaf
// instance is 352).
constexpr std::array<std::size_t, 2> BLOCK_BYTES = {80, 352};
constexpr std::size_t SLAB_BYTES = std::size_t{32} << 20;
// A pool's first slab is small and in plain pages even where the system gives huge pages: a
// huge page is zeroed whole on its first touch (2 MB, a few hundred microseconds), which a
// small tree of a few dozen leaves would pay twice for a few kilobytes of objects. The slabs
// after it take the system's setting (huge pages asked for cost a virtual machine that hands
// freed memory back to its host seconds a GB: see kept_regions.cpp).
constexpr std::size_t FIRST_SLAB_BYTES = std::size_t{2} << 20;
// Blocks moved between a thread and the shared pool at once.
constexpr std::size_t BATCH = 1024;

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer sees heap blocks only: let it watch every object.
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif

struct Block {
  Block* next;
};

struct List {
  Block* head = nullptr;
  std::size_t count = 0;
  void Push(Block* block) {
    block->next = head;
    head = block;
    ++count;
  }
  Block* Pop() {
    Block* block = head;
    head = block->next;
    --count;
    return block;
  }
};

struct Range {
  char* next = nullptr;
  char* end = nullptr;
};

// What all threads share for one block size.
class SharedPool {
 public:
  explicit SharedPool(std::size_t bytes) : bytes_(bytes) {}

  void Give(List list) {
    if (!list.head) return;
    std::lock_guard guard(lock_);
    lists_.push_back(list);
  }

  void Give(Range range) {
    if (range.next == range.end) return;
    std::lock_guard guard(lock_);
    ranges_.push_back(range);
  }

  // Freed blocks when there are any, else fresh ones; false when the kernel has no memory.
  bool Take(List& list, Range& range) {
    std::lock_guard guard(lock_);
    if (!lists_.empty()) {
      list = lists_.back();
      lists_.pop_back();
      return true;
    }
    if (!ranges_.empty()) {
      range = ranges_.back();
      ranges_.pop_back();
      return true;
    }
    const std::size_t want = BATCH * bytes_;
    if (static_cast<std::size_t>(slab_.end - slab_.next) < want) {
      const bool first = slab_.end == nullptr;
      const std::size_t bytes = first ? FIRST_SLAB_BYTES : SLAB_BYTES;
      void* memory =
          mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (memory == MAP_FAILED) return false;
      // The kernel's "always" setting would make even the first slab huge.
      if (first) madvise(memory, bytes, MADV_NOHUGEPAGE);
      slab_.next = static_cast<char*>(memory);
      slab_.end = slab_.next + bytes;
    }
    range = {slab_.next, slab_.next + want};
    slab_.next += want;
    return true;
  }

 private:
  std::size_t bytes_;
  std::mutex lock_;
  std::vector<List> lists_;
  std::vector<Range> ranges_;
  Range slab_;
};

// Never destroyed: objects may still be freed while the process exits.
SharedPool& Shared(std::size_t size) {
  static SharedPool* const pools =
      new SharedPool[2]{SharedPool(BLOCK_BYTES[0]), SharedPool(BLOCK_BYTES[1])};
  return pools[size];
}

// One thread's blocks of one size: those to hand out and those freed here. Plain data, so it
// stays usable until the thread is gone.
struct ThreadPool {
  List ready;
  List freed;
  Range range;

  void* Allocate(std::size_t size) {
    if (!ready.head && freed.head) std::swap(ready, freed);
    if (ready.head) return ready.Pop();
    if (range.next == range.end && !Shared(size).Take(ready, range)) return nullptr;
    if (ready.head) return ready.Pop();
    void* block = range.next;
    range.next += BLOCK_BYTES[size];
    return block;
  }

  void Free(std::size_t size, void* block) {
    freed.Push(static_cast<Block*>(block));
    if (freed.count >= BATCH) {
      Shared(size).Give(freed);
      freed = {};
    }
  }

  void GiveBack(std::size_t size) {
    SharedPool& shared = Shared(size);
    shared.Give(ready);
    shared.Give(freed);
    shared.Give(range);
    *this = {};
  }
};

thread_local std::array<ThreadPool, 2> t_pools;

// Hands a finished thread's blocks to the other threads. Blocks freed on the thread after
// this (while it exits) stay with it.
struct ThreadExit {
  ~ThreadExit() {
    for (std::size_t size = 0; size < t_pools.size(); ++size) t_pools[size].GiveBack(size);
  }
};

ThreadPool& OwnPool(std::size_t size) {
  thread_local ThreadExit givesBack;
  (void)givesBack;
  return t_pools[size];
}

// The size that serves `bytes`, or BLOCK_BYTES.size() for the heap.
std::size_t SizeOf(std::size_t bytes) {
  if (!POOLED) return BLOCK_BYTES.size();
  std::size_t size = 0;
  while (size < BLOCK_BYTES.size() && bytes > BLOCK_BYTES[size]) ++size;
  return size;
}

}  // namespace

void* AllocateBlock(std::size_t bytes) noexcept {
  const std::size_t size = SizeOf(bytes);
  if (size == BLOCK_BYTES.size()) return ::operator new(bytes, std::nothrow);
  return OwnPool(size).Allocate(size);
}

void FreeBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  const std::size_t size = SizeOf(bytes);
  if (size == BLOCK_BYTES.size()) {
    ::operator delete(block);
    return;
  }
  OwnPool(size).Free(size, block);
}

}  // namespace host
