// The bark patterns: a height, a tone and a roughness at each point of a tile that wraps.
#include "app/materials/bark_texture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/materials/noise.h"

namespace app {
namespace {

// One point of a pattern: height 0 (deepest) to 1, a tone per channel multiplying the look's
// colour before the mean is set, and a roughness 0 to 1.
struct BarkSample {
  double height = 0.5;
  std::array<double, 3> tone{1, 1, 1};
  double roughness = 0.9;
};

// How deep a pattern's relief is: the normal's tilt per unit of height slope, and how much of
// the light its deepest places lose.
struct Relief {
  double normal = 0;
  double occlusion = 0;
};

double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

double SmoothStep(double a, double b, double v) {
  const double t = Clamp01((v - a) / (b - a));
  return t * t * (3.0 - 2.0 * t);
}

double Fract(double v) {
  return v - std::floor(v);
}

std::array<double, 3> Grey(double v) {
  return {v, v, v};
}

// Broad ridges split by deep narrow furrows: the furrows are where a field stretched down the
// tile crosses its middle, so they run down it and wander a little.
BarkSample Furrowed(double s, double t) {
  const double warp = (PeriodicFractal(s * 4, t * 2, 4, 2, 3, 11) - 0.5) * 0.8;
  const double field = 0.75 * PeriodicNoise(s * 12 + warp, t * 2, 12, 2, 12) +
                       0.25 * PeriodicNoise(s * 24 + warp, t * 5, 24, 5, 15);
  double h = SmoothStep(0.0, 0.4, std::fabs(2.0 * field - 1.0));
  // Short cross cracks on the ridges.
  const double crack = PeriodicNoise(s * 14 + warp, t * 16, 14, 16, 13);
  h *= 1.0 - 0.3 * SmoothStep(0.8, 0.92, crack);
  const double grain = PeriodicFractal(s * 32, t * 32, 32, 32, 3, 14);
  const double tone = 0.45 + 0.7 * h + 0.2 * (grain - 0.5);
  return {h, {tone, tone, tone * (1.0 + 0.06 * h)}, 0.8 + 0.15 * (1.0 - h)};
}

// Fine grain with faint streaks along the tile.
BarkSample Smooth(double s, double t) {
  const double streak = PeriodicFractal(s * 24, t * 4, 24, 4, 3, 21);
  const double grain = PeriodicFractal(s * 64, t * 16, 64, 16, 2, 22);
  const double h = 0.5 + 0.3 * (streak - 0.5) + 0.2 * (grain - 0.5);
  const double tone = 0.9 + 0.2 * h;
  return {h, Grey(tone), 0.65 + 0.1 * grain};
}

// How much of a dark horizontal dash covers (s, t): one chance of a dash per cell of an
// 8 x 40 lattice that wraps, each dash 1.5 to 3 pixels thick and up to 1.6 cells long.
double Lenticel(double s, double t) {
  constexpr int ACROSS = 8, ALONG = 40;
  const double x = s * ACROSS, y = t * ALONG;
  const auto ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
  double cover = 0;
  for (int32_t i = ix - 1; i <= ix + 1; ++i) {
    const int32_t wx = (i % ACROSS + ACROSS) % ACROSS, wy = (iy % ALONG + ALONG) % ALONG;
    const uint32_t h = LatticeHash(wx, wy, 31);
    if ((h & 0xFF) > 150) continue;
    const double cx = i + ((h >> 8) & 0xFF) / 256.0;
    const double cy = iy + 0.25 + 0.5 * ((h >> 16) & 0xFF) / 256.0;
    const double half = 0.25 + 0.55 * (h >> 24) / 256.0;
    const double thick = (1.5 + 1.5 * ((h >> 4) & 0xF) / 16.0) / (BARK_TEXTURE_SIDE / ALONG);
    const double dx = std::fabs(x - cx) / half, dy = std::fabs(y - cy) / (0.5 * thick);
    if (dx < 1 && dy < 1) cover = std::max(cover, (1 - dx * dx) > 0.3 ? 1.0 : (1 - dx * dx) / 0.3);
  }
  return cover;
}

// White bark with dark horizontal lenticels and a few dark patches.
BarkSample Birch(double s, double t) {
  const double faint = PeriodicFractal(s * 8, t * 8, 8, 8, 3, 32);
  const double patch = SmoothStep(0.73, 0.78, PeriodicFractal(s * 3, t * 3, 3, 3, 4, 33));
  const double dash = Lenticel(s, t);
  const double dark = std::max(patch * 0.8, dash);
  const double tone = (1.08 + 0.1 * (faint - 0.5)) * (1.0 - 0.78 * dark);
  const double h = 0.6 + 0.2 * (faint - 0.5) - 0.35 * dash - 0.1 * patch;
  return {h, {tone, tone * (1.0 - 0.05 * dark), tone * (1.0 - 0.1 * dark)}, 0.55 + 0.35 * dark};
}

// Scaly plates, taller than wide, split by cracks; each plate has its own tone.
BarkSample Plated(double s, double t) {
  const double warp = (PeriodicFractal(s * 4, t * 4, 4, 4, 2, 41) - 0.5) * 0.5;
  const CellDistances c = PeriodicCells(s * 7 + warp, t * 4, 7, 4, 42);
  const double h = SmoothStep(0.03, 0.22, c.second - c.nearest);
  const double own = 0.85 + 0.3 * (c.cell >> 8) / 16777216.0;
  const double scale = PeriodicFractal(s * 48, t * 48, 48, 48, 2, 43);
  const double plate = own * (0.92 + 0.16 * scale);
  const std::array<double, 3> red{1.12 * plate, 0.96 * plate, 0.86 * plate};
  const std::array<double, 3> crack{0.38, 0.36, 0.36};
  std::array<double, 3> tone;
  for (int k = 0; k < 3; ++k) tone[k] = crack[k] + (red[k] - crack[k]) * h;
  return {h * (0.85 + 0.15 * scale), tone, 0.75 + 0.2 * (1.0 - h)};
}

// The height of a ridge across a stripe: 1 on its crest, 0 between stripes.
double Stripe(double phase) {
  return SmoothStep(0.35, 0.95, 1.0 - std::fabs(2.0 * Fract(phase) - 1.0));
}

// Long ridges in two families leaning slightly either way, fading in and out so that they
// seem to weave; the lean is one stripe per tile, so the pattern still wraps.
BarkSample Fibrous(double s, double t) {
  const double warp = (PeriodicFractal(s * 3, t * 2, 3, 2, 2, 51) - 0.5) * 0.8;
  const double a = Stripe(s * 14 + t + warp);
  const double b = Stripe(s * 14 - t + 0.7 * warp + 0.5);
  const double fadeA = PeriodicNoise(s * 14, t * 3, 14, 3, 52);
  const double fadeB = PeriodicNoise(s * 14, t * 3, 14, 3, 53);
  const double h = std::max(a * (0.35 + 0.65 * fadeA), b * (0.35 + 0.65 * fadeB));
  const double grain = PeriodicFractal(s * 40, t * 10, 40, 10, 2, 54);
  const double tone = 0.55 + 0.65 * h + 0.15 * (grain - 0.5);
  return {h, {tone, tone * 1.02, tone * 0.97}, 0.78 + 0.15 * (1.0 - h)};
}

BarkSample SampleOf(BarkPattern pattern, double s, double t) {
  switch (pattern) {
    case BarkPattern::Furrowed:
      return Furrowed(s, t);
    case BarkPattern::Smooth:
      return Smooth(s, t);
    case BarkPattern::Birch:
      return Birch(s, t);
    case BarkPattern::Plated:
      return Plated(s, t);
    case BarkPattern::Fibrous:
      return Fibrous(s, t);
  }
  return {};
}

Relief ReliefOf(BarkPattern pattern) {
  switch (pattern) {
    case BarkPattern::Furrowed:
      return {24, 0.6};
    case BarkPattern::Smooth:
      return {4, 0.15};
    case BarkPattern::Birch:
      return {6, 0.2};
    case BarkPattern::Plated:
      return {14, 0.55};
    case BarkPattern::Fibrous:
      return {16, 0.45};
  }
  return {};
}

uint8_t Byte(double v) {
  return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0));
}

