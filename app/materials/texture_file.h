// Image files a user names for a texture, read as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/materials/material.h"

namespace app {

// The most bytes of a texture file a user names.
constexpr uint64_t TEXTURE_FILE_LIMIT = uint64_t{64} << 20;

// Reads the image file at `path` into a texture named `name`, keeping its bytes as they are
// (no re-encoding). It must be a regular file of at most TEXTURE_FILE_LIMIT bytes holding a
// PNG or JPEG that decodes within IMAGE_SIDE_LIMIT. Null with the reason (without the path)
// in `error` otherwise.
std::shared_ptr<const Texture> ReadTextureFile(const std::string& path, const std::string& name,
                                               std::string* error);

}  // namespace app
