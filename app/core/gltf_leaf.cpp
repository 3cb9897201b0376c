// glTF and GLB leaf files, read by tinygltf after checks of our own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/file_space.h"
#include "app/core/gltf_enums.h"
#include "app/core/gltf_leaf_material.h"
#include "app/core/leaf_mesh.h"
#include "app/core/leaf_readers.h"
#include "app/core/leaf_reasons.h"

// tinygltf's implementation is compiled here and only here; its warnings are off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

namespace app {
namespace {

namespace fs = std::filesystem;

// ---- The file and what it refers to ----

// Keeps the encoded bytes tinygltf decoded from an image's data: URI, by the image's index.
// The bytes of images in buffer views are taken later, once their views are checked; files
// are not opened by tinygltf (TINYGLTF_NO_EXTERNAL_IMAGE).
bool KeepImage(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
               const unsigned char* bytes, int size, void* user) {
  if (image->bufferView < 0 && index >= 0 && size > 0) {
    (*static_cast<GltfImages*>(user))[index].assign(reinterpret_cast<const char*>(bytes),
                                                    static_cast<size_t>(size));
  }
  return true;
}

uint32_t LittleEndianU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The JSON of a .glb as tinygltf reads it: the first chunk, after the 12-byte header and the
// chunk's length and type; clipped to the file when the length says more (tinygltf refuses
// such a file, but the scans must not read past it).
std::string_view GlbJson(std::string_view bytes) {
  constexpr size_t START = 20;
  if (bytes.size() < START) return {};
  return bytes.substr(START, LittleEndianU32(bytes, 12));
}

// Why the buffers of a glTF file's JSON cannot be read, or empty; checked before tinygltf
// reads them: in a .glb only buffer 0 takes the binary chunk (tinygltf would give a copy of it
// to every buffer without a URI), and a URI names a data: buffer or a file `buffers` allows.
// JSON that does not parse is left to tinygltf to refuse.
std::string BufferProblem(const nlohmann::json& document, bool binary, LeafBuffers buffers) {
  const auto found = document.is_object() ? document.find("buffers") : document.end();
  if (found == document.end() || !found->is_array()) return {};
  const nlohmann::json& list = *found;
  uint64_t total = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object()) continue;
    const std::string buffer = "buffer " + std::to_string(i);
    const auto length = list[i].find("byteLength");
    if (length != list[i].end() && length->is_number_unsigned() &&
        __builtin_add_overflow(total, length->get<uint64_t>(), &total)) {
      total = std::numeric_limits<uint64_t>::max();
    }
    const auto uri = list[i].find("uri");
    if (uri != list[i].end() && !uri->is_string()) {
      return buffer + " has a uri that is not a string";
    }
    const std::string text = uri != list[i].end() ? uri->get<std::string>() : "";
    if (text.empty() && binary && i > 0) {
      return buffer + " has no uri; only buffer 0 of a .glb is its binary chunk";
    }
    if (text.empty()) continue;
    if (tinygltf::IsDataURI(text)) continue;
    const std::string file = tinygltf::dlib::urldecode(text);
    if (buffers == LeafBuffers::Inside) {
      return "refers to the file " + Quoted(file) +
             "; only buffers inside the file are read here (a .glb, or a .gltf with data: URIs)";
    }
    if (!StaysBeside(file)) {
      return buffer + " refers to the file " + Quoted(file) +
             ", outside the leaf's folder; buffer files are read beside it or below";
    }
  }
  if (total > LEAF_FILE_LIMIT) {
    return "has buffers of more than " + std::to_string(LEAF_FILE_LIMIT) + " bytes in all";
  }
  return {};
}

