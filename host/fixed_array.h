// Fixed-size zero-filled arrays for the host's large data: points, polygons, UVWs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace host {

// Zero-filled memory for large arrays: small ones from the heap; large ones straight from the
// kernel, asking for huge pages so that filling a fresh mesh is not held up by page faults.
// Freed large regions are kept for the next large array. Null when there is no memory.
void* AllocateZeroed(size_t bytes);
// The same for an array its caller writes whole before reading: its contents are undefined.
void* AllocateLarge(size_t bytes);
// Frees what either gave, with the same `bytes`.
void FreeLarge(void* memory, size_t bytes);

// A zero-filled array of trivially copyable values that never grows.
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

  // Empty when the memory cannot be had.
  static FixedArray Zeroed(int32_t count) {
    FixedArray array;
    if (count <= 0) return array;
    void* memory = AllocateZeroed(static_cast<size_t>(count) * sizeof(T));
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
