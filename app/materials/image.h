// 8-bit pictures and their files: PNG written by libpng, PNG and JPEG read by stb_image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The most pixels along either side of an image we read: larger ones are refused before they
// are decoded, as a small file can claim a huge picture.
constexpr int IMAGE_SIDE_LIMIT = 16384;

// Rows top to bottom, each `width` pixels of `channels` bytes (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA); `pixels` holds width·height·channels bytes.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<uint8_t> pixels;
};

// `image` as the bytes of an 8-bit PNG file of its channels. The bytes depend only on the
// pixels. An image whose buffer does not match its size is refused, with the reason in `error`.
bool EncodePng(const Image& image, std::string* bytes, std::string* error);
// Writes `image` as a PNG to `out`.
bool WritePng(const Image& image, std::ostream& out, std::string* error);
// The same into a file written atomically, so that a failure leaves `path` as it was.
bool WritePng(const Image& image, const std::filesystem::path& path, std::string* error);

// Reads a PNG of any colour type and depth into 8-bit RGB (alpha dropped, palette and grey
// expanded).
bool ReadPng(const std::filesystem::path& path, Image* image, std::string* error);

// The MIME type of an encoded PNG or JPEG told by its first bytes, or empty for anything else.
std::string_view ImageMimeType(std::string_view bytes);
// Decodes an encoded PNG or JPEG into `channels` channels (1 to 4; 0 keeps the file's own).
// False with the reason when it is neither, is damaged, or is larger than IMAGE_SIDE_LIMIT.
bool DecodeImage(std::string_view bytes, int channels, Image* image, std::string* error);

}  // namespace app