// Why the image files of a glTF file's JSON cannot be read, or empty: the rules of buffer
// files, checked before anything is read.
std::string ImageProblem(const nlohmann::json& document, LeafBuffers buffers) {
  const auto found = document.is_object() ? document.find("images") : document.end();
  if (found == document.end() || !found->is_array()) return {};
  for (size_t i = 0; i < found->size(); ++i) {
    const nlohmann::json& image = (*found)[i];
    const auto uri = image.is_object() ? image.find("uri") : image.end();
    if (uri == image.end() || !uri->is_string()) continue;  // tinygltf judges the rest
    const std::string text = uri->get<std::string>();
    if (text.starts_with("data:")) continue;
    const std::string file = tinygltf::dlib::urldecode(text);
    const std::string named = "image " + std::to_string(i) + " refers to the file " + Quoted(file);
    if (buffers == LeafBuffers::Inside) {
      return named + "; only images inside the file are read here (a .glb, or data: URIs)";
    }
    if (!StaysBeside(file)) {
      return named + ", outside the leaf's folder; image files are read beside it or below";
    }
  }
  return {};
}

// Why a glTF file's JSON cannot go to tinygltf, or empty. `at` is where the JSON starts in
// the file, for the byte a reason names.
std::string GltfJsonProblem(std::string_view json, size_t at, bool binary, LeafBuffers buffers) {
  if (const std::optional<size_t> deep = JsonTooDeepAt(json, LEAF_JSON_DEPTH_LIMIT)) {
    return "its JSON nests more than " + std::to_string(LEAF_JSON_DEPTH_LIMIT) +
           " levels deep (at byte " + std::to_string(at + *deep) + "); at most " +
           std::to_string(LEAF_JSON_DEPTH_LIMIT) + " are read";
  }
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
  if (std::string problem = BufferProblem(document, binary, buffers); !problem.empty()) {
    return problem;
  }
  return ImageProblem(document, buffers);
}

// The files tinygltf may open for a leaf's buffers, through its file callbacks: regular files
// in the leaf's folder or below it, read as ReadLeafFile reads; nothing is written.
struct BufferFiles {
  std::string folder;   // absolute, ending in '/'
  std::string refusal;  // why a file was refused, for the error
};

bool BufferFileExists(const std::string& path, void* files) {
  // tinygltf looks in the working folder too; only the leaf's own folder is searched. A file
  // not there is "found" so that reading it gives the reason.
  return path.starts_with(static_cast<BufferFiles*>(files)->folder);
}

std::string BufferFilePath(const std::string& path, void*) {
  return path;
}

