// Periodic lattice noise.
#include "app/materials/noise.h"

#include <cmath>
#include <limits>

namespace app {
namespace {

// The % operator keeps the dividend's sign, so a negative cell gets the period added: Wrap(-1, 4)
// has m = -1 and returns 3, the cell to the left of 0. A period of 0 would divide by zero.
int32_t Wrap(int64_t i, int period) {
  const int64_t m = i % period;
  return static_cast<int32_t>(m < 0 ? m + period : m);
}

// The smooth step 3t² − 2t³: value noise without creases at the cell edges.
double Fade(double t) {
  return t * t * (3.0 - 2.0 * t);
}

}  // namespace

uint32_t LatticeHash(int32_t x, int32_t y, uint32_t seed) {
  // Two rounds of a multiply-xorshift mix (the finaliser of MurmurHash3).
  uint32_t h =
      seed ^ (static_cast<uint32_t>(x) * 0x9E3779B1u) ^ (static_cast<uint32_t>(y) * 0x85EBCA77u);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

double LatticeValue(int32_t x, int32_t y, uint32_t seed) {
  return static_cast<double>(LatticeHash(x, y, seed)) / 4294967296.0;
}

// The cell's four corners are wrapped before they are hashed, so the last column blends towards
// column 0 and the tile has no seam: with periodX 4, x = 3.5 mixes columns 3 and 0.
double PeriodicNoise(double x, double y, int periodX, int periodY, uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  const double tx = Fade(x - fx), ty = Fade(y - fy);
  const int32_t x0 = Wrap(ix, periodX), x1 = Wrap(ix + 1, periodX);
  const int32_t y0 = Wrap(iy, periodY), y1 = Wrap(iy + 1, periodY);
  const double a = LatticeValue(x0, y0, seed), b = LatticeValue(x1, y0, seed);
  const double c = LatticeValue(x0, y1, seed), d = LatticeValue(x1, y1, seed);
  const double top = a + (b - a) * tx;
  const double bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

double PeriodicFractal(double x, double y, int periodX, int periodY, int octaves, uint32_t seed) {
  double sum = 0, weight = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    // Each octave has its own seed, so the layers do not repeat one another's lattice values.
    sum += weight * PeriodicNoise(x, y, periodX, periodY, seed + static_cast<uint32_t>(o));
    total += weight;
    weight *= 0.5;
    // The periods double along with the coordinates, which keeps every layer repeating over the
    // first layer's span.
    x *= 2, y *= 2, periodX *= 2, periodY *= 2;
  }
  // Three octaves weigh 1 + 0.5 + 0.25 = 1.75. At least one octave is needed, or this is 0 / 0.
  return sum / total;
}

CellDistances PeriodicCells(double x, double y, int periodX, int periodY, uint32_t seed) {
  const auto ix = static_cast<int64_t>(std::floor(x)), iy = static_cast<int64_t>(std::floor(y));
  CellDistances d{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), 0};
  for (int64_t j = iy - 1; j <= iy + 1; ++j) {
    for (int64_t i = ix - 1; i <= ix + 1; ++i) {
      // Only the hash takes the wrapped cell. The point's position keeps the unwrapped i and j, so
      // that across the tile's edge its distance is still that of a neighbour.
      const int32_t wx = Wrap(i, periodX), wy = Wrap(j, periodY);
      const uint32_t h = LatticeHash(wx, wy, seed);
      // The point's place inside its cell, from two halves of the hash.
      const double px = static_cast<double>(i) + 0.1 + 0.8 * (h & 0xFFFFu) / 65536.0;
      const double py = static_cast<double>(j) + 0.1 + 0.8 * (h >> 16) / 65536.0;
      const double dist = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      if (dist < d.nearest) {
        // The old nearest moves down to second before it is overwritten.
        d.second = d.nearest;
        d.nearest = dist;
        d.cell = h;
      } else if (dist < d.second) {
        d.second = dist;
      }
    }
  }
  return d;
}

}  // namespace app
