// OBJ leaf files, read by tinyobjloader.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <istream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <vector>

#include "app/core/file_space.h"
#include "app/core/leaf_mesh.h"
#include "app/core/leaf_readers.h"
#include "app/core/leaf_reasons.h"

// tinyobjloader's implementation is compiled here and only here, as tinygltf's is: its shared
// library cost every run of the command its loading, OBJ leaf or not. Its warnings are off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop

namespace app {
namespace {

// An input stream over text in memory, without a copy of it.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string& text) {
    setg(text.data(), text.data(), text.data() + text.size());
  }
};

namespace fs = std::filesystem;

// The .mtl files of an OBJ leaf, for tinyobjloader's mtllib: regular files beside the leaf or
// below it, read as ReadLeafFile reads. One that does not exist gives no materials (an OBJ
// often travels without its .mtl); one refused for any other reason refuses the leaf.
class MtlFiles : public tinyobj::MaterialReader {
 public:
  explicit MtlFiles(fs::path folder) : folder_(std::move(folder)) {}

  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* names, std::string*, std::string*) override {
    if (!StaysBeside(name)) {
      Refuse("its mtllib " + Quoted(name) +
             " is outside the leaf's folder; material files are read beside it or below");
      return false;
    }
    std::error_code ec;
    if (!fs::exists(folder_ / name, ec)) return false;
    std::string text, why;
    if (!ReadLeafFile(folder_ / name, &text, &why)) {
      Refuse("its mtllib " + Quoted(name) + ": " + why);
      return false;
    }
    std::istringstream in(text);
    std::string warning, ignored;
    tinyobj::LoadMtl(names, materials, &in, &warning, &ignored);
    return true;
  }

  const std::string& refusal() const { return refusal_; }

 private:
  void Refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
  }

  fs::path folder_;
  std::string refusal_;
};

// The texture of an image file a .mtl names (empty: none), read beside the leaf.
bool MtlTexture(const fs::path& folder, const std::string& file, const std::string& key,
                const std::string& name, std::shared_ptr<const Texture>* out, std::string* error) {
  if (file.empty()) return true;
  const std::string what = key + " " + Quoted(file);
  if (!StaysBeside(file)) {
    *error = what + " is outside the leaf's folder; image files are read beside it or below";
    return false;
  }
  std::string bytes, why;
  if (!ReadLeafFile(folder / file, &bytes, &why)) {
    *error = what + ": " + why;
    return false;
  }
  *out = LeafTexture(std::move(bytes), name, what, error);
  return *out != nullptr;
}

// The leaf's material from the .mtl's material `m`: Kd the base colour, map_Kd its image,
// norm or bump the normal map, map_d alpha cut out of the base colour's own alpha.
bool MaterialOf(const tinyobj::material_t& m, const fs::path& path, Material* out,
                std::string* error) {
  const fs::path folder = path.parent_path();
  const std::string stem = path.stem().string();
  Material material;
  material.name = m.name.empty() ? stem : m.name;
  for (int k = 0; k < 3; ++k) {
    material.baseColorFactor[k] =
        std::isfinite(m.diffuse[k]) ? std::clamp(m.diffuse[k], 0.0f, 1.0f) : 1.0f;
  }
  // OBJ has no sides: a leaf is a blade seen from both.
  material.doubleSided = true;
  const std::string& normal = !m.normal_texname.empty() ? m.normal_texname : m.bump_texname;
  if (!MtlTexture(folder, m.diffuse_texname, "map_Kd", stem + "_color", &material.baseColor,
                  error) ||
      !MtlTexture(folder, normal, !m.normal_texname.empty() ? "norm" : "bump", stem + "_normal",
                  &material.normal, error)) {
    return false;
  }
  if (!m.alpha_texname.empty()) material.alphaMode = AlphaMode::Mask;
  *out = std::move(material);
  return true;
}

