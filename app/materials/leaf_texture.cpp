// The blade and the needle card, drawn pixel by pixel.
#include "app/materials/leaf_texture.h"

#include <algorithm>
#include <cmath>

#include "app/materials/leaf_blade.h"
#include "app/materials/noise.h"

namespace app {
namespace {

double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

uint8_t Byte(double v) {
  return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0));
}

Image NewLeafImage() {
  Image image;
  image.width = LEAF_TEXTURE_WIDTH;
  image.height = LEAF_TEXTURE_HEIGHT;
  image.channels = 4;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  return image;
}

// A pixel's centre in the leaf's plane (host units): x across, y from the stem.
void PlaneOf(int col, int row, double* x, double* y) {
  const double u = (col + 0.5) / LEAF_TEXTURE_WIDTH, v = (row + 0.5) / LEAF_TEXTURE_HEIGHT;
  *x = (u - 0.5) * BLADE_WIDTH;
  *y = (1.0 - v) * BLADE_LENGTH;
}

void Put(Image* image, int col, int row, const std::array<double, 3>& rgb, double alpha) {
  uint8_t* p = &image->pixels[(static_cast<size_t>(row) * image->width + col) * 4];
  for (int k = 0; k < 3; ++k) p[k] = Byte(rgb[k]);
  p[3] = Byte(alpha);
}

// The darkening of the veins at (x, y) of the blade: a midrib along x = 0 and side veins
// leaving it toward the tip every 0.9 units.
double Veins(double x, double y) {
  const double rib = std::max(0.0, 1.0 - std::fabs(x) / 0.06);
  // A side vein runs from (0, y0) at 40° off the midrib: y − y0 = 1.2·|x| on it.
  const double along = y - 1.2 * std::fabs(x);
  const double phase = along / 0.9 - std::floor(along / 0.9);
  const double side = along > 0.3 ? std::max(0.0, 1.0 - std::fabs(phase - 0.5) / 0.035) : 0.0;
  return std::max(rib, 0.6 * side);
}

Image Broadleaf(const LeafLook& look) {
  Image image = NewLeafImage();
  for (int row = 0; row < image.height; ++row) {
    for (int col = 0; col < image.width; ++col) {
      double x = 0, y = 0;
      PlaneOf(col, row, &x, &y);
      const double t = y / BLADE_LENGTH;
      if (std::fabs(x) > BladeCutHalfWidth(t)) continue;
      // Lighter toward the tip and the edges, darker on the veins, a faint mottle.
      const double mottle = PeriodicNoise(x * 4, y * 4, 64, 64, 61);
      const double edge = std::fabs(x) / std::max(BladeHalfWidth(t), 1e-6);
      const double shade =
          (0.92 + 0.14 * t + 0.06 * edge + 0.06 * (mottle - 0.5)) * (1.0 - 0.3 * Veins(x, y));
      std::array<double, 3> rgb;
      for (int k = 0; k < 3; ++k) rgb[k] = look.color[k] * shade;
      rgb[1] += 0.03 * t;  // a little yellower where it is young
      Put(&image, col, row, rgb, 1.0);
    }
  }
  return image;
}

// A needle: a thin line from its root on the twig outward and toward the tip.
struct Needle {
  double x0, y0, dx, dy, length;
};

Needle NeedleOf(int k, int side) {
  const uint32_t h = LatticeHash(k, side, 71);
  const double y0 = 0.25 + 7.3 * (k + 0.5 * ((h & 0xFF) / 256.0)) / 60.0;
  const double angle = (0.75 + 0.3 * ((h >> 8) & 0xFF) / 256.0) * (side ? 1 : -1);
  // Needles near the card's tip are shorter so that the sprig rounds off.
  const double room = std::min(1.0, (BLADE_LENGTH - y0) / 1.6);
  const double length = (1.1 + 0.35 * ((h >> 16) & 0xFF) / 256.0) * room;
  return {0.0, y0, std::sin(angle), std::cos(angle), length};
}

// The card: a twig up its middle, needles thinning and lightening toward their tips.
Image Needles(const LeafLook& look) {
  Image image = NewLeafImage();
  constexpr int PER_SIDE = 60;
  constexpr double HALF_THICK = 0.045;  // host units: about 3.5 pixels across
  const double twigTop = BLADE_LENGTH - 0.3;
  const std::array<double, 3> twig{0.36, 0.26, 0.17};
  for (int row = 0; row < image.height; ++row) {
    for (int col = 0; col < image.width; ++col) {
      double x = 0, y = 0;
      PlaneOf(col, row, &x, &y);
      if (std::fabs(x) < 0.07 && y < twigTop) {
        Put(&image, col, row, twig, 1.0);
        continue;
      }
      const int side = x > 0 ? 1 : 0;
      for (int k = 0; k < PER_SIDE; ++k) {
        const Needle n = NeedleOf(k, side);
        // Distance from the pixel to the needle's segment.
        const double px = x - n.x0, py = y - n.y0;
        const double along = px * n.dx + py * n.dy;
        if (along < 0 || along > n.length) continue;
        const double across = std::fabs(px * n.dy - py * n.dx);
        const double f = along / n.length;
        if (across > HALF_THICK * (1.0 - 0.6 * f)) continue;
        const double shade = 0.85 + 0.3 * f;
        Put(&image, col, row, {look.color[0] * shade, look.color[1] * shade, look.color[2] * shade},
            1.0);
        break;
      }
    }
  }
  return image;
}

}  // namespace

double BladeCutHalfWidth(double t) {
  if (t <= 0 || t >= 1) return -1;
  // The mesh's outline between its rows is the straight line joining them.
  const double rows = t * BLADE_ROWS;
  const int k = std::min(static_cast<int>(rows), BLADE_ROWS - 1);
  const double a = BladeHalfWidth(static_cast<double>(k) / BLADE_ROWS);
  const double b =
      k + 1 == BLADE_ROWS ? 0.0 : BladeHalfWidth(static_cast<double>(k + 1) / BLADE_ROWS);
  const double chord = a + (b - a) * (rows - k);
  return std::min(BladeHalfWidth(t), chord) - BLADE_CUT_MARGIN;
}

Image MakeLeafImage(const LeafLook& look) {
  return look.shape == LeafShape::Needles ? Needles(look) : Broadleaf(look);
}

}  // namespace app
