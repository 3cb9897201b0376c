// An 8-bit RGB picture and its PNG file: writing it and reading it back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace app {

// Rows top to bottom, each `width` pixels of red, green, blue; `rgb` holds width·height·3
// bytes.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Writes `image` as an 8-bit RGB PNG to `out`. An image whose buffer does not match its size
// is refused, with the reason in `error`.
bool WritePng(const Image& image, std::ostream& out, std::string* error);
// The same into a file written atomically, so that a failure leaves `path` as it was.
bool WritePng(const Image& image, const std::filesystem::path& path, std::string* error);

// Reads a PNG of any colour type and depth into 8-bit RGB (alpha dropped, palette and grey
// expanded).
bool ReadPng(const std::filesystem::path& path, Image* image, std::string* error);

}  // namespace app
