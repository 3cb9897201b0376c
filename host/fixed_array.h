// Fixed-size arrays for the host's large data: points, polygons, UVWs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "host/kept_regions.h"

namespace host {

// An array of trivially copyable values that never grows.
template <typename T>
class FixedArray {
 public:
  FixedArray() = default;
  FixedArray(FixedArray&& other) noexcept { *this = std::move(other); }
  FixedArray& operator=(FixedArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    return *this;
  }
  ~FixedArray() { FreeLarge(data_, static_cast<size_t>(count_) * sizeof(T)); }

  // For an array its owner writes whole before reading: a large one may still hold what an
  // earlier array left there, which spares zeroing a gigabyte that is about to be written.
  // Empty when the memory cannot be had.
  static FixedArray Unfilled(int32_t count, Pages pages = Pages::Populated) {
    FixedArray array;
    if (count <= 0) return array;
    const size_t bytes = static_cast<size_t>(count) * sizeof(T);
    // Small ones are zeroed all the same: it costs nothing next to the heap's bookkeeping.
    void* memory = bytes < LARGE_ARRAY_BYTES ? AllocateZeroed(bytes) : AllocateLarge(bytes, pages);
    if (!memory) return array;
    array.data_ = static_cast<T*>(memory);
    array.count_ = count;
    return array;
  }
  T* data() const { return data_; }
  int32_t size() const { return count_; }
  T& operator[](int32_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace host
