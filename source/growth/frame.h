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
void RotateFrame(Frame& frame, float alpha, float beta);

// a ← a·b with the axes as matrix rows: a frame given relative to b, placed in b's space.
// Each component is (x·b₀ + y·b₁) + z·b₂ in single precision. b must not be a.
void ComposeFrame(Frame& a, const Frame& b);

// Turns every axis of the frame by RotatePair on the same pair of components.
enum class Pair { ZY, XY, ZX };
void RotateAxes(Frame& frame, Pair pair, float angle);
void RotateAxes(Frame& frame, Pair pair, const Turn& turn);

}  // namespace sylvek
