// Sine, cosine and arc tangent in single precision with the same bits on every machine.
//
// Sine and cosine follow the algorithm of Arm's optimized-routines sinf/cosf (Copyright (c) 2018,
// Arm Limited, MIT licence), which glibc 2.36 ships. glibc builds it twice on x86-64 and picks at
// run time the build where the compiler fused each a·b + c; the trees were grown with that one.
// The two builds differ only where x − n·π/2 cancels, near multiples of π/2, and there only
// because the unfused product n·π/2 is rounded. Here π/2 is split so that the reduction is exact
// without a fused step; the polynomials then run in plain double precision, whose results round
// to the fused build's floats on all 2^32 inputs (bench/trig_check.cpp shows it).
//
// The arc tangent follows fdlibm's atan2f/atanf (Copyright (C) 1993 by Sun Microsystems, Inc.
// "Permission to use, copy, modify, and distribute this software is freely granted, provided
// that this notice is preserved."), as glibc 2.36 ships it; it is all single-precision steps.
#include "source/growth/trig.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace sylvek {
namespace {

// The polynomial coefficients of one half-turn: the second negates the cosine for free.
struct Poly {
  double c0, c1, c2, c3, c4, s1, s2, s3;
};

constexpr Poly POLY[2] = {
    {0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
     0x1.99343027bf8c3p-16, -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13},
    {-0x1p0, 0x1.ffffffd0c621cp-2, -0x1.55553e1068f19p-5, 0x1.6c087e89a359dp-10,
     -0x1.99343027bf8c3p-16, -0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13},
};

constexpr double QUADRANT_SIGN[4] = {1.0, -1.0, -1.0, 1.0};
// 2/π·2^24: the quadrant is rounded in fixed point so negative arguments round like positive.
constexpr double INV_HALF_PI_24 = 0x1.45F306DC9C883p+23;
constexpr double HALF_PI = 0x1.921FB54442D18p0;
// HALF_PI = HALF_PI_HI + HALF_PI_LO with 46 and 7 significant bits: for a quadrant below 2^7
// both products are exact and x − n·HALF_PI_HI is exact (the two are within a factor of two).
constexpr double HALF_PI_HI = std::bit_cast<double>(std::bit_cast<uint64_t>(HALF_PI) & ~0x7Full);
constexpr double HALF_PI_LO = HALF_PI - HALF_PI_HI;
// 2π·2^-64, the weight of the large reduction's fixed-point remainder.
constexpr double PI_63 = 0x1.921FB54442D18p-62;

// 4/π to 192 bits; each entry adds 8 bits so every read is aligned.
constexpr uint32_t INV_PIO4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};

inline uint32_t AbsTop12(float x) {
  return (std::bit_cast<uint32_t>(x) >> 20) & 0x7ff;
}

// x + x³·s1 + x⁵·(s2 + x²·s3), in the reference's order and grouping.
inline double SinePoly(double x, double x2, const Poly& p) {
  const double x3 = x * x2;
  const double s1 = p.s2 + x2 * p.s3;
  const double x5 = x3 * x2;
  const double s = x + x3 * p.s1;
  return s + x5 * s1;
}

// c0 + x²·c1 + x⁴·c2 + x⁶·(c3 + x²·c4).
inline double CosinePoly(double x2, const Poly& p) {
  const double x4 = x2 * x2;
  const double c2 = p.c3 + x2 * p.c4;
  const double c1 = p.c0 + x2 * p.c1;
  const double x6 = x4 * x2;
  const double c = c1 + x4 * p.c2;
  return c + x6 * c2;
}

// The argument reduced to [−π/4, π/4] with the signs folded in: sine is the odd polynomial of x
// when quadrant is even, the even one otherwise, with poly's sign.
struct Reduced {
  double x;
  int quadrant;
  const Poly* poly;
};

// |x| in [π/4, 120): one step of n·π/2, with the bits of a fused x − n·π/2.
inline Reduced ReduceFast(double x) {
  const double r = x * INV_HALF_PI_24;
  const int n = (static_cast<int>(r) + 0x800000) >> 24;
  const double nd = static_cast<double>(n);
  const double reduced = (x - nd * HALF_PI_HI) - nd * HALF_PI_LO;
  return {reduced * QUADRANT_SIGN[n & 3], n, &POLY[(n & 2) != 0]};
}

