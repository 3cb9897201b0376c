// Draws the module's icon, a small tree, and writes it as a 32 × 32 RGBA TIFF file.
// Usage: sylvek_make_icon <output.tif>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Tests sample points in each pixel against fixed shapes, averages the hits into a colour and
// coverage, and gathers the pixels row by row, top row first, in one buffer. That buffer goes to
// libtiff one scanline at a time. Shade must premultiply its colours, because WriteTiff declares
// the alpha as associated.
constexpr int SIZE = 32;
constexpr int SUBSAMPLES = 4;  // per axis, for smooth edges

struct Colour {
  double r, g, b;
};

constexpr Colour BARK{0.42, 0.27, 0.14};
constexpr Colour LEAVES{0.20, 0.58, 0.22};

struct Disc {
  double x, y, radius;
};

// The discs overlap to form one outline. Their coordinates, like those in InTrunk, are pixels with
// y pointing down, so changing SIZE would not scale the tree.
constexpr std::array<Disc, 4> CROWN{
    {{16.0, 10.5, 8.0}, {10.0, 15.0, 6.0}, {22.0, 15.0, 6.0}, {16.0, 17.0, 5.0}}};

bool InCrown(double x, double y) {
  return std::any_of(CROWN.begin(), CROWN.end(), [&](const Disc& d) {
    return (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) <= d.radius * d.radius;
  });
}

bool InTrunk(double x, double y) {
  // The trunk widens toward its foot.
  double halfWidth = 1.5 + (y - 16.0) * 0.12;
  // The half width grows from 1.5 at y = 16 to 3.24 at y = 30.5.
  return y >= 16.0 && y <= 30.5 && std::abs(x - 16.0) <= halfWidth;
}

// One pixel's premultiplied RGBA, the crown drawn over the trunk.
std::array<uint8_t, 4> Shade(int px, int py) {
  double r = 0, g = 0, b = 0, a = 0;
  for (int sy = 0; sy < SUBSAMPLES; ++sy) {
    for (int sx = 0; sx < SUBSAMPLES; ++sx) {
      // Samples sit at the centres of a 4 × 4 grid of cells, at 0.125, 0.375, 0.625 and 0.875
      // along each axis.
      double x = px + (sx + 0.5) / SUBSAMPLES, y = py + (sy + 0.5) / SUBSAMPLES;
      const Colour* colour = InCrown(x, y) ? &LEAVES : InTrunk(x, y) ? &BARK : nullptr;
      if (!colour) continue;
      r += colour->r, g += colour->g, b += colour->b, a += 1;
    }
  }
  // Dividing by all 16 samples, misses included, is what premultiplies the colour: 8 leaf hits
  // give green 255 × 0.58 × 8 / 16 = 73.95, stored as 74, and alpha 127.5, stored as 128.
  const double n = SUBSAMPLES * SUBSAMPLES;
  auto byte = [n](double v) { return static_cast<uint8_t>(std::lround(255.0 * v / n)); };
  return {byte(r), byte(g), byte(b), byte(a)};
}

// Needs SIZE × SIZE × 4 bytes in `rgba`. The first scanline that fails ends the loop, but the file
// is still closed.
bool WriteTiff(const char* path, const std::vector<uint8_t>& rgba) {
  TIFF* tiff = TIFFOpen(path, "w");
  if (!tiff) return false;
  const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t{SIZE});
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t{SIZE});
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t{4});
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, extra);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t{PHOTOMETRIC_RGB});
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t{PLANARCONFIG_CONTIG});
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t{ORIENTATION_TOPLEFT});
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t{COMPRESSION_LZW});
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t{SIZE});
  bool ok = true;
  for (int row = 0; row < SIZE && ok; ++row) {
    // libtiff's writer takes a non-const buffer but does not change it.
    void* line = const_cast<uint8_t*>(&rgba[size_t(row) * SIZE * 4]);
    ok = TIFFWriteScanline(tiff, line, uint32_t(row), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sylvek_make_icon <output.tif>\n");
    return 2;
  }
  std::vector<uint8_t> rgba(size_t(SIZE) * SIZE * 4);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      std::array<uint8_t, 4> pixel = Shade(x, y);
      // Pixel (1, 2) starts at byte (2 × 32 + 1) × 4 = 260, the layout WriteTiff relies on.
      std::copy(pixel.begin(), pixel.end(), &rgba[(size_t(y) * SIZE + size_t(x)) * 4]);
    }
  }
  if (!WriteTiff(argv[1], rgba)) {
    std::fprintf(stderr, "sylvek_make_icon: %s: could not write the icon\n", argv[1]);
    return 1;
  }
  return 0;
}
