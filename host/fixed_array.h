// Fixed-size arrays for the host's large data: points, polygons, UVWs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace host {

// From this size arrays come straight from the kernel.
constexpr size_t LARGE_ARRAY_BYTES = size_t{4} << 20;

// Memory for an array its caller writes whole before reading, its contents undefined: small
// ones from the heap; large ones a region kept from an earlier large array when one fits,
// else straight from the kernel in huge pages (populated up front with `populate`, so that
// filling a fresh mesh is not held up by page faults). Null when there is no memory.
void* AllocateLarge(size_t bytes, bool populate = false);
// The same, zero-filled.
void* AllocateZeroed(size_t bytes);
// Frees what either gave, with the same `bytes`.
void FreeLarge(void* memory, size_t bytes);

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
  static FixedArray Unfilled(int32_t count) {
    FixedArray array;
    if (count <= 0) return array;
    const size_t bytes = static_cast<size_t>(count) * sizeof(T);
    // Small ones are zeroed all the same: it costs nothing next to the heap's bookkeeping.
    void* memory = bytes < LARGE_ARRAY_BYTES ? AllocateZeroed(bytes) : AllocateLarge(bytes, true);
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
