// Bleeding colour out of a silhouette.
#include "app/impostor/bleed.h"

#include <cstdint>
#include <vector>

namespace app::impostor {

// Works in coordinates local to `rect` and skips neighbours outside it, so another view's colours
// never leak in across the border.
void Bleed(const AtlasRect& rect, Image* color, Image* normal) {
  const int w = rect.width, h = rect.height;
  // Filled: covered texels, then those each pass reached. A pass reads only the previous one's.
  std::vector<uint8_t> filled(static_cast<size_t>(w) * h);
  // Gives a texel index, not a byte offset: callers multiply by 4 for colour and 3 for normals.
  // Both images are indexed by the colour's width.
  auto at = [&](int x, int y) {
    return static_cast<size_t>(rect.y + y) * color->width + rect.x + x;
  };
  // Any alpha above 0 counts as covered, so a partly covered edge texel is a source and is never
  // overwritten.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      filled[static_cast<size_t>(y) * w + x] = color->pixels[at(x, y) * 4 + 3] > 0;
  }
  for (int pass = 0; pass < BLEED_TEXELS; ++pass) {
    // Marks go into a copy, so a texel filled in this pass is no source until the next one.
    // Otherwise colour would run along the scan direction in a single pass.
    std::vector<uint8_t> next = filled;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (filled[static_cast<size_t>(y) * w + x]) continue;
        unsigned sum[6] = {}, count = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            if (!filled[static_cast<size_t>(ny) * w + nx]) continue;
            const uint8_t* c = &color->pixels[at(nx, ny) * 4];
            const uint8_t* n = &normal->pixels[at(nx, ny) * 3];
            for (int k = 0; k < 3; ++k) sum[k] += c[k], sum[3 + k] += n[k];
            ++count;
          }
        }
        // Too far from the silhouette for this pass; a later one may reach it. This also keeps the
        // division below from a zero count.
        if (count == 0) continue;
        uint8_t* c = &color->pixels[at(x, y) * 4];
        uint8_t* n = &normal->pixels[at(x, y) * 3];
        for (int k = 0; k < 3; ++k) {
          // Adding half the count rounds to nearest: a sum of 301 over 2 texels gives 302 / 2 =
          // 151.
          c[k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
          n[k] = static_cast<uint8_t>((sum[3 + k] + count / 2) / count);
        }
        next[static_cast<size_t>(y) * w + x] = 1;
      }
    }
    filled = std::move(next);
  }
}

}  // namespace app::impostor
