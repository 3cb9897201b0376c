// Memory for the host's large arrays.
#include "host/kept_regions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/thread_pool.h"

namespace host {
namespace {

// Below this the heap serves as well and keeps small meshes cheap.
constexpr size_t KERNEL_ALLOCATION_BYTES = LARGE_ARRAY_BYTES;
// Regions and their pieces are whole 2 MB, so a system that gives huge pages can use them.
constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;
// Freed large regions kept for the next mesh: a rebuild then writes into pages that are
// already there instead of faulting in fresh ones, which runs many times slower (on a virtual
// machine fresh pages can cost 10 s a GB). A large tree's export with its wind frees some
// thirty of them at once.
constexpr size_t KEPT_REGIONS = 64;
constexpr size_t KEPT_BYTES = size_t{4} << 30;

struct Region {
  void* memory;
  size_t bytes;
};

struct KeptRegions {
  std::mutex lock;
  std::vector<Region> regions;
  size_t bytes = 0;
  // Regions handed out for less than their size, by address: they come back whole. Cut to the
  // size asked, a region lent to a smaller array would miss the next array of its own size,
  // which would then fault in fresh pages on every rebuild.
  std::unordered_map<void*, size_t> lent;

  ~KeptRegions() {
    for (const Region& r : regions) munmap(r.memory, r.bytes);
  }

  // The smallest kept region that fits without wasting more than half of it.
  void* Take(size_t wanted) {
    std::lock_guard guard(lock);
    size_t best = regions.size();
    for (size_t i = 0; i < regions.size(); ++i) {
      const size_t size = regions[i].bytes;
      if (size >= wanted && size / 2 <= wanted &&
          (best == regions.size() || size < regions[best].bytes)) {
        best = i;
      }
    }
    if (best == regions.size()) return nullptr;
    const Region taken = regions[best];
    bytes -= taken.bytes;
    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(best));
    if (taken.bytes > wanted) lent[taken.memory] = taken.bytes;
    return taken.memory;
  }

  // The whole region that holds an allocation of `region` bytes at `memory`.
  size_t RegionOf(void* memory, size_t region) {
    std::lock_guard guard(lock);
    const auto found = lent.find(memory);
    if (found == lent.end()) return region;
    const size_t whole = found->second;
    lent.erase(found);
    return whole;
  }

  void Release() {
    std::lock_guard guard(lock);
    for (const Region& r : regions) munmap(r.memory, r.bytes);
    regions.clear();
    bytes = 0;
  }

  bool Keep(void* memory, size_t size) {
    std::lock_guard guard(lock);
    if (regions.size() >= KEPT_REGIONS || bytes + size > KEPT_BYTES) return false;
    regions.push_back({memory, size});
    bytes += size;
    return true;
  }
};

KeptRegions& Kept() {
  static KeptRegions kept;
  return kept;
}

// Zeroing or populating a region this large runs on several threads: one core alone gets
// about half the memory bandwidth.
constexpr size_t SHARED_WORK_BYTES = size_t{16} << 20;
constexpr unsigned SHARED_WORK_THREADS = 4;

// `work(start, bytes)` over the region in huge-page-aligned pieces, on several threads when
// the region is large.
template <typename Work>
void InPieces(char* memory, size_t bytes, const Work& work) {
  const unsigned threads =
      bytes >= SHARED_WORK_BYTES ? std::min(CoreCount(), SHARED_WORK_THREADS) : 1;
  const size_t piece = (bytes / threads + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
  ParallelPieces(bytes, piece, threads,
                 [&](size_t begin, size_t end) { work(memory + begin, end - begin); });
}

size_t RegionBytes(size_t bytes) {
  return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

// Pages as the system's setting gives them. Asked for huge pages, a virtual machine that hands
// freed memory back to its host (free page reporting) faults each one in afresh from the host
// a few seconds after it was last freed: 9-11 s a GB measured, against 0.4 s for plain pages,
// which made a one-off `sylvek build` of the large tree 10 s instead of 1.5 s.
void* MapPages(size_t region) {
  void* memory = mmap(nullptr, region, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

}  // namespace

void* AllocateLarge(size_t bytes, Pages pages) {
  if (bytes < KERNEL_ALLOCATION_BYTES) return std::malloc(bytes);
  const size_t region = RegionBytes(bytes);
  if (void* kept = Kept().Take(region)) return kept;
  void* memory = MapPages(region);
  if (!memory || pages == Pages::OnFirstWrite) return memory;
  // One writer faulting the pages in alone gets a fraction of the memory bandwidth.
  constexpr int POPULATE_WRITE = 23;  // MADV_POPULATE_WRITE, Linux 5.14 and later
  InPieces(static_cast<char*>(memory), region,
           [](char* start, size_t length) { madvise(start, length, POPULATE_WRITE); });
  return memory;
}

void* AllocateZeroed(size_t bytes) {
  if (bytes < KERNEL_ALLOCATION_BYTES) return std::calloc(bytes, 1);
  const size_t region = RegionBytes(bytes);
  if (void* kept = Kept().Take(region)) {
    // The caller reads only what it asked for, though the region may be larger.
    InPieces(static_cast<char*>(kept), bytes,
             [](char* start, size_t length) { std::memset(start, 0, length); });
    return kept;
  }
  return AllocateLarge(bytes, Pages::Populated);  // fresh from the kernel: zero already
}

void FreeLarge(void* memory, size_t bytes) {
  if (!memory) return;
  if (bytes < KERNEL_ALLOCATION_BYTES) {
    std::free(memory);
    return;
  }
  const size_t region = Kept().RegionOf(memory, RegionBytes(bytes));
  if (!Kept().Keep(memory, region)) munmap(memory, region);
}

void ReleaseKeptRegions() {
  Kept().Release();
}

}  // namespace host