bool ReadBufferFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                    void* user) {
  auto* files = static_cast<BufferFiles*>(user);
  std::string bytes, why;
  if (!ReadLeafFile(path, &bytes, &why)) {
    files->refusal = "its buffer file " + Quoted(path.substr(files->folder.size())) + ": " + why;
    *err += why;
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteNoFile(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

// ---- The accessors ----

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

const char* TypeName(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return "SCALAR";
    case TINYGLTF_TYPE_VEC2:
      return "VEC2";
    case TINYGLTF_TYPE_VEC3:
      return "VEC3";
    case TINYGLTF_TYPE_VEC4:
      return "VEC4";
    case TINYGLTF_TYPE_MAT2:
      return "MAT2";
    case TINYGLTF_TYPE_MAT3:
      return "MAT3";
    case TINYGLTF_TYPE_MAT4:
      return "MAT4";
    default:
      return "of an unknown type";
  }
}

// What an accessor of a primitive must be to be read, after glTF's rules for its attribute.
struct AccessorRule {
  const char* what;  // "position accessor"
  int type;
  bool (*accepts)(int componentType, bool normalized);
  const char* components;  // the component types it accepts, for a reason
  bool indices;            // index data, whose buffer view has no byte stride
};

const AccessorRule POSITIONS{
    "position accessor", TINYGLTF_TYPE_VEC3,
    [](int type, bool normalized) { return type == GL_FLOAT && !normalized; },
    "positions are read as FLOAT (5126)", false};
const AccessorRule TEXTURE_COORDINATES{
    "texture coordinate accessor", TINYGLTF_TYPE_VEC2,
    [](int type, bool normalized) {
      return type == GL_FLOAT
                 ? !normalized
                 : normalized && (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT);
    },
    "texture coordinates are read as FLOAT (5126), or as UNSIGNED_BYTE (5121) or UNSIGNED_SHORT "
    "(5123) normalized",
    false};
const AccessorRule INDICES{
    "index accessor", TINYGLTF_TYPE_SCALAR,
    [](int type, bool normalized) {
      return !normalized &&
             (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT);
    },
    "indices are read as UNSIGNED_BYTE (5121), UNSIGNED_SHORT (5123) or UNSIGNED_INT (5125), "
    "not normalized",
    true};

// a + b × c into *result, false when it does not fit in 64 bits.
bool MultiplyAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t* result) {
  uint64_t product;
  return !__builtin_mul_overflow(b, c, &product) && !__builtin_add_overflow(a, product, result);
}

// Why a buffer view cannot hold the elements of an accessor (`size` bytes each, of components
// of `component` bytes), or empty; every sum checked against overflow.
std::string ViewProblem(const tinygltf::Model& model, const tinygltf::Accessor& a,
                        const AccessorRule& rule, uint64_t size, uint64_t component) {
  const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
  const std::string named = "'s buffer view " + std::to_string(a.bufferView);
  if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
    return named + " refers to buffer " + std::to_string(view.buffer) +
           ", which the file does not have";
  }
  uint64_t viewEnd;
  if (__builtin_add_overflow(view.byteOffset, view.byteLength, &viewEnd) ||
      viewEnd > model.buffers[view.buffer].data.size()) {
    return named + " runs past the end of buffer " + std::to_string(view.buffer);
  }
  if (rule.indices && view.byteStride != 0) {
    return named + " has a byte stride, which a view of indices must not have";
  }
  const std::string stride = " has a byte stride of " + std::to_string(view.byteStride);
  if (view.byteStride != 0 && view.byteStride < size) {
    return named + stride + ", less than its " + std::to_string(size) + "-byte elements";
  }
  const std::string components = "its " + std::to_string(component) + "-byte components";
  if (view.byteStride % component != 0) {
    return named + stride + ", not a multiple of " + components;
  }
  if (a.byteOffset % component != 0) {
    return "has a byte offset of " + std::to_string(a.byteOffset) + ", not a multiple of " +
           components;
  }
  // The buffer view's end fits, so its offset and the accessor's (within the view) add up.
  const uint64_t start = view.byteOffset + a.byteOffset;
  if (a.byteOffset < view.byteLength && start % component != 0) {
    return "starts at byte " + std::to_string(start) + " of its buffer, not a multiple of " +
           components;
  }
  uint64_t end;
  if (!MultiplyAdd(a.byteOffset, view.byteStride ? view.byteStride : size, a.count - 1, &end) ||
      __builtin_add_overflow(end, size, &end) || end > view.byteLength) {
    return "runs past the end of its buffer view (" + std::to_string(a.count) + " elements of " +
           std::to_string(size) + " bytes from byte " + std::to_string(a.byteOffset) + " of " +
           std::to_string(view.byteLength) + ")";
  }
  return {};
}

// The elements of accessor `index` when it meets `rule` and lies within its buffer view and
// buffer; otherwise false with the reason.
bool ElementsOf(const tinygltf::Model& model, int index, const AccessorRule& rule, Elements* out,
                std::string* error) {
  // A reason of the view ("'s buffer view 2 ...") follows the accessor's name without a space.
  const auto bad = [&](const std::string& why) {
    *error =
        std::string(rule.what) + " " + std::to_string(index) + (why[0] == '\'' ? "" : " ") + why;
    return false;
  };
  if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) return bad("is missing");
  const tinygltf::Accessor& a = model.accessors[index];
  if (a.type != rule.type) {
    return bad("is " + std::string(TypeName(a.type)) + "; it should be " + TypeName(rule.type));
  }
  if (a.sparse.isSparse) return bad("is sparse, which is not read");
  if (!rule.accepts(a.componentType, a.normalized)) {
    return bad("has components of type " + std::to_string(a.componentType) +
               (a.normalized ? " normalized" : "") + "; " + rule.components);
  }
  if (a.count == 0) return bad("has a count of 0");
  if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= model.bufferViews.size()) {
    return bad("has no buffer view");
  }
  const size_t component = ComponentSize(a.componentType);
  const size_t size =
      component *
      static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type)));
  if (std::string problem = ViewProblem(model, a, rule, size, component); !problem.empty()) {
    return bad(problem);
  }
  const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
  const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
  *out = {buffer.data() + view.byteOffset + a.byteOffset, view.byteStride ? view.byteStride : size,
          a.count, a.componentType, a.normalized};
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

