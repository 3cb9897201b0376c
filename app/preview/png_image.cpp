// An 8-bit RGB picture and its PNG file, through libpng's simplified API (no setjmp).
#include "app/preview/png_image.h"

#include <png.h>

#include <cstring>

#include "host/files.h"

namespace app {
namespace {

// The signs are tested before the multiplication, since a negative side would turn into a huge
// size_t. The cast comes first so that the product is not formed in int.
bool SizeMatches(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgb.size() == static_cast<size_t>(image.width) * image.height * 3;
}

// libpng requires the structure to be zeroed, with its version set, before the first call.
png_image Header(const Image& image) {
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  header.width = static_cast<png_uint_32>(image.width);
  header.height = static_cast<png_uint_32>(image.height);
  header.format = PNG_FORMAT_RGB;
  return header;
}

// The whole file in memory: libpng is asked once for the size, then to fill the buffer.
bool EncodePng(const Image& image, std::vector<char>* bytes, std::string* error) {
  png_image header = Header(image);
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(image.width * 3);
  // With a null buffer libpng writes no data and stores the needed size in `size`.
  if (!png_image_write_to_memory(&header, nullptr, &size, 0, image.rgb.data(), stride, nullptr)) {
    *error = std::string("cannot encode the PNG: ") + header.message;
    // The message lies inside `header`, so it is copied into `error` before the cleanup.
    png_image_free(&header);
    return false;
  }
  bytes->resize(size);
  // `size` goes in as the buffer's capacity and comes back as the number of bytes written, hence
  // the second resize.
  if (!png_image_write_to_memory(&header, bytes->data(), &size, 0, image.rgb.data(), stride,
                                 nullptr)) {
    *error = std::string("cannot encode the PNG: ") + header.message;
    png_image_free(&header);
    return false;
  }
  bytes->resize(size);
  return true;
}

}  // namespace

// Nothing reaches `out` until the whole picture has been encoded, so a refused image or a failed
// encoding leaves the stream untouched.
bool WritePng(const Image& image, std::ostream& out, std::string* error) {
  if (!SizeMatches(image)) {
    *error = "the image is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
             " with " + std::to_string(image.rgb.size()) + " bytes; nothing to write";
    return false;
  }
  std::vector<char> bytes;
  if (!EncodePng(image, &bytes, error)) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The lambda hands the stream overload's result and reason to the atomic writer, so both overloads
// share the same checks.
bool WritePng(const Image& image, const std::filesystem::path& path, std::string* error) {
  return host::WriteFileAtomically(
      path, [&image](std::ostream& out, std::string* why) { return WritePng(image, out, why); },
      error);
}

// Reads in two steps: the first call fills in the size from the file, the second decodes the
// pixels. `image` changes only when both succeed.
bool ReadPng(const std::filesystem::path& path, Image* image, std::string* error) {
  png_image header;
  std::memset(&header, 0, sizeof header);
  header.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&header, path.string().c_str())) {
    *error = path.string() + ": " + header.message;
    png_image_free(&header);
    return false;
  }
  // The format chosen here is what makes libpng convert to RGB. It must be set before
  // PNG_IMAGE_SIZE, which derives the buffer size from it.
  header.format = PNG_FORMAT_RGB;
  Image read;
  read.width = static_cast<int>(header.width);
  read.height = static_cast<int>(header.height);
  read.rgb.resize(PNG_IMAGE_SIZE(header));
  // A stride of 0 means tightly packed rows from the top, the layout Image keeps.
  if (!png_image_finish_read(&header, nullptr, read.rgb.data(), 0, nullptr)) {
    *error = path.string() + ": " + header.message;
    png_image_free(&header);
    return false;
  }
  *image = std::move(read);
  return true;
}

}  // namespace app
