// Single-precision sine, cosine and two-argument arc tangent that give the same bits on every
// machine and in every build, so equal parameters give the same tree everywhere.
#pragma once

namespace sylvek {

// sin(x) in single precision, bit for bit what glibc 2.36's sinf gives on a processor with FMA,
// whether or not this processor has FMA. Infinities and NaN give NaN.
float Sine(float x);

// cos(x), under the same contract as Sine (glibc 2.36's cosf with FMA).
float Cosine(float x);

// Sine(x) and Cosine(x) from one range reduction.
void SineCosine(float x, float& sine, float& cosine);

// atan2(y, x) in single precision, bit for bit what glibc 2.36's atan2f gives (its float
// algorithm has no fused step), including signed zeros, infinities and NaN. Unlike Sine and
// Cosine it needs the build's -ffp-contract=off.
float Atan2(float y, float x);

}  // namespace sylvek
