// Turning frames.
#include "source/growth/frame.h"

#include "source/growth/trig.h"

namespace sylvek {

// A zero angle is common (the gravity step's turns about the vertical): its cosine is 1 and its
// sine the angle itself, keeping the sign of a zero, as SineCosine gives them too.
Turn::Turn(float angle) : c(1.0f), s(angle) {
  if (angle != 0.0f) SineCosine(angle, s, c);
}

void RotatePair(float& a, float& b, float angle) {
  const Turn turn(angle);
  RotatePair(a, b, turn.c, turn.s);
}

void ComposeFrame(Frame& a, const Frame& b) {
  const Vec3f& b0 = b.axis[0];
  const Vec3f& b1 = b.axis[1];
  const Vec3f& b2 = b.axis[2];
  for (Vec3f& axis : a.axis) {
    const Vec3f v = axis;
    axis.x = (v.x * b0.x + v.y * b1.x) + v.z * b2.x;
    axis.y = (v.x * b0.y + v.y * b1.y) + v.z * b2.y;
    axis.z = (v.x * b0.z + v.y * b1.z) + v.z * b2.z;
  }
}

}  // namespace sylvek
