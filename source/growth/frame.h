// Turning frames: single-precision rotations of component pairs, frames and frame products.
#pragma once

#include "source/growth/records.h"

namespace sylvek {

// a ← a·cos(angle) − b·sin(angle), b ← a·sin(angle) + b·cos(angle), from the entry values,
// cosine and sine in single precision. A positive angle turns a toward b.
void RotatePair(float& a, float& b, float angle);

// RotatePair with the cosine and sine of its angle already taken.
inline void RotatePair(float& a, float& b, float c, float s) {
  const float a0 = a;
  const float b0 = b;
  a = a0 * c - b0 * s;
  b = a0 * s + b0 * c;
}

// The cosine and sine of an angle, in single precision, taken once for several turns.
struct Turn {
  float c;
  float s;
  explicit Turn(float angle);
};

// For each axis in order: RotatePair(y, z, alpha), then RotatePair(x, z, beta).
inline void RotateFrame(Frame& frame, float alpha, float beta) {
  const Turn first(alpha);
  const Turn second(beta);
  for (Vec3f& axis : frame.axis) {
    RotatePair(axis.y, axis.z, first.c, first.s);
    RotatePair(axis.x, axis.z, second.c, second.s);
  }
}

// a ← a·b with the axes as matrix rows: a frame given relative to b, placed in b's space.
// Each component is (x·b₀ + y·b₁) + z·b₂ in single precision. b must not be a.
void ComposeFrame(Frame& a, const Frame& b);

// Turns every axis of the frame by RotatePair on the same pair of components.
enum class Pair { ZY, XY, ZX };

inline void RotateAxes(Frame& frame, Pair pair, const Turn& turn) {
  // One loop per pair: the walk turns frames several times a segment.
  switch (pair) {
    case Pair::ZY:
      for (Vec3f& axis : frame.axis) RotatePair(axis.z, axis.y, turn.c, turn.s);
      return;
    case Pair::XY:
      for (Vec3f& axis : frame.axis) RotatePair(axis.x, axis.y, turn.c, turn.s);
      return;
    case Pair::ZX:
      for (Vec3f& axis : frame.axis) RotatePair(axis.z, axis.x, turn.c, turn.s);
      return;
  }
}

inline void RotateAxes(Frame& frame, Pair pair, float angle) {
  RotateAxes(frame, pair, Turn(angle));
}

}  // namespace sylvek
