// Periodic value and cell noise on an integer lattice that wraps, for textures that tile:
// hash-based, in double precision, the same bits on every run and machine.
#pragma once

#include <cstdint>

namespace app {

// A 32-bit hash of a lattice point and a seed (integer mixing only).
uint32_t LatticeHash(int32_t x, int32_t y, uint32_t seed);
// The hash as a number in [0, 1).
double LatticeValue(int32_t x, int32_t y, uint32_t seed);

// Value noise in [0, 1] at (x, y) in lattice cells, smoothly interpolated, repeating every
// `periodX` cells in x and `periodY` in y (both at least 1).
double PeriodicNoise(double x, double y, int periodX, int periodY, uint32_t seed);

// `octaves` layers of PeriodicNoise, each at twice the cells and half the weight of the one
// before, normalised to [0, 1]; it repeats with the first layer's periods.
double PeriodicFractal(double x, double y, int periodX, int periodY, int octaves, uint32_t seed);

// The distances from (x, y) to the nearest and second nearest of one jittered point per cell
// of a lattice repeating every `periodX` by `periodY` cells, with the nearest cell's hash.
struct CellDistances {
  double nearest = 0;
  double second = 0;
  uint32_t cell = 0;
};
CellDistances PeriodicCells(double x, double y, int periodX, int periodY, uint32_t seed);

}  // namespace app
