// The variation table and its seeded orders.
#include "source/growth/variation.h"

#include <utility>

namespace sylvek {

const VariationTable g_variation = {
    -0.821f, 0.234f,  0.906f,  -0.951f, 0.829f,  -0.691f, -0.933f, 0.382f,  -0.165f, 0.197f,
    0.588f,  -0.171f, 0.706f,  -0.688f, 0.792f,  -0.243f, -0.580f, -0.071f, 0.296f,  0.328f,
    -0.440f, -0.230f, 0.507f,  -0.131f, 0.312f,  -0.179f, 0.807f,  0.393f,  0.392f,  -0.687f,
    0.937f,  -0.882f, 0.817f,  -0.850f, 0.228f,  0.020f,  -0.798f, -0.648f, -0.219f, -0.184f,
    -0.496f, -0.653f, 0.321f,  0.049f,  -0.913f, -0.151f, 0.567f,  0.329f,  -0.814f, -0.486f,
    0.903f,  -0.542f, 0.609f,  -0.600f, -0.453f, -0.027f, 0.632f,  -0.821f, 0.940f,  0.083f,
    0.199f,  0.929f,  -0.138f, 0.298f,  -0.967f, 0.826f,  -0.653f, 0.091f,  -0.655f, 0.687f,
    -0.712f, -0.006f, -0.660f, 0.993f,  0.021f,  0.896f,  -0.943f, -0.535f, 0.619f,  -0.066f,
    -0.017f, 0.655f,  -0.757f, -0.839f, 0.233f,  -0.137f, -0.588f, -0.077f, 0.878f,  -0.972f,
    0.360f,  0.995f,  0.652f,  0.659f,  -0.503f, 0.914f,  -0.474f, 0.548f,  -0.631f, 0.932f,
};

namespace {

// SplitMix64: a documented, tiny generator whose every output bit depends on the whole seed.
struct SplitMix64 {
  uint64_t state;
  uint64_t Next() {
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

}  // namespace

VariationTable VariationTableFor(int32_t seed) {
  VariationTable table = g_variation;
  if (seed == 0) return table;
  // The seed's 32 bits, widened: negative seeds are as good as positive ones.
  SplitMix64 random{static_cast<uint32_t>(seed)};
  for (size_t i = table.size() - 1; i > 0; --i) {
    const auto j = static_cast<size_t>(random.Next() % (i + 1));
    std::swap(table[i], table[j]);
  }
  return table;
}

}  // namespace sylvek
