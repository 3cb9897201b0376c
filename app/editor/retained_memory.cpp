#include "app/editor/retained_memory.h"

#include <malloc.h>

#include <climits>
#include <cstddef>

#include "host/kept_regions.h"

namespace app {
namespace {

// Less free memory than this is not worth a trim.
constexpr size_t WORTH_TRIMMING = 64u << 20;

}  // namespace

RetainedMemory::RetainedMemory(std::chrono::milliseconds idle) : idle_(idle) {
  // Before any thread has a heap of its own: those made later share the main one.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  watcher_ = std::thread([this] { Watch(); });
}

RetainedMemory::~RetainedMemory() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void RetainedMemory::Watch() {
  size_t lastInUse = 0;
  bool trimmed = true;
  std::unique_lock wait(lock_);
  while (!wake_.wait_for(wait, idle_, [this] { return stopping_; })) {
    const struct mallinfo2 heap = mallinfo2();
    // In use as it was a period ago: nothing is being built, so what is free may go.
    if (heap.uordblks == lastInUse) {
      // Kept arrays are mapped apart from the heap, so its use does not show them: they go
      // whenever it is idle, at the cost of a lock when there are none.
      host::ReleaseKeptRegions();
      if (!trimmed && heap.fordblks >= WORTH_TRIMMING) malloc_trim(0);
      trimmed = true;
    } else {
      trimmed = false;
    }
    lastInUse = heap.uordblks;
  }
}

}  // namespace app