// ---- The scene ----

// A column-major 4x4 matrix, glTF's layout, in double precision.
using Matrix4 = std::array<double, 16>;

constexpr Matrix4 IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 c{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * col + k];
      c[4 * col + row] = sum;
    }
  }
  return c;
}

// A node's local matrix: its matrix, else translation × rotation × scale; false with the
// reason when a member has the wrong number of values.
bool LocalMatrix(const tinygltf::Node& node, int index, Matrix4* out, std::string* error) {
  const auto sized = [&](const std::vector<double>& v, size_t n, const char* what) {
    if (v.empty() || v.size() == n) return true;
    *error = "node " + std::to_string(index) + " has a " + what + " of " +
             std::to_string(v.size()) + " numbers; it takes " + std::to_string(n);
    return false;
  };
  if (!sized(node.matrix, 16, "matrix") || !sized(node.translation, 3, "translation") ||
      !sized(node.rotation, 4, "rotation") || !sized(node.scale, 3, "scale")) {
    return false;
  }
  if (!node.matrix.empty()) {
    std::copy(node.matrix.begin(), node.matrix.end(), out->begin());
    return true;
  }
  const std::vector<double> t =
      node.translation.empty() ? std::vector<double>{0, 0, 0} : node.translation;
  const std::vector<double> s = node.scale.empty() ? std::vector<double>{1, 1, 1} : node.scale;
  const std::vector<double> q =
      node.rotation.empty() ? std::vector<double>{0, 0, 0, 1} : node.rotation;
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // The rotation's columns, each scaled by its axis' scale.
  // clang-format off
  *out = {(1 - 2 * (y * y + z * z)) * s[0], 2 * (x * y + z * w) * s[0],
              2 * (x * z - y * w) * s[0], 0,
          2 * (x * y - z * w) * s[1], (1 - 2 * (x * x + z * z)) * s[1],
              2 * (y * z + x * w) * s[1], 0,
          2 * (x * z + y * w) * s[2], 2 * (y * z - x * w) * s[2],
              (1 - 2 * (x * x + y * y)) * s[2], 0,
          t[0], t[1], t[2], 1};
  // clang-format on
  return true;
}

// Where a mesh's points go: a node's world matrix, then metres to host units.
struct Placement {
  Matrix4 matrix = IDENTITY;
  double scale = HostUnitsPerFileUnit(LengthUnit::Metre);
  // The matrix mirrors, turning fronts into backs: the winding is reversed with it.
  bool mirrored = false;
};

host::Vector Place(const Placement& at, double x, double y, double z) {
  const Matrix4& m = at.matrix;
  const double px = m[0] * x + m[4] * y + m[8] * z + m[12];
  const double py = m[1] * x + m[5] * y + m[9] * z + m[13];
  const double pz = m[2] * x + m[6] * y + m[10] * z + m[14];
  return MirrorZ(host::Vector{px * at.scale, py * at.scale, pz * at.scale});
}

bool Mirrors(const Matrix4& m) {
  const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                     m[8] * (m[1] * m[6] - m[2] * m[5]);
  return det < 0;
}

