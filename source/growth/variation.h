// The fixed variation table and the keep test that decides which children and leaves are made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sylvek {

extern const std::array<float, 100> g_variation;

// g_variation[k mod 100] for a non-negative k.
inline float Variation(int64_t k) {
  return g_variation[static_cast<size_t>(k % 100)];
}

// The element at table index k is made when V(k) - 2·amount > -1.01, in double precision.
inline bool KeepTest(int64_t k, float amount) {
  return static_cast<double>(Variation(k)) - 2.0 * static_cast<double>(amount) > -1.01;
}

}  // namespace sylvek
