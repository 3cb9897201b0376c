// The distinct images of a tree's materials and the files beside an output that carry them.
#include "app/export/texture_files.h"

#include <algorithm>

namespace app {
namespace {

// A texture's name made safe as part of a file name: no folder separators, no control bytes,
// nothing hidden.
std::string FileSafe(std::string_view name) {
  // An empty name becomes "texture", so the file name never ends in a bare underscore after the
  // stem.
  std::string safe(name.empty() ? std::string_view("texture") : name);
  for (char& c : safe) {
    // The cast keeps UTF-8 bytes of 0x80 and above: as a signed char they would be negative,
    // compare below 0x20 and turn into '_'.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return safe;
}

}  // namespace

TextureImages::TextureImages(const std::filesystem::path& output) : stem_(output.stem().string()) {}

int TextureImages::Add(const Texture& texture) {
  // Images are only ever appended, so an index handed out earlier stays valid. A later texture
  // with the same bytes gets the first one's index, and its own name and MIME type are ignored.
  for (size_t i = 0; i < images_.size(); ++i) {
    const Texture& known = *images_[i].texture;
    if (&known == &texture || known.bytes == texture.bytes) return static_cast<int>(i);
  }
  const std::string base = stem_ + "_" + FileSafe(texture.name);
  const std::string extension(ImageExtension(texture.mimeType));
  std::string fileName = base + extension;
  const auto taken = [&](const std::string& name) {
    return std::any_of(images_.begin(), images_.end(),
                       [&](const TextureImage& image) { return image.fileName == name; });
  };
  // Two different images both named "bark" under the stem "tree" give "tree_bark.png" and
  // "tree_bark_2.png"; were the latter already taken, by a texture named "bark_2" say, the count
  // would go on to 3.
  for (int n = 2; taken(fileName); ++n) fileName = base + "_" + std::to_string(n) + extension;
  images_.push_back({&texture, std::move(fileName)});
  return static_cast<int>(images_.size() - 1);
}

std::string_view ImageExtension(std::string_view mimeType) {
  return mimeType == "image/jpeg" ? ".jpg" : ".png";
}

std::string PercentEncoded(std::string_view name) {
  constexpr char HEX[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : name) {
    // Unsigned, so that the shift below gives an index of 0 to 15 for bytes above 0x7F too.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      uri += c;
    } else {
      // High half first: a space, 0x20, becomes "%20", and a two-byte UTF-8 letter becomes two
      // such triplets.
      uri += '%';
      uri += HEX[byte >> 4];
      uri += HEX[byte & 15];
    }
  }
  return uri;
}

bool AddTextureFiles(const TextureImages& images, const std::filesystem::path& output,
                     host::AtomicFiles& files, std::string* error) {
  for (const TextureImage& image : images.Images()) {
    const std::string_view bytes = image.texture->bytes;
    const auto write = [&](std::ostream& out, std::string*) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The stream's state carries the result, so a failed write comes back as false.
      return static_cast<bool>(out);
    };
    std::string why;
    // The first failure ends the loop; images added before it are not withdrawn here.
    if (!files.Add(output.parent_path() / image.fileName, write, &why)) {
      *error = image.fileName + ": " + why;
      return false;
    }
  }
  return true;
}

}  // namespace app
