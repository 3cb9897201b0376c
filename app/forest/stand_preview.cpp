// The stand seen from above, drawn disc by disc: fast for a million trees where ray tracing
// each would not be.
#include "app/forest/stand_preview.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace app {
namespace {

using Rgb = std::array<double, 3>;

constexpr Rgb GROUND = {0.55, 0.49, 0.36};
// Crown colours by species, repeated past the last.
constexpr std::array<Rgb, 6> PALETTE = {{{0.20, 0.45, 0.16},
                                         {0.42, 0.58, 0.18},
                                         {0.10, 0.32, 0.20},
                                         {0.55, 0.52, 0.12},
                                         {0.28, 0.50, 0.35},
                                         {0.60, 0.35, 0.12}}};

uint8_t Byte(double value) {
  return static_cast<uint8_t>(std::clamp(value, 0.0, 1.0) * 255 + 0.5);
}

void Put(Image& image, int x, int y, const Rgb& color) {
  uint8_t* pixel = &image.pixels[3 * (static_cast<size_t>(y) * image.width + x)];
  for (int k = 0; k < 3; ++k) pixel[k] = Byte(color[k]);
}

// A crown lit from the upper left, darker towards its rim.
void DrawDisc(Image& image, double cx, double cy, double r, const Rgb& base) {
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - r)));
  const int x1 = std::min(image.width - 1, static_cast<int>(std::ceil(cx + r)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - r)));
  const int y1 = std::min(image.height - 1, static_cast<int>(std::ceil(cy + r)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
      const double d2 = dx * dx + dy * dy;
      if (d2 > 1) continue;
      const double up = std::sqrt(1 - d2);
      const double light = 0.55 + 0.45 * std::clamp(0.6 * up - 0.4 * (dx + dy), 0.0, 1.0);
      Put(image, x, y, {base[0] * light, base[1] * light, base[2] * light});
    }
  }
}

}  // namespace

Image StandPicture(const std::vector<CrownDisc>& crowns, double width, double depth, int size) {
  const double pixelsPerMetre = size / std::max(width, depth);
  Image image;
  image.width = std::max(1, static_cast<int>(std::lround(width * pixelsPerMetre)));
  image.height = std::max(1, static_cast<int>(std::lround(depth * pixelsPerMetre)));
  image.channels = 3;
  image.pixels.resize(3 * static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) Put(image, x, y, GROUND);
  }
  for (const CrownDisc& crown : crowns) {
    // At least a pixel across, so that a large stand still shows every tree.
    const double r = std::max(0.75, crown.radius * pixelsPerMetre);
    DrawDisc(image, (crown.x + width / 2) * pixelsPerMetre, (crown.z + depth / 2) * pixelsPerMetre,
             r, PALETTE[crown.species % PALETTE.size()]);
  }
  return image;
}

}  // namespace app
