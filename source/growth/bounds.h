// The bounding box of a mesh's points.
#pragma once

#include <cstdint>

#include "host/types.h"

namespace sylvek {

struct Bounds {
  host::Vector min, max;
};

// Per component, the smallest and largest of `count` (≥ 1) points, taken in order from the
// first point: a NaN is never taken (unless the first point has it) and of equal values the
// first stays. Several threads give the same bits, signed zeros included.
Bounds BoundsOf(const host::Vector* points, int64_t count, int threads);

}  // namespace sylvek
