// Leaf sources: the built-in leaf and meshes read from OBJ and glTF files.
#include "app/core/leaf_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <streambuf>
#include <string_view>
#include <vector>

#include "app/core/file_space.h"
#include "app/core/gltf_enums.h"
#include "host/files.h"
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

  // Whether the mesh stays within LEAF_MESH_LIMIT with this many more points and polygons.
  bool Holds(size_t morePoints, size_t morePolygons) const {
    return morePoints <= LEAF_MESH_LIMIT - points.size() &&
           morePolygons <= LEAF_MESH_LIMIT - polygons.size();
  }
};

std::string TooBig() {
  return "has more than " + std::to_string(LEAF_MESH_LIMIT) +
         " points or polygons; a leaf mesh holds at most that many";
}

bool Finite(const host::Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Why a gathered mesh cannot be a leaf, or empty.
std::string MeshProblem(const LeafMesh& leaf) {
  if (!leaf.Holds(0, 0)) return TooBig();
  if (!std::all_of(leaf.points.begin(), leaf.points.end(), Finite)) {
    return "has a point that is not a finite number";
  }
  for (const host::UVWStruct& uv : leaf.uvs) {
    if (!Finite(uv.a) || !Finite(uv.b) || !Finite(uv.c) || !Finite(uv.d)) {
      return "has a texture coordinate that is not a finite number";
    }
  }
  return {};
}

host::PolygonObject* MakeLeaf(const LeafMesh& leaf, const std::string& name, std::string* error) {
  if (std::string problem = MeshProblem(leaf); !problem.empty()) {
    *error = std::move(problem);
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

// ---- Reading files ----

// Reads the whole regular file at `path`, at most LEAF_FILE_LIMIT bytes: a FIFO or a device
// is refused before it is opened, as it may never answer.
bool ReadLeafFile(const fs::path& path, std::string* bytes, std::string* error) {
  return host::ReadFile(path, bytes, error, LEAF_FILE_LIMIT);
}

// At most `most` bytes of text from a file or a library, shown in a reason: cut on a UTF-8
// character boundary, "..." when cut, control characters as '?', so a long or hostile value
// can neither flood nor garble the one line of an error.
std::string Shown(std::string_view text, size_t most) {
  const bool cut = text.size() > most;
  if (cut) {
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
  }
  std::string shown;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    shown += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return cut ? shown + "..." : shown;
}

// A library's reason for refusing a file: its first line, shortened.
std::string LibraryReason(const std::string& text) {
  return Shown(std::string_view(text).substr(0, text.find('\n')), 160);
}

// A value from the file in quotes, shortened.
std::string Quoted(std::string_view value) {
  return "\"" + Shown(value, 40) + "\"";
}

// An input stream over text in memory, without a copy of it.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string& text) {
    setg(text.data(), text.data(), text.data() + text.size());
  }
};

// ---- OBJ ----

host::PolygonObject* ReadObjLeaf(const fs::path& path, std::string* error) {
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
    *error = TooBig();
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

// ---- glTF: the file and what it refers to ----

bool IgnoreImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                 const unsigned char*, int, void*) {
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

// Whether a buffer's file name, as tinygltf decodes it, stays in the leaf's folder or below.
bool StaysBeside(const std::string& file) {
  if (file.empty() || file.front() == '/') return false;
  for (const auto& part : fs::path(file)) {
    if (part == "..") return false;
  }
  return true;
}

// Why the buffers of a glTF file's JSON cannot be read, or empty; checked before tinygltf
// reads them: in a .glb only buffer 0 takes the binary chunk (tinygltf would give a copy of it
// to every buffer without a URI), and a URI names a data: buffer or a file `buffers` allows.
// JSON that does not parse is left to tinygltf to refuse.
std::string BufferProblem(std::string_view json, bool binary, LeafBuffers buffers) {
  const nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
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

// Why a glTF file's JSON cannot go to tinygltf, or empty. `at` is where the JSON starts in
// the file, for the byte a reason names.
std::string GltfJsonProblem(std::string_view json, size_t at, bool binary, LeafBuffers buffers) {
  if (const std::optional<size_t> deep = JsonTooDeepAt(json, LEAF_JSON_DEPTH_LIMIT)) {
    return "its JSON nests more than " + std::to_string(LEAF_JSON_DEPTH_LIMIT) +
           " levels deep (at byte " + std::to_string(at + *deep) + "); at most " +
           std::to_string(LEAF_JSON_DEPTH_LIMIT) + " are read";
  }
  return BufferProblem(json, binary, buffers);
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

// ---- glTF: the accessors ----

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

bool AddPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                  LeafMesh& leaf, std::string* error) {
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
    *error = TooBig();
    return false;
  }
  const size_t base = leaf.points.size();
  for (size_t i = 0; i < points.count; ++i) {
    leaf.points.push_back(MirrorZ(
        host::Vector{Component(points, i, 0), Component(points, i, 1), Component(points, i, 2)}));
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
    leaf.AddFace(corner, uvw, 3);
  }
  return true;
}

host::PolygonObject* ReadGltfLeaf(const fs::path& path, LeafBuffers buffers, std::string* error) {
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
  // Images are not needed: the exporters give leaves their own material.
  loader.SetImageLoader(IgnoreImage, nullptr);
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

host::PolygonObject* LoadLeafSource(const std::string& source, std::string* error,
                                    LeafBuffers buffers) {
  if (source == BUILTIN_LEAF) {
    host::PolygonObject* leaf = BuiltinLeaf();
    if (!leaf) *error = "the host cannot allocate the built-in leaf";
    return leaf;
  }
  const fs::path path(source);
  if (host::HasExtension(path, ".obj")) return ReadObjLeaf(path, error);
  if (host::HasExtension(path, ".gltf") || host::HasExtension(path, ".glb")) {
    return ReadGltfLeaf(path, buffers, error);
  }
  *error = "unknown leaf mesh format \"" + path.extension().string() +
           "\"; use builtin, .obj, .gltf or .glb";
  return nullptr;
}

}  // namespace app
