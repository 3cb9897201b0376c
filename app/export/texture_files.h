// The distinct images of a tree's materials, and the files that carry them beside a .gltf, .obj
// or .mtl: "<output stem>_<texture name>.png" (or .jpg).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/materials/material.h"
#include "host/files.h"

namespace app {

// One image: the first texture that brought its bytes, and its file's name beside the output.
struct TextureImage {
  const Texture* texture = nullptr;
  std::string fileName;
};

// The images of the textures added, one per distinct texture: two textures are one image when
// they are the same record or hold the same bytes. Every image gets a file name of its own,
// even when two textures share a name.
class TextureImages {
 public:
  // Names files after the stem of `output` ("tree" for "out/tree.gltf").
  explicit TextureImages(const std::filesystem::path& output);

  // The index of the image of `texture`, added on first use. The texture must outlive this.
  int Add(const Texture& texture);
  const std::vector<TextureImage>& Images() const { return images_; }

 private:
  std::string stem_;
  std::vector<TextureImage> images_;
};

// The extension of an image file of this MIME type: ".jpg" for JPEG, else ".png".
std::string_view ImageExtension(std::string_view mimeType);

// `name` as a relative URI: every byte but letters, digits and "-._~" percent-encoded.
std::string PercentEncoded(std::string_view name);

// Adds every image as a file beside `output` to `files`, to land with it. False with the
// reason, led by the image file's name, in `error`.
bool AddTextureFiles(const TextureImages& images, const std::filesystem::path& output,
                     host::AtomicFiles& files, std::string* error);

}  // namespace app
