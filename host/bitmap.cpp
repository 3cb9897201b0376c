// Reading bitmaps from TIFF files through libtiff's RGBA interface. libtiff and the eight
// libraries it needs are loaded on the first read, not when a program starts: most runs read
// no bitmap, and loading them costs every run about a millisecond.
#include "host/bitmap.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <system_error>

#include "host/lazy_library.h"

namespace host {
namespace {

// Larger images are refused rather than allocated: the host only reads icons and textures.
constexpr uint64_t MAX_BITMAP_PIXELS = uint64_t{1} << 26;

// The libtiff calls the reader makes, found in the library once it is loaded.
struct Tiff {
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc = nullptr;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler = nullptr;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler = nullptr;
  decltype(&TIFFOpenExt) openExt = nullptr;
  decltype(&TIFFOpenOptionsFree) openOptionsFree = nullptr;
  decltype(&TIFFClose) close = nullptr;
  decltype(&TIFFGetField) getField = nullptr;
  decltype(&TIFFReadRGBAImageOriented) readRgbaImageOriented = nullptr;
};

template <typename Function>
bool Find(const LazyLibrary& library, const char* name, Function* function) {
  *function = library.Find<Function>(name);
  return *function != nullptr;
}

// libtiff's calls, or null when the library cannot be loaded: then no bitmap can be read.
const Tiff* LoadTiff() {
  static const Tiff* const loaded = []() -> const Tiff* {
    static const LazyLibrary library(TIFF_SONAME);
    if (!library) return nullptr;
    static Tiff tiff;
    const bool found =
        Find(library, "TIFFOpenOptionsAlloc", &tiff.openOptionsAlloc) &&
        Find(library, "TIFFOpenOptionsSetErrorHandlerExtR", &tiff.setErrorHandler) &&
        Find(library, "TIFFOpenOptionsSetWarningHandlerExtR", &tiff.setWarningHandler) &&
        Find(library, "TIFFOpenExt", &tiff.openExt) &&
        Find(library, "TIFFOpenOptionsFree", &tiff.openOptionsFree) &&
        Find(library, "TIFFClose", &tiff.close) && Find(library, "TIFFGetField", &tiff.getField) &&
        Find(library, "TIFFReadRGBAImageOriented", &tiff.readRgbaImageOriented);
    return found ? &tiff : nullptr;
  }();
  return loaded;
}

// libtiff reports through handlers; returning 1 tells it the report was handled, so a broken
// file makes no noise on the console.
int Silence(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  const Tiff* calls;
  void operator()(TIFF* tiff) const { calls->close(tiff); }
};

std::unique_ptr<TIFF, TiffCloser> OpenQuietly(const Tiff& calls,
                                              const std::filesystem::path& path) {
  TIFFOpenOptions* options = calls.openOptionsAlloc();
  if (!options) return {nullptr, TiffCloser{&calls}};
  calls.setErrorHandler(options, Silence, nullptr);
  calls.setWarningHandler(options, Silence, nullptr);
  TIFF* tiff = calls.openExt(path.c_str(), "r", options);
  calls.openOptionsFree(options);
  return {tiff, TiffCloser{&calls}};
}

std::unique_ptr<BaseBitmap> ReadRgba(const Tiff& calls, TIFF* tiff) {
  uint32_t width = 0, height = 0;
  if (!calls.getField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !calls.getField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
      uint64_t{width} * height > MAX_BITMAP_PIXELS) {
    return nullptr;
  }
  std::vector<uint32_t> raster(size_t{width} * height);
  if (!calls.readRgbaImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) {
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
  const Tiff* calls = LoadTiff();
  if (!calls) return nullptr;
  std::unique_ptr<TIFF, TiffCloser> tiff = OpenQuietly(*calls, path);
  if (!tiff) return nullptr;
  std::unique_ptr<BaseBitmap> bitmap = ReadRgba(*calls, tiff.get());
  if (!bitmap || factor == 1.0) return bitmap;
  double width = std::max(1.0, std::round(bitmap->width * factor));
  double height = std::max(1.0, std::round(bitmap->height * factor));
  if (width * height > double(MAX_BITMAP_PIXELS)) return nullptr;
  return Resample(*bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

}  // namespace host
