// Buffer, the vector of the large export arrays: the host's large-array memory, not zeroed.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "host/kept_regions.h"

namespace app {

// An allocator of the host's large-array memory that leaves new elements uninitialised: the
// large export arrays are filled in parallel right after they are sized, and zeroing them first
// on one thread would cost as much. Throws std::bad_alloc when there is no memory.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  T* allocate(size_t n) {
    void* memory = host::AllocateLarge(n * sizeof(T));
    if (!memory && n) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t n) { host::FreeLarge(p, n * sizeof(T)); }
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