// |x| ≥ 120: the exact fixed-point remainder of x·4/π from the 192-bit table.
Reduced ReduceLarge(float y) {
  uint32_t xi = std::bit_cast<uint32_t>(y);
  const uint32_t* arr = &INV_PIO4[(xi >> 26) & 15];
  const int shift = static_cast<int>((xi >> 23) & 7);
  const int sign = static_cast<int>(xi >> 31);
  xi = ((xi & 0xffffff) | 0x800000) << shift;
  uint64_t res0 = static_cast<uint64_t>(xi * arr[0]);
  const uint64_t res1 = static_cast<uint64_t>(xi) * arr[4];
  const uint64_t res2 = static_cast<uint64_t>(xi) * arr[8];
  res0 = (res2 >> 32) | (res0 << 32);
  res0 += res1;
  const uint64_t n = (res0 + (1ull << 61)) >> 62;
  res0 -= n << 62;
  const double x = static_cast<double>(static_cast<int64_t>(res0)) * PI_63;
  const int q = static_cast<int>(n) + sign;
  return {x * QUADRANT_SIGN[q & 3], static_cast<int>(n), &POLY[(q & 2) != 0]};
}

// The sine or the cosine of the reduced argument: an odd quadrant swaps the polynomials.
inline float SineOf(const Reduced& r) {
  const double x2 = r.x * r.x;
  return static_cast<float>((r.quadrant & 1) == 0 ? SinePoly(r.x, x2, *r.poly)
                                                  : CosinePoly(x2, *r.poly));
}

inline float CosineOf(const Reduced& r) {
  const double x2 = r.x * r.x;
  return static_cast<float>((r.quadrant & 1) != 0 ? SinePoly(r.x, x2, *r.poly)
                                                  : CosinePoly(x2, *r.poly));
}

// The NaN of an infinite or NaN argument, with the bits the reference gives it on x86-64.
float Invalid(float x) {
  return (x - x) / (x - x);
}

// Reduces |y| ≥ π/4; false for an infinity or NaN.
inline bool Reduce(float y, Reduced& r) {
  if (AbsTop12(y) < AbsTop12(120.0f)) {
    r = ReduceFast(static_cast<double>(y));
    return true;
  }
  if (AbsTop12(y) < AbsTop12(INFINITY)) {
    r = ReduceLarge(y);
    return true;
  }
  return false;
}

constexpr float PIO4_FLOAT = 0x1.921FB54442D18p-1f;

// atan of the breakpoints 0.5, 1, 1.5 and ∞, each as a high and a low part.
constexpr float ATAN_HI[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f,
                              1.5707962513e+00f};
constexpr float ATAN_LO[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f,
                              7.5497894159e-08f};
constexpr float ATAN_POLY[11] = {3.3333334327e-01f,  -2.0000000298e-01f, 1.4285714924e-01f,
                                 -1.1111110449e-01f, 9.0908870101e-02f,  -7.6918758452e-02f,
                                 6.6610731184e-02f,  -5.8335702866e-02f, 4.9768779427e-02f,
                                 -3.6531571299e-02f, 1.6285819933e-02f};
constexpr float PI_FLOAT = 3.1415927410e+00f;
constexpr float PI_LO = -8.7422776573e-08f;
constexpr float HALF_PI_FLOAT = 1.5707963705e+00f;
constexpr float QUARTER_PI_FLOAT = 7.8539818525e-01f;

// The breakpoint of |x| (−1 below 0.4375) and x moved next to it.
int AtanBreakpoint(float& x, uint32_t ix) {
  if (ix < 0x3ee00000) return -1;
  x = std::fabs(x);
  if (ix < 0x3f300000) {
    x = (2.0f * x - 1.0f) / (2.0f + x);
    return 0;
  }
  if (ix < 0x3f980000) {
    x = (x - 1.0f) / (x + 1.0f);
    return 1;
  }
  if (ix < 0x401c0000) {
    x = (x - 1.5f) / (1.0f + 1.5f * x);
    return 2;
  }
  x = -1.0f / x;
  return 3;
}

float Atan(float x) {
  const auto hx = std::bit_cast<int32_t>(x);
  const uint32_t ix = static_cast<uint32_t>(hx) & 0x7fffffff;
  if (ix >= 0x4c000000) {  // |x| ≥ 2^25, or NaN
    if (ix > 0x7f800000) return x + x;
    return hx > 0 ? ATAN_HI[3] + ATAN_LO[3] : -ATAN_HI[3] - ATAN_LO[3];
  }
  if (ix < 0x31000000) return x;  // |x| < 2^-29
  const int id = AtanBreakpoint(x, ix);
  const float z = x * x;
  const float w = z * z;
  // The odd and even terms of Σ aT[i]·z^(i+1), each by Horner in w.
  const float* a = ATAN_POLY;
  const float s1 = z * (a[0] + w * (a[2] + w * (a[4] + w * (a[6] + w * (a[8] + w * a[10])))));
  const float s2 = w * (a[1] + w * (a[3] + w * (a[5] + w * (a[7] + w * a[9]))));
  if (id < 0) return x - x * (s1 + s2);
  const float r = ATAN_HI[id] - ((x * (s1 + s2) - ATAN_LO[id]) - x);
  return hx < 0 ? -r : r;
}

