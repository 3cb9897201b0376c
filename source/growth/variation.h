// The variation table, its order for a seed, and the keep test that decides which children and
// leaves are made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sylvek {

using VariationTable = std::array<float, 100>;

extern const VariationTable g_variation;

// The table a build reads: g_variation itself for seed 0; for any other seed the same values in
// an order drawn from the seed (SplitMix64 driving a Fisher–Yates shuffle), so every choice the
// table makes changes together and the tree keeps its species' character.
VariationTable VariationTableFor(int32_t seed);

// table[k mod 100] for a non-negative k.
inline float Variation(const VariationTable& table, int64_t k) {
  return table[static_cast<size_t>(k % 100)];
}

// The element at table index k is made when V(k) - 2·amount > -1.01, in double precision.
inline bool KeepTest(const VariationTable& table, int64_t k, float amount) {
  return static_cast<double>(Variation(table, k)) - 2.0 * static_cast<double>(amount) > -1.01;
}

}  // namespace sylvek
