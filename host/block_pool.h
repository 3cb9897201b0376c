// Memory for the small things a tree makes by the million (leaf instance objects and their
// containers): blocks of a few sizes carved from large slabs, cached per thread and kept
// for reuse. A rebuild then neither faults fresh pages in nor contends on the heap. The slabs
// stay with the process; anything larger than a block comes from the heap.
#pragma once

#include <cstddef>
#include <new>

namespace host {

// Null when there is no memory. Blocks are aligned to 16 bytes.
void* AllocateBlock(std::size_t bytes) noexcept;
// `bytes` as given to AllocateBlock; freeing on another thread is fine.
void FreeBlock(void* block, std::size_t bytes) noexcept;

// An allocator for standard containers over the blocks.
template <typename T>
struct BlockAllocator {
  using value_type = T;
  BlockAllocator() = default;
  template <typename U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = AllocateBlock(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept { FreeBlock(block, n * sizeof(T)); }
  template <typename U>
  friend bool operator==(const BlockAllocator&, const BlockAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace host