// The material of the first face of the file, or -1.
int FirstFaceMaterial(const std::vector<tinyobj::shape_t>& shapes) {
  for (const tinyobj::shape_t& shape : shapes) {
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      if (shape.mesh.num_face_vertices[f] < 3) continue;
      return f < shape.mesh.material_ids.size() ? shape.mesh.material_ids[f] : -1;
    }
  }
  return -1;
}

}  // namespace

host::PolygonObject* ReadObjLeaf(const std::filesystem::path& path, const LeafReading& reading,
                                 Material* material, std::string* error) {
  std::string text;
  if (!ReadLeafFile(path, &text, error)) return nullptr;
  // tinyobjloader keeps a face's corner count in a byte: a larger face would be cut short and
  // every face after it read from the wrong corners.
  if (const std::optional<ObjFace> face = FirstObjFaceOver(text, LEAF_OBJ_CORNER_LIMIT)) {
    *error = "line " + std::to_string(face->line) + ": a face of " + std::to_string(face->corners) +
             " corners; at most " + std::to_string(LEAF_OBJ_CORNER_LIMIT) + " are read";
    return nullptr;
  }
  TextBuffer buffer(text);
  std::istream in(&buffer);
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning, why;
  // Files sent to us have nothing beside them: mtllib is followed only for files of our own.
  std::error_code ec;
  MtlFiles mtlFiles(fs::absolute(path, ec).parent_path());
  tinyobj::MaterialReader* mtl = reading.buffers == LeafBuffers::Beside ? &mtlFiles : nullptr;
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &why, &in, mtl, false)) {
    *error = "not an OBJ file: " + LibraryReason(why);
    return nullptr;
  }
  if (!mtlFiles.refusal().empty()) {
    *error = mtlFiles.refusal();
    return nullptr;
  }
  LeafMesh leaf;
  const size_t pointCount = attrib.vertices.size() / 3;
  const size_t uvCount = attrib.texcoords.size() / 2;
  if (!leaf.Holds(pointCount, 0)) {
    *error = LeafMeshTooBig();
    return nullptr;
  }
  leaf.points.reserve(pointCount);
  // The file's unit into host units, in double.
  const double scale = HostUnitsPerFileUnit(reading.objUnit);
  for (size_t i = 0; i < pointCount; ++i) {
    const float* v = &attrib.vertices[3 * i];
    leaf.points.push_back(MirrorZ(host::Vector{v[0] * scale, v[1] * scale, v[2] * scale}));
  }
  std::vector<int32_t> corners;
  std::vector<host::Vector> uvs;
  size_t face = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t next = 0;
    for (const auto n : shape.mesh.num_face_vertices) {
      ++face;
      if (n > shape.mesh.indices.size() - next) {
        *error = "face " + std::to_string(face) + " has more corners than the file gives";
        return nullptr;
      }
      corners.clear();
      uvs.clear();
      for (size_t k = 0; k < n; ++k) {
        const tinyobj::index_t& index = shape.mesh.indices[next + k];
        if (index.vertex_index < 0 || static_cast<size_t>(index.vertex_index) >= pointCount ||
            static_cast<size_t>(index.texcoord_index + 1) > uvCount) {
          *error = "face " + std::to_string(face) +
                   " refers to a point or texture coordinate the file does not have";
          return nullptr;
        }
        corners.push_back(index.vertex_index);
        const float* t = index.texcoord_index >= 0
                             ? &attrib.texcoords[2 * size_t(index.texcoord_index)]
                             : nullptr;
        // OBJ's UV origin is bottom-left, the host's top-left.
        uvs.push_back(t ? host::Vector{t[0], 1.0 - t[1], 0} : host::Vector{});
      }
      next += n;
      if (n >= 3) leaf.AddFace(corners.data(), uvs.data(), n);
    }
  }
  if (leaf.polygons.empty()) {
    *error = "has no faces";
    return nullptr;
  }
  const int first = FirstFaceMaterial(shapes);
  if (first >= 0 && static_cast<size_t>(first) < materials.size() &&
      !MaterialOf(materials[first], fs::absolute(path, ec), material, error)) {
    return nullptr;
  }
  return MakeLeaf(leaf, path.stem().string(), error);
}

}  // namespace app
