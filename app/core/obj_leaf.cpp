// OBJ leaf files, read by tinyobjloader.
#include <filesystem>
#include <istream>
#include <optional>
#include <streambuf>
#include <vector>

#include "app/core/file_space.h"
#include "app/core/leaf_mesh.h"
#include "app/core/leaf_readers.h"
#include "app/core/leaf_reasons.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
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

}  // namespace

host::PolygonObject* ReadObjLeaf(const std::filesystem::path& path, std::string* error) {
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
  // No material reader: a leaf's material is the exporters' own, so mtllib is not followed.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &why, &in, nullptr, false)) {
    *error = "not an OBJ file: " + LibraryReason(why);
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
  for (size_t i = 0; i < pointCount; ++i) {
    const float* v = &attrib.vertices[3 * i];
    leaf.points.push_back(MirrorZ(host::Vector{v[0], v[1], v[2]}));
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
  return MakeLeaf(leaf, path.stem().string(), error);
}

}  // namespace app
