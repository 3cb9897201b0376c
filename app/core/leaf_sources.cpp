// Leaf sources: the built-in leaf and meshes read from OBJ and glTF files.
#include "app/core/leaf_sources.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include "app/core/file_space.h"
#include "app/core/gltf_enums.h"
#include "host/ids.h"
#include "host/operations.h"

// tinygltf's implementation is compiled here and only here; both readers' warnings are off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop

namespace app {
namespace {

namespace fs = std::filesystem;

// The usual smoothing of a new object, for leaves, whose files' own normals are not kept.
constexpr double LEAF_SMOOTHING_ANGLE = 80.0 * std::numbers::pi / 180.0;

// A leaf mesh gathered in the host's space before it becomes a polygon object.
struct LeafMesh {
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;
  std::vector<host::UVWStruct> uvs;

  // Adds a face of n >= 3 corners given counter-clockwise in a right-handed file; UVs are
  // already the host's. Reversing the order keeps the front once the space is mirrored.
  void AddFace(const int32_t* corner, const host::Vector* uv, int n) {
    if (n == 4) {
      polygons.push_back({corner[0], corner[3], corner[2], corner[1]});
      uvs.push_back({uv[0], uv[3], uv[2], uv[1]});
      return;
    }
    for (int i = 1; i + 1 < n; ++i) {
      polygons.push_back({corner[0], corner[i + 1], corner[i], corner[i]});
      uvs.push_back({uv[0], uv[i + 1], uv[i], uv[i]});
    }
  }
};

host::PolygonObject* MakeLeaf(const LeafMesh& leaf, const std::string& name, std::string* error) {
  constexpr size_t LIMIT = std::numeric_limits<int32_t>::max();
  if (leaf.points.size() > LIMIT || leaf.polygons.size() > LIMIT) {
    *error = "has more than 2^31 points or faces";
    return nullptr;
  }
  const auto pointCount = static_cast<int32_t>(leaf.points.size());
  const auto polygonCount = static_cast<int32_t>(leaf.polygons.size());
  host::PolygonObject* object = host::AllocatePolygonObject(pointCount, polygonCount);
  host::BaseTag* tag =
      object ? host::AttachVariableTag(object, host::TAG_UVW, polygonCount) : nullptr;
  if (!tag) {
    host::FreeObject(object);
    *error = "the host cannot allocate its mesh";
    return nullptr;
  }
  std::copy(leaf.points.begin(), leaf.points.end(), object->Points());
  std::copy(leaf.polygons.begin(), leaf.polygons.end(), object->Polygons());
  const host::UVWHandle uvw = host::UVWWriteHandle(tag);
  for (int32_t i = 0; i < polygonCount; ++i) host::SetUVW(uvw, i, leaf.uvs[i]);
  host::SetPhong(object, true, true, LEAF_SMOOTHING_ANGLE);
  object->SetName(name);
  return object;
}

// The built-in leaf's outline: half its width at t from 0 (stem) to 1 (tip), widest near 0.4.
double BladeHalfWidth(double t) {
  return 1.6 * std::sin(std::numbers::pi * std::pow(t, 0.8));
}

bool OpenForReading(const fs::path& path, std::ifstream& in, std::string* error) {
  // A folder opens as a stream that reads nothing; say what it is.
  if (std::error_code ec; fs::is_directory(path, ec)) {
    *error = "cannot read: it is a folder";
    return false;
  }
  in.open(path, std::ios::binary);
  if (!in) {
    *error = "cannot read: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

// The first line of a library's message, for an error that fits on one line.
std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

host::PolygonObject* ReadObjLeaf(const fs::path& path, std::string* error) {
  std::ifstream in;
  if (!OpenForReading(path, in, error)) return nullptr;
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warning, why;
  // No material reader: a leaf's material is the exporters' own, so mtllib is not followed.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &why, &in, nullptr, false)) {
    *error = "not an OBJ file: " + FirstLine(why);
    return nullptr;
  }
  LeafMesh leaf;
  const size_t pointCount = attrib.vertices.size() / 3;
  const size_t uvCount = attrib.texcoords.size() / 2;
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

bool IgnoreImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                 const unsigned char*, int, void*) {
  return true;
}

// The elements of a glTF accessor, checked to lie within their buffer.
struct Elements {
  const unsigned char* data = nullptr;
  size_t stride = 0;
  size_t count = 0;
  int componentType = 0;
  bool normalized = false;
};

size_t ComponentSize(int componentType) {
  switch (componentType) {
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

bool ElementsOf(const tinygltf::Model& model, int index, int type, const char* what, Elements* out,
                std::string* error) {
  const auto bad = [&](const std::string& why) {
    *error = std::string(what) + " accessor " + std::to_string(index) + " " + why;
    return false;
  };
  if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) return bad("is missing");
  const tinygltf::Accessor& a = model.accessors[index];
  if (a.type != type) return bad("has the wrong type");
  if (a.sparse.isSparse) return bad("is sparse, which is not read");
  const size_t size =
      ComponentSize(a.componentType) *
      static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type)));
  if (size == 0) return bad("has an unknown component type");
  if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= model.bufferViews.size()) {
    return bad("has no buffer view");
  }
  const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
  if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
    return bad("has no buffer");
  }
  const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
  const size_t stride = view.byteStride ? view.byteStride : size;
  const size_t end = a.count ? a.byteOffset + (a.count - 1) * stride + size : 0;
  if (end > view.byteLength || view.byteOffset + view.byteLength > buffer.size()) {
    return bad("runs past the end of its buffer");
  }
  *out = {buffer.data() + view.byteOffset + a.byteOffset, stride, a.count, a.componentType,
          a.normalized};
  return true;
}

