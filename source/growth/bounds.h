// The bounding box of a mesh's points.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace sylvek {

struct Bounds {
  host::Vector min, max;
};

// The box of no point, inside out, which is what the host reads for a build without points.
constexpr Bounds EMPTY_BOUNDS{{1e6, 1e6, 1e6}, {-1e6, -1e6, -1e6}};

// Per component, the smallest and largest of `count` (≥ 1) points, taken in order from the
// first point: a NaN is never taken (unless the first point has it) and of equal values the
// first stays. Several threads give the same bits, signed zeros included.
Bounds BoundsOf(const host::Vector* points, int64_t count, int threads);

}  // namespace sylvek
