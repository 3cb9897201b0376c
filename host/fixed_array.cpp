// Memory for the host's large arrays.
#include "host/fixed_array.h"

#include <sys/mman.h>

namespace host {
namespace {

// Below this the heap serves as well and keeps small meshes cheap.
constexpr size_t KERNEL_ALLOCATION_BYTES = size_t{4} << 20;

}  // namespace

void* AllocateZeroed(size_t bytes) {
  if (bytes < KERNEL_ALLOCATION_BYTES) return std::calloc(bytes, 1);
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  return memory;
}

void FreeZeroed(void* memory, size_t bytes) {
  if (!memory) return;
  if (bytes < KERNEL_ALLOCATION_BYTES) {
    std::free(memory);
  } else {
    munmap(memory, bytes);
  }
}

}  // namespace host
