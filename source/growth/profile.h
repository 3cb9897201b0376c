// The radius profile of a path and the trunk's first ring.
#pragma once

#include "source/growth/records.h"

namespace sylvek {

// Fills entries 0 … L·S + 1 of `profile`: the radius falls linearly with the length along
// the path, from `radius` to 0, while segments shorten by `lengthRatio` per level. L·S must be
// at most PATH_CAPACITY.
void BuildRadiusProfile(RadiusProfile& profile, int32_t levels, int32_t segmentsPerLevel,
                        float length, float lengthRatio, float radius);

// The angle step 2π / n of a ring of n points, formed in double and rounded to float.
float RingAngleStep(int32_t sides);

// cos and sin of the angles float(i) · RingAngleStep(n) of a ring of n points (1 ≤ n ≤ 64),
// computed once for every n with the same bits as computing them on the spot.
struct RingTrig {
  float cos[RING_CAPACITY];
  float sin[RING_CAPACITY];
};
const RingTrig& RingTrigOf(int32_t sides);

// The first `sides` points of `ring`: a circle of `radius` in the XZ plane from +x toward +z.
void BuildFirstRing(Vec3f* ring, int32_t sides, float radius);

}  // namespace sylvek
