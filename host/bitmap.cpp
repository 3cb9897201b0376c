// Reading bitmaps from TIFF files through libtiff's RGBA interface.
#include "host/bitmap.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <system_error>

namespace host {
namespace {

// Larger images are refused rather than allocated: the host only reads icons and textures.
constexpr uint64_t MAX_BITMAP_PIXELS = uint64_t{1} << 26;

// libtiff reports through handlers; returning 1 tells it the report was handled, so a broken
// file makes no noise on the console.
int Silence(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::unique_ptr<TIFF, TiffCloser> OpenQuietly(const std::filesystem::path& path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silence, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silence, nullptr);
  TIFF* tiff = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  return std::unique_ptr<TIFF, TiffCloser>(tiff);
}

std::unique_ptr<BaseBitmap> ReadRgba(TIFF* tiff) {
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
      uint64_t{width} * height > MAX_BITMAP_PIXELS) {
    return nullptr;
  }
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    return nullptr;
  }
  auto bitmap = std::make_unique<BaseBitmap>();
  bitmap->width = static_cast<int32_t>(width);
  bitmap->height = static_cast<int32_t>(height);
  bitmap->rgba.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    bitmap->rgba[4 * i + 0] = static_cast<uint8_t>(TIFFGetR(raster[i]));
    bitmap->rgba[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
    bitmap->rgba[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    bitmap->rgba[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
  }
  return bitmap;
}

// Nearest-neighbour resampling to width × height, sampling each target pixel's centre.
std::unique_ptr<BaseBitmap> Resample(const BaseBitmap& source, int32_t width, int32_t height) {
  auto target = std::make_unique<BaseBitmap>();
  target->width = width;
  target->height = height;
  target->rgba.resize(size_t(width) * size_t(height) * 4);
  for (int32_t y = 0; y < height; ++y) {
    int32_t sy = static_cast<int32_t>((int64_t{y} * source.height * 2 + source.height) /
                                      (int64_t{height} * 2));
    for (int32_t x = 0; x < width; ++x) {
      int32_t sx = static_cast<int32_t>((int64_t{x} * source.width * 2 + source.width) /
                                        (int64_t{width} * 2));
      const uint8_t* from = &source.rgba[(size_t(sy) * size_t(source.width) + size_t(sx)) * 4];
      uint8_t* to = &target->rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      for (int c = 0; c < 4; ++c) to[c] = from[c];
    }
  }
  return target;
}

}  // namespace

std::unique_ptr<BaseBitmap> LoadBitmapFile(const std::filesystem::path& path, double factor) {
  if (!std::isfinite(factor) || factor <= 0.0) return nullptr;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::unique_ptr<TIFF, TiffCloser> tiff = OpenQuietly(path);
  if (!tiff) return nullptr;
  std::unique_ptr<BaseBitmap> bitmap = ReadRgba(tiff.get());
  if (!bitmap || factor == 1.0) return bitmap;
  double width = std::max(1.0, std::round(bitmap->width * factor));
  double height = std::max(1.0, std::round(bitmap->height * factor));
  if (width * height > double(MAX_BITMAP_PIXELS)) return nullptr;
  return Resample(*bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

}  // namespace host