bool AddPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                  const Placement& at, LeafMesh& leaf, std::string* error) {
  const auto position = primitive.attributes.find("POSITION");
  if (position == primitive.attributes.end()) return true;
  Elements points, uvs, indices;
  if (!ElementsOf(model, position->second, POSITIONS, &points, error)) return false;
  const auto uv = primitive.attributes.find("TEXCOORD_0");
  if (uv != primitive.attributes.end()) {
    if (!ElementsOf(model, uv->second, TEXTURE_COORDINATES, &uvs, error)) return false;
    if (uvs.count != points.count) {
      *error = "texture coordinate accessor " + std::to_string(uv->second) + " has " +
               std::to_string(uvs.count) + " elements, its positions " +
               std::to_string(points.count);
      return false;
    }
  }
  if (primitive.indices >= 0 && !ElementsOf(model, primitive.indices, INDICES, &indices, error)) {
    return false;
  }
  const size_t corners = primitive.indices >= 0 ? indices.count : points.count;
  // Primitives may share accessors: the limit is checked before anything is gathered.
  if (!leaf.Holds(points.count, corners / 3)) {
    *error = LeafMeshTooBig();
    return false;
  }
  const size_t base = leaf.points.size();
  for (size_t i = 0; i < points.count; ++i) {
    leaf.points.push_back(
        Place(at, Component(points, i, 0), Component(points, i, 1), Component(points, i, 2)));
  }
  for (size_t t = 0; t + 2 < corners; t += 3) {
    int32_t corner[3];
    host::Vector uvw[3];
    for (int k = 0; k < 3; ++k) {
      const size_t i =
          primitive.indices >= 0 ? static_cast<size_t>(Component(indices, t + k, 0)) : t + k;
      if (i >= points.count) {
        *error = "index accessor " + std::to_string(primitive.indices) + " has the index " +
                 std::to_string(i) + ", beyond its " + std::to_string(points.count) + " points";
        return false;
      }
      corner[k] = static_cast<int32_t>(base + i);
      // glTF's UV origin is top-left, like the host's.
      if (i < uvs.count) uvw[k] = {Component(uvs, i, 0), Component(uvs, i, 1), 0};
    }
    if (at.mirrored) {
      std::swap(corner[1], corner[2]);
      std::swap(uvw[1], uvw[2]);
    }
    leaf.AddFace(corner, uvw, 3);
  }
  return true;
}

// The leaf being gathered from the meshes of a scene, and the material of the first triangle
// primitive met (-1 before one is met).
struct Gathering {
  LeafMesh leaf;
  int material = -1;
  bool triangles = false;
};

bool AddMesh(const tinygltf::Model& model, int mesh, const Placement& at, Gathering& into,
             std::string* error) {
  for (const tinygltf::Primitive& primitive : model.meshes[mesh].primitives) {
    if (primitive.mode != GL_TRIANGLES) continue;
    if (!into.triangles) into.material = primitive.material;
    into.triangles = true;
    if (!AddPrimitive(model, primitive, at, into.leaf, error)) return false;
  }
  return true;
}

