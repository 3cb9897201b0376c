// The libpng calls image.cpp makes, forwarded to the library loaded on the first call: a
// command that neither encodes nor reads a PNG (a .glb from cached textures) never maps libpng
// and zlib at its start. Without the library every call fails with a message saying so.
#include <png.h>

#include <cstdio>

#include "host/lazy_library.h"

namespace {

// The library, loaded on the first call.
const host::LazyLibrary& Libpng() {
  static const host::LazyLibrary library(PNG_SONAME);
  return library;
}

// The failure a call answers without the library, in the image's message as libpng puts its own.
int Missing(png_imagep image) {
  std::snprintf(image->message, sizeof image->message, "%s cannot be loaded", PNG_SONAME);
  image->warning_or_error = PNG_IMAGE_ERROR;
  return 0;
}

}  // namespace

SYLVEK_LAZY_FORWARD(Libpng, int, return Missing(image), png_image_write_to_memory,
                    (png_imagep image, void* memory, png_alloc_size_t* PNG_RESTRICT memory_bytes,
                     int convert_to_8_bit, const void* buffer, png_int_32 row_stride,
                     const void* colormap),
                    (image, memory, memory_bytes, convert_to_8_bit, buffer, row_stride, colormap))
SYLVEK_LAZY_FORWARD(Libpng, int, return Missing(image), png_image_begin_read_from_file,
                    (png_imagep image, const char* file_name), (image, file_name))
SYLVEK_LAZY_FORWARD(Libpng, int, return Missing(image), png_image_finish_read,
                    (png_imagep image, png_const_colorp background, void* buffer,
                     png_int_32 row_stride, void* colormap),
                    (image, background, buffer, row_stride, colormap))
SYLVEK_LAZY_FORWARD(Libpng, void, return, png_image_free, (png_imagep image), (image))
