// The radius profile of a path and the trunk's first ring.
#include "source/growth/profile.h"

#include <array>
#include <cmath>
#include <numbers>

#include "source/growth/trig.h"
#include "source/growth/uvw.h"

namespace sylvek {

// Prepares the radii and ring angles that growth starts from. The radius profile is written into
// the caller's array on each call, while the ring tables are static, built for every side count on
// first use and only read afterwards. The first ring scales a table row by the radius.
void BuildRadiusProfile(RadiusProfile& profile, int32_t levels, int32_t segmentsPerLevel,
                        float length, float lengthRatio, float radius) {
  const int32_t segments = levels * segmentsPerLevel;
  if (segments > 0) {
    const float firstSegment = length / static_cast<float>(segmentsPerLevel);
    // Sum of all segment lengths, level by level, segment by segment.
    float total = 0;
    float segmentLength = firstSegment;
    for (int32_t level = 0; level < levels; ++level) {
      for (int32_t s = 0; s < segmentsPerLevel; ++s) total += segmentLength;
      segmentLength *= lengthRatio;
    }
    // This run repeats the additions of the first, so entry k is the radius at the start of
    // segment k. Radius 10, length 4, ratio 0.5 and two levels of one segment give total 6 and
    // entries 10 and about 3.33.
    float along = 0;
    segmentLength = firstSegment;
    int32_t k = 0;
    for (int32_t level = 0; level < levels; ++level) {
      for (int32_t s = 0; s < segmentsPerLevel; ++s, ++k) {
        profile[k] = radius - (along / total) * radius;
        along += segmentLength;
      }
      segmentLength *= lengthRatio;
    }
  }
  // Outside the block, so a path without segments still gets its two zero entries.
  profile[segments] = 0;
  profile[segments + 1] = 0;
}

float RingAngleStep(int32_t sides) {
  return static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(sides));
}

const RingTrig& RingTrigOf(int32_t sides) {
  static const auto tables = [] {
    std::array<RingTrig, RING_CAPACITY + 1> all{};
    for (int32_t n = 1; n <= RING_CAPACITY; ++n) {
      const float step = RingAngleStep(n);
      for (int32_t i = 0; i < n; ++i) {
        const float angle = static_cast<float>(i) * step;
        SineCosine(angle, all[n].sin[i], all[n].cos[i]);
      }
    }
    return all;
  }();
  return tables[static_cast<size_t>(sides)];
}

const QuadrangleU* RingUOf(int32_t sides) {
  static const auto tables = [] {
    std::array<std::array<QuadrangleU, RING_CAPACITY>, RING_CAPACITY + 1> all{};
    for (int32_t n = 1; n <= RING_CAPACITY; ++n) {
      // Row n has only its first n entries computed, so an index must stay below the side count.
      for (int32_t i = 0; i < n; ++i) all[n][i] = RingU(i, n);
    }
    return all;
  }();
  return tables[static_cast<size_t>(sides)].data();
}

void BuildFirstRing(Vec3f* ring, int32_t sides, float radius) {
  // Must come before the lookup, which does not check its index.
  if (sides <= 0) return;
  const RingTrig& trig = RingTrigOf(sides);
  for (int32_t i = 0; i < sides; ++i) ring[i] = {trig.cos[i] * radius, 0, trig.sin[i] * radius};
}

}  // namespace sylvek
