// The material a glTF leaf file brings, taken from the model tinygltf read.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "app/core/leaf_sources.h"
#include "app/materials/material.h"

namespace tinygltf {
class Model;
}

namespace app {

// The encoded bytes of a glTF file's images that came from data: URIs, by image index.
using GltfImages = std::map<int, std::string>;

// The file name a glTF URI stands for, its %-escapes decoded as tinygltf decodes them.
std::string GltfUriFile(const std::string& uri);

// Fills `out` with material `index` of `model` (a leaf file at `path`): its factors, alpha
// mode, sides and textures, named after the file's stem ("leaf_color"). An image comes from
// `images`, from its buffer view (checked to lie in its buffer) or from a file beside the leaf
// (the JSON's image files were checked to be allowed before). False with the reason when an
// image cannot be read, is not PNG or JPEG, or is larger than IMAGE_SIDE_LIMIT.
bool GltfLeafMaterial(const tinygltf::Model& model, int index, const GltfImages& images,
                      const std::filesystem::path& path, Material* out, std::string* error);

}  // namespace app