// Walks the node tree of `scene` from its roots, depth first with a stack of its own (a file
// may nest nodes deeper than a call stack goes), adding each node's mesh in its world space.
bool AddScene(const tinygltf::Model& model, int scene, Gathering& into, std::string* error) {
  struct Visit {
    int node;
    Matrix4 parent;
  };
  std::vector<bool> reached(model.nodes.size(), false);
  std::vector<Visit> stack;
  const std::vector<int>& roots = model.scenes[scene].nodes;
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.push_back({*root, IDENTITY});
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const std::string named = "node " + std::to_string(visit.node);
    if (visit.node < 0 || static_cast<size_t>(visit.node) >= model.nodes.size()) {
      *error = "scene " + std::to_string(scene) + " refers to " + named +
               ", which the file does not have";
      return false;
    }
    if (reached[visit.node]) {
      *error = named + " is reached twice in scene " + std::to_string(scene) +
               " (a cycle, or a node with two parents); a node tree is a tree";
      return false;
    }
    reached[visit.node] = true;
    const tinygltf::Node& node = model.nodes[visit.node];
    Matrix4 local;
    if (!LocalMatrix(node, visit.node, &local, error)) return false;
    Placement at;
    at.matrix = Multiply(visit.parent, local);
    if (!std::all_of(at.matrix.begin(), at.matrix.end(),
                     [](double v) { return std::isfinite(v); })) {
      *error = named + "'s world matrix is not finite";
      return false;
    }
    at.mirrored = Mirrors(at.matrix);
    if (node.mesh >= 0) {
      if (static_cast<size_t>(node.mesh) >= model.meshes.size()) {
        *error = named + " refers to mesh " + std::to_string(node.mesh) +
                 ", which the file does not have";
        return false;
      }
      if (!AddMesh(model, node.mesh, at, into, error)) return false;
    }
    for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
      stack.push_back({*child, at.matrix});
    }
  }
  return true;
}

// Gathers the leaf of the default scene, or of the first mesh in a file without scenes.
bool GatherLeaf(const tinygltf::Model& model, Gathering& into, std::string* error) {
  if (model.scenes.empty()) {
    if (model.meshes.empty()) {
      *error = "has no mesh";
      return false;
    }
    return AddMesh(model, 0, Placement{}, into, error);
  }
  const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (static_cast<size_t>(scene) >= model.scenes.size()) {
    *error = "its default scene is " + std::to_string(scene) + ", which the file does not have";
    return false;
  }
  return AddScene(model, scene, into, error);
}

}  // namespace

std::string GltfUriFile(const std::string& uri) {
  return tinygltf::dlib::urldecode(uri);
}

host::PolygonObject* ReadGltfLeaf(const fs::path& path, LeafBuffers buffers, Material* material,
                                  std::string* error) {
  std::string bytes;
  if (!ReadLeafFile(path, &bytes, error)) return nullptr;
  // Binary or text by its magic, not its extension.
  const bool binary = bytes.starts_with("glTF");
  const std::string_view json = binary ? GlbJson(bytes) : std::string_view(bytes);
  if (std::string problem = GltfJsonProblem(json, binary ? 20 : 0, binary, buffers);
      !problem.empty()) {
    *error = std::move(problem);
    return nullptr;
  }
  std::error_code ec;
  BufferFiles files{fs::absolute(path, ec).parent_path().string(), {}};
  if (!files.folder.ends_with('/')) files.folder += '/';
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({BufferFileExists, BufferFilePath, ReadBufferFile, WriteNoFile, &files});
  GltfImages images;
  loader.SetImageLoader(KeepImage, &images);
  tinygltf::Model model;
  std::string why, warning;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned>(bytes.size());  // at most LEAF_FILE_LIMIT
  const bool loaded =
      binary ? loader.LoadBinaryFromMemory(&model, &why, &warning, data, size, files.folder)
             : loader.LoadASCIIFromString(&model, &why, &warning, bytes.data(), size, files.folder);
  if (!loaded) {
    *error = !files.refusal.empty() ? files.refusal : "not a glTF file: " + LibraryReason(why);
    return nullptr;
  }
  Gathering gathered;
  if (!GatherLeaf(model, gathered, error)) return nullptr;
  if (gathered.leaf.polygons.empty()) {
    *error = model.scenes.empty() ? "has no triangles in its first mesh"
                                  : "has no triangles in the meshes of its scene";
    return nullptr;
  }
  if (gathered.material >= 0) {
    if (static_cast<size_t>(gathered.material) >= model.materials.size()) {
      *error = "its first triangles refer to material " + std::to_string(gathered.material) +
               ", which the file does not have";
      return nullptr;
    }
    if (!GltfLeafMaterial(model, gathered.material, images, path, material, error)) {
      return nullptr;
    }
  }
  return MakeLeaf(gathered.leaf, path.stem().string(), error);
}

}  // namespace app