// Component c of element i as a double: floats as they are, normalized integers scaled to 1.
double Component(const Elements& e, size_t i, int c) {
  const unsigned char* p = e.data + i * e.stride + c * ComponentSize(e.componentType);
  switch (e.componentType) {
    case GL_FLOAT: {
      float f;
      std::memcpy(&f, p, sizeof f);
      return f;
    }
    case GL_UNSIGNED_BYTE:
      return e.normalized ? p[0] / 255.0 : p[0];
    case GL_UNSIGNED_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, sizeof v);
      return e.normalized ? v / 65535.0 : v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

bool AddPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                  LeafMesh& leaf, std::string* error) {
  const auto position = primitive.attributes.find("POSITION");
  if (position == primitive.attributes.end()) return true;
  Elements points, uvs, indices;
  if (!ElementsOf(model, position->second, TINYGLTF_TYPE_VEC3, "position", &points, error)) {
    return false;
  }
  if (points.componentType != GL_FLOAT) {
    *error = "has positions that are not floats, which are not read";
    return false;
  }
  const auto uv = primitive.attributes.find("TEXCOORD_0");
  if (uv != primitive.attributes.end() &&
      !ElementsOf(model, uv->second, TINYGLTF_TYPE_VEC2, "texture coordinate", &uvs, error)) {
    return false;
  }
  if (primitive.indices >= 0 &&
      !ElementsOf(model, primitive.indices, TINYGLTF_TYPE_SCALAR, "index", &indices, error)) {
    return false;
  }
  if (primitive.indices >= 0 && indices.componentType == GL_FLOAT) {
    *error = "has float indices";
    return false;
  }
  const size_t base = leaf.points.size();
  for (size_t i = 0; i < points.count; ++i) {
    leaf.points.push_back(MirrorZ(
        host::Vector{Component(points, i, 0), Component(points, i, 1), Component(points, i, 2)}));
  }
  const size_t corners = primitive.indices >= 0 ? indices.count : points.count;
  for (size_t t = 0; t + 2 < corners; t += 3) {
    int32_t corner[3];
    host::Vector uvw[3];
    for (int k = 0; k < 3; ++k) {
      const size_t i =
          primitive.indices >= 0 ? static_cast<size_t>(Component(indices, t + k, 0)) : t + k;
      if (i >= points.count) {
        *error = "has an index beyond its points";
        return false;
      }
      corner[k] = static_cast<int32_t>(base + i);
      // glTF's UV origin is top-left, like the host's.
      if (i < uvs.count) uvw[k] = {Component(uvs, i, 0), Component(uvs, i, 1), 0};
    }
    leaf.AddFace(corner, uvw, 3);
  }
  return true;
}

