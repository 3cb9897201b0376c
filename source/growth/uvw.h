// The texture coordinates of a tube's quadrangles.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/types.h"

namespace sylvek {

// v at the start and end of segment k of a tube with S segments per level: 1 at a level's
// first ring down to 0 at its last.
struct SegmentV {
  double start;
  double end;
};

inline SegmentV SegmentTextureV(int32_t k, int32_t segmentsPerLevel) {
  const double inLevel = static_cast<double>(k % segmentsPerLevel);
  const double S = static_cast<double>(segmentsPerLevel);
  return {std::clamp(1.0 - inLevel / S, 0.0, 1.0), std::clamp(1.0 - (inLevel + 1.0) / S, 0.0, 1.0)};
}

// u at the two sides of quadrangle i of a ring of n sides: u falls from 1 over the first half
// of the ring and rises from 1 to 2 over the second.
struct QuadrangleU {
  double ui;
  double uj;
};

inline QuadrangleU RingU(int32_t i, int32_t n) {
  const double du = std::clamp(2.0 / static_cast<double>(n), 0.0, 1.0);
  if (i < n / 2) return {1.0 - static_cast<double>(i) * du, 1.0 - static_cast<double>(i + 1) * du};
  return {static_cast<double>(i) * du, static_cast<double>(i + 1) * du};
}

// RingU of every quadrangle of a ring of n sides (1 ≤ n ≤ 64), computed once for every n.
const QuadrangleU* RingUOf(int32_t sides);

inline host::UVWStruct QuadrangleUVW(QuadrangleU u, SegmentV v) {
  return {{u.ui, v.start, 0}, {u.ui, v.end, 0}, {u.uj, v.end, 0}, {u.uj, v.start, 0}};
}

// The UVWs of quadrangle i of a ring of n sides in a segment of texture height v.
inline host::UVWStruct QuadrangleUVW(int32_t i, int32_t n, SegmentV v) {
  return QuadrangleUVW(RingU(i, n), v);
}

}  // namespace sylvek
