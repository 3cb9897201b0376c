// Turning frames.
#include "source/growth/frame.h"

#include <cmath>

namespace sylvek {

void RotatePair(float& a, float& b, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float a0 = a;
  const float b0 = b;
  a = a0 * c - b0 * s;
  b = a0 * s + b0 * c;
}

void RotateFrame(Frame& frame, float alpha, float beta) {
  for (Vec3f& axis : frame.axis) {
    RotatePair(axis.y, axis.z, alpha);
    RotatePair(axis.x, axis.z, beta);
  }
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

void RotateAxes(Frame& frame, Pair pair, float angle) {
  for (Vec3f& axis : frame.axis) {
    switch (pair) {
      case Pair::ZY: RotatePair(axis.z, axis.y, angle); break;
      case Pair::XY: RotatePair(axis.x, axis.y, angle); break;
      case Pair::ZX: RotatePair(axis.z, axis.x, angle); break;
    }
  }
}

}  // namespace sylvek