host::PolygonObject* ReadGltfLeaf(const fs::path& path, std::string* error) {
  std::ifstream in;
  if (!OpenForReading(path, in, error)) return nullptr;
  char magic[4] = {};
  in.read(magic, sizeof magic);
  const bool binary = in.gcount() == 4 && std::memcmp(magic, "glTF", 4) == 0;
  in.close();

  tinygltf::TinyGLTF loader;
  // Images are not needed: the exporters give leaves their own material.
  loader.SetImageLoader(IgnoreImage, nullptr);
  tinygltf::Model model;
  std::string why, warning;
  const bool loaded = binary ? loader.LoadBinaryFromFile(&model, &why, &warning, path.string())
                             : loader.LoadASCIIFromFile(&model, &why, &warning, path.string());
  if (!loaded) {
    *error = "not a glTF file: " + FirstLine(why);
    return nullptr;
  }
  if (model.meshes.empty()) {
    *error = "has no mesh";
    return nullptr;
  }
  LeafMesh leaf;
  for (const tinygltf::Primitive& primitive : model.meshes[0].primitives) {
    if (primitive.mode != GL_TRIANGLES) continue;
    if (!AddPrimitive(model, primitive, leaf, error)) return nullptr;
  }
  if (leaf.polygons.empty()) {
    *error = "has no triangles in its first mesh";
    return nullptr;
  }
  return MakeLeaf(leaf, path.stem().string(), error);
}

std::string LowerExtension(const fs::path& path) {
  std::string e = path.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

host::PolygonObject* BuiltinLeaf() {
  constexpr int ROWS = 10;  // segments from stem to tip
  constexpr double LENGTH = 8.0;
  constexpr double WIDTH = 3.2;
  LeafMesh leaf;
  leaf.points.push_back({0, 0, 0});
  for (int k = 1; k < ROWS; ++k) {
    const double t = static_cast<double>(k) / ROWS;
    const double h = BladeHalfWidth(t);
    // Edges lift toward the front (cupped), and the blade droops back toward its tip.
    const double droop = 0.8 * t * t;
    for (double side : {-1.0, 0.0, 1.0}) {
      leaf.points.push_back({side * h, LENGTH * t, droop - 0.25 * h * std::fabs(side)});
    }
  }
  leaf.points.push_back({0, LENGTH, 0.8});
  const auto uv = [&](int32_t point) {
    const host::Vector& p = leaf.points[point];
    return host::Vector{0.5 + p.x / WIDTH, 1.0 - p.y / LENGTH, 0};
  };
  // Corners in the host's order, front facing -z: cross(b - a, c - a) points to -z.
  const auto add = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    leaf.polygons.push_back({a, b, c, d});
    leaf.uvs.push_back({uv(a), uv(b), uv(c), uv(d)});
  };
  const auto row = [](int k, int side) { return 1 + 3 * (k - 1) + side; };  // side 0, 1, 2
  const int32_t tip = row(ROWS, 0);
  add(0, row(1, 0), row(1, 1), row(1, 1));
  add(0, row(1, 1), row(1, 2), row(1, 2));
  for (int k = 1; k + 1 < ROWS; ++k) {
    add(row(k, 0), row(k + 1, 0), row(k + 1, 1), row(k, 1));
    add(row(k, 1), row(k + 1, 1), row(k + 1, 2), row(k, 2));
  }
  add(row(ROWS - 1, 0), tip, row(ROWS - 1, 1), row(ROWS - 1, 1));
  add(row(ROWS - 1, 1), tip, row(ROWS - 1, 2), row(ROWS - 1, 2));
  std::string unused;
  return MakeLeaf(leaf, "Leaf", &unused);
}

host::PolygonObject* LoadLeafSource(const std::string& source, std::string* error) {
  if (source == BUILTIN_LEAF) {
    host::PolygonObject* leaf = BuiltinLeaf();
    if (!leaf) *error = "the host cannot allocate the built-in leaf";
    return leaf;
  }
  const fs::path path(source);
  const std::string extension = LowerExtension(path);
  if (extension == ".obj") return ReadObjLeaf(path, error);
  if (extension == ".gltf" || extension == ".glb") return ReadGltfLeaf(path, error);
  *error = "unknown leaf mesh format \"" + path.extension().string() +
           "\"; use builtin, .obj, .gltf or .glb";
  return nullptr;
}

}  // namespace app
