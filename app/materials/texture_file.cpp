// Texture files.
#include "app/materials/texture_file.h"

#include "app/materials/image.h"
#include "host/files.h"

namespace app {

std::shared_ptr<const Texture> ReadTextureFile(const std::string& path, const std::string& name,
                                               std::string* error) {
  auto texture = std::make_shared<Texture>();
  std::string bytes;
  if (!host::ReadFile(path, &bytes, error, TEXTURE_FILE_LIMIT)) return nullptr;
  texture->bytes = std::move(bytes);
  texture->mimeType = std::string(ImageMimeType(texture->bytes));
  // Decoded only to check it: the file goes out as it came.
  Image decoded;
  if (!DecodeImage(texture->bytes, 0, &decoded, error)) return nullptr;
  texture->name = name;
  return texture;
}

}  // namespace app