// atan2 when x or y is zero or infinite; m is 2·sign(x) + sign(y).
bool Atan2Edge(int32_t hy, uint32_t ix, uint32_t iy, int m, float y, float& out) {
  if (iy == 0) {
    out = m < 2 ? y : (m == 2 ? PI_FLOAT : -PI_FLOAT);
    return true;
  }
  if (ix == 0) {
    out = hy < 0 ? -HALF_PI_FLOAT : HALF_PI_FLOAT;
    return true;
  }
  if (ix == 0x7f800000) {
    const float both[4] = {QUARTER_PI_FLOAT, -QUARTER_PI_FLOAT, 3.0f * QUARTER_PI_FLOAT,
                           -3.0f * QUARTER_PI_FLOAT};
    const float xOnly[4] = {0.0f, -0.0f, PI_FLOAT, -PI_FLOAT};
    out = iy == 0x7f800000 ? both[m] : xOnly[m];
    return true;
  }
  if (iy == 0x7f800000) {
    out = hy < 0 ? -HALF_PI_FLOAT : HALF_PI_FLOAT;
    return true;
  }
  return false;
}

}  // namespace

float Sine(float y) {
  Reduced r{static_cast<double>(y), 0, &POLY[0]};
  if (AbsTop12(y) < AbsTop12(PIO4_FLOAT)) {
    if (AbsTop12(y) < AbsTop12(0x1p-12f)) return y;
  } else if (!Reduce(y, r)) {
    return Invalid(y);
  }
  return SineOf(r);
}

float Cosine(float y) {
  Reduced r{static_cast<double>(y), 0, &POLY[0]};
  if (AbsTop12(y) < AbsTop12(PIO4_FLOAT)) {
    if (AbsTop12(y) < AbsTop12(0x1p-12f)) return 1.0f;
  } else if (!Reduce(y, r)) {
    return Invalid(y);
  }
  return CosineOf(r);
}

void SineCosine(float y, float& sine, float& cosine) {
  Reduced r{static_cast<double>(y), 0, &POLY[0]};
  if (AbsTop12(y) < AbsTop12(PIO4_FLOAT)) {
    if (AbsTop12(y) < AbsTop12(0x1p-12f)) {
      sine = y;
      cosine = 1.0f;
      return;
    }
  } else if (!Reduce(y, r)) {
    sine = cosine = Invalid(y);
    return;
  }
  // Both polynomials once; an odd quadrant swaps them.
  const double x2 = r.x * r.x;
  const auto odd = static_cast<float>(SinePoly(r.x, x2, *r.poly));
  const auto even = static_cast<float>(CosinePoly(x2, *r.poly));
  const bool swapped = (r.quadrant & 1) != 0;
  sine = swapped ? even : odd;
  cosine = swapped ? odd : even;
}

float Atan2(float y, float x) {
  const auto hx = std::bit_cast<int32_t>(x);
  const auto hy = std::bit_cast<int32_t>(y);
  const uint32_t ix = static_cast<uint32_t>(hx) & 0x7fffffff;
  const uint32_t iy = static_cast<uint32_t>(hy) & 0x7fffffff;
  if (ix > 0x7f800000 || iy > 0x7f800000) return x + y;
  if (hx == 0x3f800000) return Atan(y);
  const int m = static_cast<int>(((static_cast<uint32_t>(hy) >> 31) & 1) |
                                 ((static_cast<uint32_t>(hx) >> 30) & 2));
  float edge = 0;
  if (Atan2Edge(hy, ix, iy, m, y, edge)) return edge;
  const int k = (static_cast<int>(iy) - static_cast<int>(ix)) >> 23;
  float z = 0;
  if (k > 60) {
    z = HALF_PI_FLOAT + 0.5f * PI_LO;  // |y/x| > 2^60
  } else if (hx < 0 && k < -60) {
    z = 0.0f;  // |y|/x < −2^60
  } else {
    z = Atan(std::fabs(y / x));
  }
  switch (m) {
    case 0:
      return z;
    case 1:
      return -z;
    case 2:
      return PI_FLOAT - (z - PI_LO);
    default:
      return (z - PI_LO) - PI_FLOAT;
  }
}

}  // namespace sylvek
