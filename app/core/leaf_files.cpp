// What leaf files share about the files they name and the images they bring.
#include <filesystem>

#include "app/core/leaf_readers.h"
#include "app/materials/image.h"

namespace app {

bool StaysBeside(const std::string& file) {
  if (file.empty() || file.front() == '/') return false;
  for (const auto& part : std::filesystem::path(file)) {
    if (part == "..") return false;
  }
  return true;
}

std::shared_ptr<const Texture> LeafTexture(std::string bytes, const std::string& name,
                                           const std::string& what, std::string* error) {
  const std::string_view mime = ImageMimeType(bytes);
  if (mime.empty()) {
    *error = what + " is neither PNG nor JPEG; a leaf's images are read in those two";
    return nullptr;
  }
  // Decoded only to be checked, in one channel: the exporters carry the file as it is.
  Image image;
  std::string why;
  if (!DecodeImage(bytes, 1, &image, &why)) {
    *error = what + ": " + why;
    return nullptr;
  }
  return std::make_shared<const Texture>(Texture{name, std::string(mime), std::move(bytes)});
}

}  // namespace app
