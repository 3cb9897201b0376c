// Bitmaps of the host: 8-bit RGBA images read from TIFF files, e.g. a module's icon.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace host {

// An image of width × height pixels, rows top to bottom, four bytes R, G, B, A per pixel.
// Colours are premultiplied by alpha, as libtiff's RGBA reading delivers them whatever the file
// stores.
struct BaseBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

// Reads a TIFF file of any kind libtiff can turn into RGBA (first directory only). factor 1.0
// gives the image as stored; another positive factor scales both sides by it (rounded, at least
// one pixel) with nearest-neighbour sampling. Returns null for a missing, unreadable or
// oversized file, or a factor that is not positive and finite; never prints.
std::unique_ptr<BaseBitmap> LoadBitmapFile(const std::filesystem::path& path, double factor);

}  // namespace host
