// The radius profile of a path and the trunk's first ring.
#include "source/growth/profile.h"

#include <cmath>
#include <numbers>

namespace sylvek {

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
  profile[segments] = 0;
  profile[segments + 1] = 0;
}

float RingAngleStep(int32_t sides) {
  return static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(sides));
}

void BuildFirstRing(Vec3f* ring, int32_t sides, float radius) {
  if (sides <= 0) return;
  const float step = RingAngleStep(sides);
  for (int32_t i = 0; i < sides; ++i) {
    const float angle = static_cast<float>(i) * step;
    ring[i] = {std::cos(angle) * radius, 0, std::sin(angle) * radius};
  }
}

}  // namespace sylvek
