// PNG through libpng's simplified API (no setjmp); decoding through stb_image.
#include "app/materials/image.h"

#include <png.h>

#include <cstring>
#include <limits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
// Must stand before the include, which compiles it into the decoder. It equals IMAGE_SIDE_LIMIT:
// if only one of them is raised, the smaller still decides.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "host/files.h"

namespace app {
namespace {

// Guards what follows in EncodePng: Header picks a format by the channel count, and libpng reads
// as many bytes as the size claims. A 4 x 2 RGB image must hold exactly 24.
bool SizeMatches(const Image& image) {
  return image.width > 0 && image.height > 0 && image.channels >= 1 && image.channels <= 4 &&
         image.pixels.size() == static_cast<size_t>(image.width) * image.height * image.channels;
}

// `image` must have passed SizeMatches: its channels, 1 to 4, index FORMATS from 0.
png_image Header(const Image& image) {
  png_image header;
  // libpng expects the structure zeroed, with the version set, before its first use.
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  constexpr png_uint_32 FORMATS[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB,
                                     PNG_FORMAT_RGBA};
  header.format = FORMATS[image.channels - 1];
  return header;
}

}  // namespace

// The whole file in memory: libpng is asked once for the size, then to fill the buffer.
bool EncodePng(const Image& image, std::string* bytes, std::string* error) {
  if (!SizeMatches(image)) {
    *error = "the image is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
             " with " + std::to_string(image.pixels.size()) + " bytes of " +
             std::to_string(image.channels) + " channels; nothing to write";
    return false;
  }
  png_image header = Header(image);
  png_alloc_size_t size = 0;
  // The distance between rows, in bytes here as each component is one byte: 512 RGB pixels give
  // 1536. Being positive, it means the top row comes first.
  const auto stride = static_cast<png_int_32>(image.width * image.channels);
  // Without a buffer libpng only works out the size and stores it in `size`.
  if (!png_image_write_to_memory(&header, nullptr, &size, 0, image.pixels.data(), stride,
                                 nullptr)) {
    *error = std::string("cannot encode the PNG: ") + header.message;
    png_image_free(&header);
    return false;
  }
  // From here on `bytes` is changed even if the second call fails, so only the return value tells
  // whether it holds a PNG.
  bytes->resize(size);
  if (!png_image_write_to_memory(&header, bytes->data(), &size, 0, image.pixels.data(), stride,
                                 nullptr)) {
    *error = std::string("cannot encode the PNG: ") + header.message;
    png_image_free(&header);
    return false;
  }
  // The second call sets `size` to the bytes it really wrote.
  bytes->resize(size);
  return true;
}

// The PNG is encoded in full first, so an image that cannot be encoded leaves `out` untouched. The
// stream's state after the write decides the result.
bool WritePng(const Image& image, std::ostream& out, std::string* error) {
  std::string bytes;
  if (!EncodePng(image, &bytes, error)) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The file helper supplies the stream, and the overload above fills it.
bool WritePng(const Image& image, const std::filesystem::path& path, std::string* error) {
  return host::WriteFileAtomically(
      path, [&image](std::ostream& out, std::string* why) { return WritePng(image, out, why); },
      error);
}

// The pixels go into a local image that is moved out at the end, so a failure leaves `*image` as
// it was.
bool ReadPng(const std::filesystem::path& path, Image* image, std::string* error) {
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&header, path.string().c_str())) {
    *error = path.string() + ": " + header.message;
    png_image_free(&header);
    return false;
  }
  // Has to be set between the two libpng calls: the first fills in the file's own format,
  // PNG_IMAGE_SIZE below computes the buffer from this one, and the second converts to it.
  header.format = PNG_FORMAT_RGB;
  Image read;
  read.width = static_cast<int>(header.width);
  read.height = static_cast<int>(header.height);
  read.channels = 3;
  read.pixels.resize(PNG_IMAGE_SIZE(header));
  // A stride of 0 means rows packed without padding, top row first, as Image holds them.
  if (!png_image_finish_read(&header, nullptr, read.pixels.data(), 0, nullptr)) {
    *error = path.string() + ": " + header.message;
    png_image_free(&header);
    return false;
  }
  *image = std::move(read);
  return true;
}

// Looks only at the signature: eight bytes for PNG, three for JPEG. Shorter input matches neither,
// and a match does not mean that the rest can be decoded.
std::string_view ImageMimeType(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  return {};
}

// The messages have no subject ("is damaged…"), so that a name can be put in front of them.
// `*image` is only replaced on success.
bool DecodeImage(std::string_view bytes, int channels, Image* image, std::string* error) {
  if (ImageMimeType(bytes).empty()) {
    *error = "is neither a PNG nor a JPEG image";
    return false;
  }
  // stb_image takes the length as an int, so longer data is refused before the cast below.
  if (channels < 0 || channels > 4 || bytes.size() > std::numeric_limits<int>::max()) {
    *error = "cannot be decoded";
    return false;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const auto size = static_cast<int>(bytes.size());
  int width = 0, height = 0, own = 0;
  // Reads the dimensions without decoding the pixels, so the size limit applies before memory is
  // taken for them.
  if (!stbi_info_from_memory(data, size, &width, &height, &own)) {
    *error = std::string("is a damaged image: ") + stbi_failure_reason();
    return false;
  }
  if (width > IMAGE_SIDE_LIMIT || height > IMAGE_SIDE_LIMIT) {
    *error = "is " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels; an image may be at most " + std::to_string(IMAGE_SIDE_LIMIT) + " on a side";
    return false;
  }
  stbi_uc* pixels = stbi_load_from_memory(data, size, &width, &height, &own, channels);
  if (!pixels) {
    *error = std::string("is a damaged image: ") + stbi_failure_reason();
    return false;
  }
  Image decoded;
  decoded.width = width;
  decoded.height = height;
  // `own` is the file's channel count even when stb_image has converted: an RGB file asked for as
  // 4 channels gives `own` 3 but four bytes per pixel, so the copy below must count by 4.
  decoded.channels = channels ? channels : own;
  decoded.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * decoded.channels);
  // The buffer is stb_image's and must be released by it, after the copy.
  stbi_image_free(pixels);
  *image = std::move(decoded);
  return true;
}

}  // namespace app