Image NewImage(int side, int channels) {
  Image image;
  image.width = image.height = side;
  image.channels = channels;
  image.pixels.assign(static_cast<size_t>(side) * side * channels, 0);
  return image;
}

}  // namespace

Image NormalMapOfHeight(const double* height, int side, double relief) {
  Image normal = NewImage(side, 3);
  const auto at = [&](int col, int row) {
    return height[static_cast<size_t>((row + side) % side) * side + (col + side) % side];
  };
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      const double dCol = 0.5 * (at(col + 1, row) - at(col - 1, row)) * relief;
      const double dRow = 0.5 * (at(col, row + 1) - at(col, row - 1)) * relief;
      // The normal of z = h(x, y) is (−∂h/∂x, −∂h/∂y, 1), with y up the image = −row.
      const double nx = -dCol, ny = dRow, length = std::sqrt(nx * nx + ny * ny + 1.0);
      uint8_t* p = &normal.pixels[(static_cast<size_t>(row) * side + col) * 3];
      p[0] = Byte(0.5 + 0.5 * nx / length);
      p[1] = Byte(0.5 + 0.5 * ny / length);
      p[2] = Byte(0.5 + 0.5 / length);
    }
  }
  return normal;
}

BarkImages MakeBarkImages(const BarkLook& look) {
  constexpr int N = BARK_TEXTURE_SIDE;
  std::vector<BarkSample> samples(static_cast<size_t>(N) * N);
  std::array<double, 3> mean{0, 0, 0};
  for (int row = 0; row < N; ++row) {
    for (int col = 0; col < N; ++col) {
      BarkSample& b = samples[static_cast<size_t>(row) * N + col];
      b = SampleOf(look.pattern, static_cast<double>(col) / N, static_cast<double>(row) / N);
      for (int k = 0; k < 3; ++k) mean[k] += b.tone[k];
    }
  }
  // Each channel's tones are scaled so that their mean is the look's colour.
  std::array<double, 3> gain;
  for (int k = 0; k < 3; ++k) {
    gain[k] = mean[k] > 0 ? look.color[k] / (mean[k] / (static_cast<double>(N) * N)) : 0.0;
  }
  const Relief relief = ReliefOf(look.pattern);
  BarkImages images{NewImage(N, 3), {}, NewImage(N, 3)};
  std::vector<double> height(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const BarkSample& b = samples[i];
    for (int k = 0; k < 3; ++k) images.color.pixels[3 * i + k] = Byte(b.tone[k] * gain[k]);
    images.occlusion.pixels[3 * i] = Byte(1.0 - relief.occlusion * (1.0 - Clamp01(b.height)));
    images.occlusion.pixels[3 * i + 1] = Byte(b.roughness);
    images.occlusion.pixels[3 * i + 2] = 0;
    height[i] = b.height;
  }
  images.normal = NormalMapOfHeight(height.data(), N, relief.normal);
  return images;
}

}  // namespace app
