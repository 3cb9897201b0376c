// The forest's random numbers: SplitMix64, the same sequence on every machine and compiler
// (the standard library's distributions differ between implementations).
#pragma once

#include <cstdint>

namespace app {

class ForestRandom {
 public:
  explicit ForestRandom(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, 1), 53 bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // In [0, n); n above 0.
  uint64_t Below(uint64_t n) { return static_cast<uint64_t>(Uniform() * static_cast<double>(n)); }

 private:
  uint64_t state_;
};

// A stream of its own for item `index` of `seed`, whatever the order items are drawn in.
inline ForestRandom StreamOf(uint64_t seed, uint64_t index, uint64_t purpose) {
  ForestRandom mix(seed ^ (purpose * 0xD1B54A32D192ED03ull));
  const uint64_t base = mix.Next();
  return ForestRandom(base ^ ForestRandom(index).Next());
}

}  // namespace app
