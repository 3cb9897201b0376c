// glTF 2.0 export of a tree, and reading back the preset every exported file carries.
#include "app/export/gltf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/gltf_enums.h"
#include "app/export/buffer_pieces.h"
#include "app/export/colliders.h"
#include "app/export/export_materials.h"
#include "app/export/export_mesh.h"
#include "app/export/gltf_materials.h"
#include "app/export/gltf_skin.h"
#include "app/export/leaf_copies.h"
#include "app/export/ordered_blocks.h"
#include "app/export/tangents.h"
#include "app/export/wind.h"
#include "host/base64.h"
#include "host/files.h"
#include "host/ids.h"
#include "host/thread_pool.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* PRESET_KEY = "sylvekPreset";
// The unit the file's lengths are in, by its short name ("m"): glTF's own is the metre, but a
// reader that knows the key can tell a file written in another.
constexpr const char* UNIT_KEY = "sylvekUnit";
constexpr const char* GPU_INSTANCING = "EXT_mesh_gpu_instancing";
constexpr const char* LOD = "MSFT_lod";
constexpr const char* SCREEN_COVERAGE = "MSFT_screencoverage";
// Stand-ins in the JSON text for the parts too large to build through the JSON library. Each
// is a key and its quoted value, which cannot occur inside a string (quotes are escaped there)
// and occurs once as a member (only the top level has "nodes" as a string, only buffers "uri").
constexpr const char* NODES_STAND_IN_VALUE = "@nodes";
constexpr std::string_view NODES_STAND_IN = "\"nodes\":\"@nodes\"";
constexpr std::string_view DATA_URI = "data:application/octet-stream;base64,";
constexpr std::string_view DATA_URI_STAND_IN = "\"uri\":\"data:application/octet-stream;base64,";

std::string Quoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A translation, rotation (x, y, z, w) and scale in glTF's space.
struct Trs {
  std::array<double, 3> t{0, 0, 0};
  std::array<double, 4> r{0, 0, 0, 1};
  std::array<double, 3> s{1, 1, 1};
};

std::array<double, 4> Quaternion(const host::Vector& x, const host::Vector& y,
                                 const host::Vector& z) {
  // The rotation's columns are x, y, z; branch on the largest diagonal term for precision.
  const double trace = x.x + y.y + z.z;
  std::array<double, 4> q;
  if (trace > 0) {
    const double s = 2 * std::sqrt(trace + 1);
    q = {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25 * s};
  } else if (x.x > y.y && x.x > z.z) {
    const double s = 2 * std::sqrt(1 + x.x - y.y - z.z);
    q = {0.25 * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
  } else if (y.y > z.z) {
    const double s = 2 * std::sqrt(1 + y.y - x.x - z.z);
    q = {(y.x + x.y) / s, 0.25 * s, (z.y + y.z) / s, (z.x - x.z) / s};
  } else {
    const double s = 2 * std::sqrt(1 + z.z - x.x - y.y);
    q = {(z.x + x.z) / s, (z.y + y.z) / s, 0.25 * s, (x.y - y.x) / s};
  }
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  return q;
}

// The TRS of a placeable matrix already in glTF's space; a mirror goes into the z scale.
Trs Decompose(const host::Matrix& m) {
  auto length = [](const host::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  auto scaled = [](const host::Vector& v, double s) {
    return host::Vector{v.x * s, v.y * s, v.z * s};
  };
  Trs trs;
  trs.t = {m.offset.x, m.offset.y, m.offset.z};
  trs.s = {length(m.v1), length(m.v2), length(m.v3)};
  const host::Vector x = scaled(m.v1, 1 / trs.s[0]);
  const host::Vector y = scaled(m.v2, 1 / trs.s[1]);
  host::Vector z = scaled(m.v3, 1 / trs.s[2]);
  const double det =
      x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) + x.z * (y.x * z.y - y.y * z.x);
  if (det < 0) {
    trs.s[2] = -trs.s[2];
    z = scaled(z, -1);
  }
  trs.r = Quaternion(x, y, z);
  return trs;
}

// The TRS of a host matrix in the file's space and unit: only the translation is scaled, as
// the meshes it places are already in the file's unit.
Trs Placed(const host::Matrix& m, double scale) {
  Trs trs = Decompose(MirrorZ(m));
  for (double& t : trs.t) t *= scale;
  return trs;
}

// The tree's root node's members that name its lower levels' roots (which follow it) and the
// screen coverage each level shows above; none for the tree alone.
std::string LodMembers(const ExportOptions& options, size_t treeRoot, Json extras) {
  std::string members;
  if (!options.lowerLevels.empty()) {
    Json ids = Json::array();
    Json coverage = Json::array({options.treeCoverage});
    for (size_t i = 0; i < options.lowerLevels.size(); ++i) {
      ids.push_back(treeRoot + 1 + i);
      coverage.push_back(options.lowerLevels[i].screenCoverage);
    }
    members = ",\"extensions\":" + Json{{LOD, {{"ids", ids}}}}.dump();
    extras[SCREEN_COVERAGE] = std::move(coverage);
  }
  if (!extras.is_null()) members += ",\"extras\":" + extras.dump();
  return members;
}

// The root node of level `level`: "Sylvek_LOD0", the name game engines group levels by.
std::string LevelName(const std::string& tree, size_t level) {
  return tree + "_LOD" + std::to_string(level);
}

// Leaves per block of node text, root children per block of its list, and buffer bytes per
// block of base64 (a multiple of 3, so that blocks encode on their own).
constexpr size_t LEAF_BLOCK = 1024;
constexpr size_t CHILD_BLOCK = size_t{1} << 16;
constexpr size_t BASE64_BLOCK = size_t{3} << 18;
// Vertices per piece of the bounds.
constexpr size_t BOUNDS_PIECE = size_t{1} << 16;

template <typename T>
void AppendNumber(std::string& text, T value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// Nodes as JSON text appended to a string: a tree may have millions of leaf nodes, too many
// to build through the JSON library.
class NodeWriter {
 public:
  explicit NodeWriter(std::string& text) : text_(text) {}
  // Starts a node, led by a comma unless it is the array's first; its members follow, then
  // End().
  void Begin(const std::string& name, bool first) {
    text_ += first ? "{\"name\":" : ",{\"name\":";
    if (name != lastName_ || lastQuoted_.empty()) {
      lastName_ = name;
      lastQuoted_ = Quoted(name);
    }
    text_ += lastQuoted_;
  }
  void Member(const char* key, int64_t value) {
    Key(key);
    AppendNumber(text_, value);
  }
  void Member(const char* key, const Json& value) {
    Key(key);
    text_ += value.dump();
  }
  void Transform(const Trs& trs) {
    if (trs.t != std::array<double, 3>{0, 0, 0}) Array("translation", trs.t);
    if (trs.r != std::array<double, 4>{0, 0, 0, 1}) Array("rotation", trs.r);
    if (trs.s != std::array<double, 3>{1, 1, 1}) Array("scale", trs.s);
  }
  void End() { text_ += '}'; }

 private:
  void Key(const char* key) {
    text_ += ",\"";
    text_ += key;
    text_ += "\":";
  }
  template <size_t N>
  void Array(const char* key, const std::array<double, N>& values) {
    Key(key);
    for (size_t i = 0; i < N; ++i) {
      text_ += i ? ',' : '[';
      AppendNumber(text_, values[i]);
    }
    text_ += ']';
  }

  std::string& text_;
  std::string lastName_;
  std::string lastQuoted_;
};

// The nodes array as JSON text in pieces, in order: "[", the nodes, "]".
struct NodesText {
  std::vector<std::string> pieces{"["};
  size_t count = 0;

  std::string& Next() { return pieces.emplace_back(); }
};

// Zero bytes that pad a piece of the buffer to a multiple of 4.
constexpr char PADDING[4] = {};

// The document being built: its JSON arrays, the buffer's pieces and the data they point to.
struct Document {
  Document(const ExportOptions& options, const fs::path& output)
      : threads(host::ThreadCount(options.threads)),
        scale(FileUnitsPerHostUnit(options.unit)),
        purpose(options.view),
        tangents(options.tangents),
        uvsWithoutTextures(options.uvsWithoutTextures),
        materials(options.textures),
        images(output) {}

  unsigned threads = 1;
  double scale = 1.0;  // file units per host unit
  ViewExport purpose = ViewExport::Full;
  bool tangents = false;
  bool uvsWithoutTextures = false;
  Json meshes = Json::array();
  ExportMaterials materials;
  TextureImages images;
  Json accessors = Json::array();
  Json bufferViews = Json::array();
  // The binary buffer's pieces in order; each holds 4-byte values, so every view's offset
  // stays aligned.
  std::vector<BufferPiece> segments;
  size_t bufferSize = 0;
  std::deque<ExportMesh> exportMeshes;
  std::deque<Buffer<uint32_t>> indices;
  std::deque<Buffer<float>> floats;
  std::deque<Buffer<uint16_t>> shorts;
  std::deque<WindVertices> winds;

  int Accessor(const void* data, size_t count, int componentType, const char* type,
               size_t valueSize, std::optional<int> target,
               std::function<const void*()> make = nullptr) {
    Json view = {{"buffer", 0}, {"byteOffset", bufferSize}, {"byteLength", count * valueSize}};
    if (target) view["target"] = *target;
    bufferViews.push_back(std::move(view));
    segments.push_back({data, count * valueSize, std::move(make)});
    bufferSize += count * valueSize;
    accessors.push_back({{"bufferView", bufferViews.size() - 1},
                         {"componentType", componentType},
                         {"count", count},
                         {"type", type}});
    return static_cast<int>(accessors.size() - 1);
  }
  int Floats(const Buffer<float>& values, int components, const char* type,
             std::optional<int> target) {
    return Accessor(values.data(), values.size() / components, GL_FLOAT, type,
                    sizeof(float) * components, target);
  }
  // A view of `bytes` (an image file) in the buffer, padded so that the next view stays
  // aligned. The bytes must outlive the document.
  int Bytes(std::string_view bytes) {
    bufferViews.push_back(
        {{"buffer", 0}, {"byteOffset", bufferSize}, {"byteLength", bytes.size()}});
    segments.push_back({bytes.data(), bytes.size(), nullptr});
    const size_t padding = (4 - bytes.size() % 4) % 4;
    if (padding) segments.push_back({PADDING, padding, nullptr});
    bufferSize += bytes.size() + padding;
    return static_cast<int>(bufferViews.size() - 1);
  }
};

// The least and greatest x, y and z of `positions`, by pieces combined in order; min and max
// keep the first of equal values, so the bits match a single pass.
std::array<std::array<float, 3>, 2> Bounds(const Buffer<float>& positions, unsigned threads) {
  const size_t vertices = positions.size() / 3;
  const size_t pieces = (vertices + BOUNDS_PIECE - 1) / BOUNDS_PIECE;
  constexpr float INF = std::numeric_limits<float>::infinity();
  std::vector<std::array<std::array<float, 3>, 2>> parts(pieces,
                                                         {{{INF, INF, INF}, {-INF, -INF, -INF}}});
  host::ParallelPieces(vertices, BOUNDS_PIECE, threads, [&](size_t begin, size_t end) {
    // Kept local: pieces side by side in memory would share cache lines.
    std::array<float, 3> min{INF, INF, INF}, max{-INF, -INF, -INF};
    for (size_t i = begin; i < end; ++i) {
      for (size_t k = 0; k < 3; ++k) {
        min[k] = std::min(min[k], positions[3 * i + k]);
        max[k] = std::max(max[k], positions[3 * i + k]);
      }
    }
    parts[begin / BOUNDS_PIECE] = {min, max};
  });
  std::array<std::array<float, 3>, 2> bounds{{{INF, INF, INF}, {-INF, -INF, -INF}}};
  for (const auto& [min, max] : parts) {
    for (int k = 0; k < 3; ++k) {
      bounds[0][k] = std::min(bounds[0][k], min[k]);
      bounds[1][k] = std::max(bounds[1][k], max[k]);
    }
  }
  return bounds;
}

// The wind attributes of a mesh (docs/wind.md), beside its own.
void AddWindAttributes(Document& doc, const WindVertices& wind, Json& attributes) {
  // A still view sorts the branches by level, never the leaves.
  if (doc.purpose == ViewExport::Still) {
    if (wind.leaf.empty()) {
      attributes[WIND_LEVEL_ALONG_PHASE] =
          doc.Floats(wind.levelAlongPhase, 3, "VEC3", GL_ARRAY_BUFFER);
    }
    return;
  }
  attributes[WIND_LEVEL_ALONG_PHASE] = doc.Floats(wind.levelAlongPhase, 3, "VEC3", GL_ARRAY_BUFFER);
  attributes[WIND_PIVOT] = doc.Floats(wind.pivot, 3, "VEC3", GL_ARRAY_BUFFER);
  attributes[WIND_DIRECTION] = doc.Floats(wind.direction, 3, "VEC3", GL_ARRAY_BUFFER);
  if (!wind.leaf.empty()) attributes[WIND_LEAF] = doc.Floats(wind.leaf, 4, "VEC4", GL_ARRAY_BUFFER);
  if (doc.purpose != ViewExport::Full) return;
  const int color = doc.Accessor(wind.colors.data(), wind.colors.size() / 4, GL_UNSIGNED_BYTE,
                                 "VEC4", 4, GL_ARRAY_BUFFER);
  doc.accessors[color]["normalized"] = true;
  attributes["COLOR_0"] = color;
}

// Adds `mesh` (kept by the document) as one triangle primitive with `material` (its own, or
// the surface's flat one), with its wind values when `wind` is given; -1 when it has no
// triangles. Its UVs are written when the material reads a texture (or the options ask), its
// tangents when the options ask and it has a normal map: nothing else would use them.
int AddExportMesh(Document& doc, const ExportMesh& mesh, const std::string& name,
                  const app::Material& material, Surface surface, const WindVertices* wind) {
  Buffer<uint32_t>& triangles = doc.indices.emplace_back();
  if (AppendTriangles(mesh, triangles, doc.threads) == 0) return -1;

  const int position = doc.Floats(mesh.positions, 3, "VEC3", GL_ARRAY_BUFFER);
  const auto [min, max] = Bounds(mesh.positions, doc.threads);
  doc.accessors[position]["min"] = min;
  doc.accessors[position]["max"] = max;
  const int normal = doc.Floats(mesh.normals, 3, "VEC3", GL_ARRAY_BUFFER);
  const int used = doc.materials.Use(material, surface);
  const app::Material& written = doc.materials.Entries()[used].material;
  Json attributes = {{"POSITION", position}, {"NORMAL", normal}};
  // A normal map reads the surface's frame; asked for, it is given and a reader need not make
  // its own. Made while the file is written: nothing in the JSON depends on their values.
  if (written.normal && doc.tangents && doc.purpose == ViewExport::Full) {
    Buffer<float>& tangents = doc.floats.emplace_back();
    const unsigned threads = doc.threads;
    attributes["TANGENT"] =
        doc.Accessor(nullptr, mesh.VertexCount(), GL_FLOAT, "VEC4", 4 * sizeof(float),
                     GL_ARRAY_BUFFER, [&mesh, &triangles, &tangents, threads] {
                       tangents = VertexTangents(mesh, triangles, threads);
                       return static_cast<const void*>(tangents.data());
                     });
  }
  if (HasTextures(written) || doc.uvsWithoutTextures) {
    attributes["TEXCOORD_0"] = doc.Floats(mesh.uvs, 2, "VEC2", GL_ARRAY_BUFFER);
  }
  if (wind) AddWindAttributes(doc, *wind, attributes);
  const int index = doc.Accessor(triangles.data(), triangles.size(), GL_UNSIGNED_INT, "SCALAR",
                                 sizeof(uint32_t), GL_ELEMENT_ARRAY_BUFFER);
  Json primitive = {{"attributes", std::move(attributes)}, {"indices", index}, {"material", used}};
  doc.meshes.push_back({{"name", name}, {"primitives", Json::array({std::move(primitive)})}});
  return static_cast<int>(doc.meshes.size() - 1);
}

int AddMesh(Document& doc, const host::PolygonObject& source, const std::string& name,
            const app::Material& material, Surface surface) {
  const ExportMesh& mesh =
      doc.exportMeshes.emplace_back(BuildExportMesh(source, doc.threads, doc.scale));
  return AddExportMesh(doc, mesh, name, material, surface, nullptr);
}

std::string NameOr(const host::BaseObject& object, const char* fallback) {
  return object.Name().empty() ? fallback : object.Name();
}

// The placeable leaf instances of the output in the host's order, with their sources' slots
// and their places among all instances of their slot.
struct Leaves {
  std::vector<const host::BaseObject*> objects;
  std::vector<int8_t> slots;
  std::vector<size_t> ordinals;
};

Leaves ShownLeaves(const TreeOutput& tree, unsigned threads) {
  Leaves all;
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    all.objects.push_back(o);
  }
  all.slots.resize(all.objects.size());
  std::vector<uint8_t> placeable(all.objects.size());
  host::ParallelPieces(all.objects.size(), LEAF_BLOCK, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const host::BaseObject* o = all.objects[i];
      const int slot = o->Type() == host::OBJECT_INSTANCE ? LeafSlotOf(tree, o) : -1;
      all.slots[i] = static_cast<int8_t>(slot);
      placeable[i] = slot >= 0 && Placeable(o->LocalMatrix());
    }
  });
  Leaves shown;
  shown.objects.reserve(all.objects.size());
  shown.slots.reserve(all.objects.size());
  shown.ordinals.reserve(all.objects.size());
  std::array<size_t, 2> ordinal{0, 0};
  for (size_t i = 0; i < all.objects.size(); ++i) {
    if (all.slots[i] < 0) continue;
    const size_t place = ordinal[all.slots[i]]++;
    if (!placeable[i]) continue;
    shown.objects.push_back(all.objects[i]);
    shown.slots.push_back(all.slots[i]);
    shown.ordinals.push_back(place);
  }
  return shown;
}

// The EXT_mesh_gpu_instancing attributes placing all leaves of a slot.
Json LeafBatchAttributes(Document& doc, const Leaves& shown, int slot) {
  std::vector<const host::BaseObject*> leaves;
  for (size_t i = 0; i < shown.objects.size(); ++i) {
    if (shown.slots[i] == slot) leaves.push_back(shown.objects[i]);
  }
  Buffer<float>& t = doc.floats.emplace_back();
  Buffer<float>& r = doc.floats.emplace_back();
  Buffer<float>& s = doc.floats.emplace_back();
  t.resize(3 * leaves.size());
  r.resize(4 * leaves.size());
  s.resize(3 * leaves.size());
  host::ParallelPieces(leaves.size(), LEAF_BLOCK, doc.threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const Trs trs = Placed(leaves[i]->LocalMatrix(), doc.scale);
      // The batch's attributes are single precision.
      for (size_t k = 0; k < 3; ++k) t[3 * i + k] = static_cast<float>(trs.t[k]);
      for (size_t k = 0; k < 4; ++k) r[4 * i + k] = static_cast<float>(trs.r[k]);
      for (size_t k = 0; k < 3; ++k) s[3 * i + k] = static_cast<float>(trs.s[k]);
    }
  });
  return {{"TRANSLATION", doc.Floats(t, 3, "VEC3", std::nullopt)},
          {"ROTATION", doc.Floats(r, 4, "VEC4", std::nullopt)},
          {"SCALE", doc.Floats(s, 3, "VEC3", std::nullopt)}};
}

// One node batching all leaves of a slot through EXT_mesh_gpu_instancing.
void AddBatchNode(Document& doc, NodesText& nodes, const Leaves& shown, int slot, int mesh) {
  const Json attributes = LeafBatchAttributes(doc, shown, slot);
  const host::BaseObject* first = nullptr;
  for (size_t i = 0; i < shown.objects.size() && !first; ++i) {
    if (shown.slots[i] == slot) first = shown.objects[i];
  }
  NodeWriter node(nodes.Next());
  node.Begin(NameOr(*first, "Leaves"), nodes.count++ == 0);
  node.Member("mesh", mesh);
  node.Member("extensions", Json{{GPU_INSTANCING, {{"attributes", attributes}}}});
  node.End();
}

// The skin being written: its plan and the skeleton it came from, and per joint the leaf
// nodes it carries.
struct SkinWriting {
  const SkinPlan& plan;
  const sylvek::Skeleton& skeleton;
  std::vector<std::vector<size_t>> leafNodes;
};

// A node per leaf whose source has a mesh, in the host's order as the OBJ export writes its
// copies, formatted by blocks in parallel. With a skin, each is placed under its tube's joint.
void AddLeafNodes(const Leaves& shown, const std::array<int, 2>& leafMesh, unsigned threads,
                  double scale, NodesText& nodes, SkinWriting* skin) {
  std::vector<size_t> written;
  std::vector<int> joints;
  for (size_t i = 0; i < shown.objects.size(); ++i) {
    if (leafMesh[shown.slots[i]] < 0) continue;
    if (skin) {
      joints.push_back(LeafJoint(skin->plan, skin->skeleton, shown.slots[i], shown.ordinals[i]));
      skin->leafNodes[joints.back()].push_back(nodes.count + written.size());
    }
    written.push_back(i);
  }
  const size_t blocks = (written.size() + LEAF_BLOCK - 1) / LEAF_BLOCK;
  const size_t first = nodes.pieces.size();
  const size_t before = nodes.count;
  nodes.pieces.resize(first + blocks);
  host::ParallelPieces(written.size(), LEAF_BLOCK, threads, [&](size_t begin, size_t end) {
    std::string& text = nodes.pieces[first + begin / LEAF_BLOCK];
    text.reserve(192 * (end - begin));
    NodeWriter node(text);
    for (size_t j = begin; j < end; ++j) {
      const host::BaseObject& o = *shown.objects[written[j]];
      node.Begin(o.Name(), before + j == 0);
      node.Member("mesh", leafMesh[shown.slots[written[j]]]);
      node.Transform(skin ? Decompose(RelativeToJoint(skin->plan, joints[j],
                                                      FileMatrix(o.LocalMatrix(), scale)))
                          : Placed(o.LocalMatrix(), scale));
      node.End();
    }
  });
  nodes.count += written.size();
}

// Appends small nodes given as JSON.
void AppendNodes(NodesText& nodes, const Json& list) {
  for (const Json& node : list) {
    std::string& text = nodes.Next();
    if (nodes.count++ > 0) text += ',';
    text += node.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// The mesh of the capsules' hull, without a material; -1 when there are none.
int AddHullMesh(Document& doc, const std::vector<Capsule>& capsules, const std::string& name) {
  if (capsules.empty()) return -1;
  CollisionHull hull = CollisionHullOf(capsules);
  const Buffer<float>& positions = doc.floats.emplace_back(std::move(hull.positions));
  const Buffer<uint32_t>& triangles = doc.indices.emplace_back(std::move(hull.triangles));
  const int position = doc.Floats(positions, 3, "VEC3", GL_ARRAY_BUFFER);
  const auto [min, max] = Bounds(positions, doc.threads);
  doc.accessors[position]["min"] = min;
  doc.accessors[position]["max"] = max;
  const int index = doc.Accessor(triangles.data(), triangles.size(), GL_UNSIGNED_INT, "SCALAR",
                                 sizeof(uint32_t), GL_ELEMENT_ARRAY_BUFFER);
  Json primitive = {{"attributes", {{"POSITION", position}}}, {"indices", index}};
  doc.meshes.push_back({{"name", name}, {"primitives", Json::array({std::move(primitive)})}});
  return static_cast<int>(doc.meshes.size() - 1);
}

// JOINTS_0 and WEIGHTS_0 of the tree mesh `mesh`, the last one added.
void AddSkinAttributes(Document& doc, int mesh, const SkinPlan& plan,
                       const sylvek::Skeleton& skeleton) {
  Buffer<uint16_t>& joints = doc.shorts.emplace_back();
  Buffer<float>& weights = doc.floats.emplace_back();
  VertexJoints(plan, skeleton, doc.exportMeshes.back().points, joints, weights);
  Json& attributes = doc.meshes[mesh]["primitives"][0]["attributes"];
  attributes["JOINTS_0"] = doc.Accessor(joints.data(), joints.size() / 4, GL_UNSIGNED_SHORT, "VEC4",
                                        4 * sizeof(uint16_t), GL_ARRAY_BUFFER);
  attributes["WEIGHTS_0"] = doc.Floats(weights, 4, "VEC4", GL_ARRAY_BUFFER);
}

// A root node holding `chosen` (when given) or the nodes `first` to `end` (exclusive), with
// `members` (JSON object members' text, each led by a comma) before its children.
void AddRootNode(const std::string& name, const std::vector<size_t>* chosen, size_t first,
                 size_t end, const std::string& members, unsigned threads, NodesText& nodes) {
  const size_t children = chosen ? 0 : end - first;
  NodeWriter(nodes.Next()).Begin(name, nodes.count++ == 0);
  nodes.pieces.back() += members;
  if (chosen && !chosen->empty()) nodes.pieces.back() += ",\"children\":" + Json(*chosen).dump();
  if (children > 0) nodes.pieces.back() += ",\"children\":[";
  const size_t piece = nodes.pieces.size();
  nodes.pieces.resize(piece + (children + CHILD_BLOCK - 1) / CHILD_BLOCK);
  host::ParallelPieces(children, CHILD_BLOCK, threads, [&](size_t begin, size_t stop) {
    std::string& text = nodes.pieces[piece + begin / CHILD_BLOCK];
    for (size_t i = begin; i < stop; ++i) {
      if (i) text += ',';
      AppendNumber(text, first + i);
    }
  });
  nodes.Next() = children > 0 ? "]}" : "}";
}

// The glTF JSON text: the document's own text around the nodes array, whose text is in pieces.
struct GltfText {
  std::string head;  // up to "nodes":
  NodesText nodes;
  std::string tail;

  size_t Size() const {
    size_t size = head.size() + tail.size();
    for (const std::string& piece : nodes.pieces) size += piece.size();
    return size;
  }
  // Writes the text up to the tail's byte `tailEnd`.
  void Write(std::ostream& out, size_t tailEnd) const {
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    for (const std::string& piece : nodes.pieces) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    out.write(tail.data(), static_cast<std::streamsize>(std::min(tailEnd, tail.size())));
  }
};

// The tree mesh with its wind values; -1 when it has no triangles, -2 on failure.
int AddWindTree(Document& doc, const TreeOutput& tree, const host::PolygonObject& source,
                std::string* error) {
  const ExportMesh& mesh =
      doc.exportMeshes.emplace_back(BuildExportMesh(source, doc.threads, doc.scale));
  WindVertices& wind = doc.winds.emplace_back();
  if (!TreeWind(mesh, tree.skeleton, doc.scale, &wind, error, doc.threads)) return -2;
  return AddExportMesh(doc, mesh, NameOr(source, "Sylvek"), tree.bark, Surface::Bark, &wind);
}

// With wind, each slot's leaves as one merged mesh in a node of its own (docs/wind.md).
bool AddWindLeaves(Document& doc, const TreeOutput& tree, const std::array<bool, 2>& used,
                   NodesText& nodes, std::string* error) {
  for (int slot = 0; slot < 2; ++slot) {
    if (!used[slot]) continue;
    const host::PolygonObject& source = *tree.leafSources[slot];
    const ExportMesh one = BuildExportMesh(source, doc.threads, doc.scale);
    ExportMesh& merged = doc.exportMeshes.emplace_back();
    WindVertices& wind = doc.winds.emplace_back();
    if (!MergedLeaves(tree, slot, one, doc.scale, &merged, &wind, error, doc.threads)) {
      return false;
    }
    const std::string name = NameOr(source, slot ? "Leaf2" : "Leaf1");
    const int mesh =
        AddExportMesh(doc, merged, name, tree.leafMaterials[slot], Surface::Leaf, &wind);
    if (mesh < 0) continue;
    doc.meshes[mesh]["extras"] = {{WIND_LEAF_VERTICES_KEY, one.VertexCount()}};
    NodeWriter node(nodes.Next());
    node.Begin(slot ? "Leaves2" : "Leaves1", nodes.count++ == 0);
    node.Member("mesh", mesh);
    node.End();
  }
  return true;
}

// The node placing the tree mesh `mesh` as mesh `index`.
void AddTreeMeshNode(const host::PolygonObject& mesh, int index, double scale, NodesText& nodes) {
  NodeWriter node(nodes.Next());
  node.Begin(NameOr(mesh, "Sylvek"), nodes.count++ == 0);
  node.Member("mesh", index);
  node.Transform(Placed(mesh.LocalMatrix(), scale));
  node.End();
}

// The slots the shown leaves use.
std::array<bool, 2> UsedSlots(const Leaves& shown) {
  std::array<bool, 2> used{false, false};
  for (const int8_t slot : shown.slots) used[slot] = true;
  return used;
}

// The mesh of each used slot's leaf source, -1 for the others.
std::array<int, 2> AddLeafMeshes(Document& doc, const TreeOutput& tree,
                                 const std::array<bool, 2>& used) {
  std::array<int, 2> leafMesh{-1, -1};
  for (int slot = 0; slot < 2; ++slot) {
    if (!used[slot]) continue;
    const host::PolygonObject& source = *tree.leafSources[slot];
    leafMesh[slot] = AddMesh(doc, source, NameOr(source, slot ? "Leaf2" : "Leaf1"),
                             tree.leafMaterials[slot], Surface::Leaf);
  }
  return leafMesh;
}

// The leaves' nodes: a batch per slot with GPU instancing (then true), else one node each,
// under the joints of `skin` when given.
bool AddLeafInstances(Document& doc, const Leaves& shown, const std::array<int, 2>& leafMesh,
                      const ExportOptions& options, SkinWriting* skin, NodesText& nodes) {
  if (!options.gpuInstancing) {
    AddLeafNodes(shown, leafMesh, doc.threads, doc.scale, nodes, skin);
    return false;
  }
  bool batched = false;
  for (int slot = 0; slot < 2; ++slot) {
    if (leafMesh[slot] < 0) continue;
    AddBatchNode(doc, nodes, shown, slot, leafMesh[slot]);
    batched = true;
  }
  return batched;
}

// The nodes of a lower level of detail: its mesh's and its leaves'; true when its leaves were
// batched.
bool AddLevelNodes(const TreeOutput& tree, const ExportOptions& options, Document& doc,
                   NodesText& nodes) {
  const Leaves shown = ShownLeaves(tree, doc.threads);
  if (const host::PolygonObject* mesh = TreeMesh(tree)) {
    const int index = AddMesh(doc, *mesh, NameOr(*mesh, "Sylvek"), tree.bark, Surface::Bark);
    if (index >= 0 && Placeable(mesh->LocalMatrix()))
      AddTreeMeshNode(*mesh, index, doc.scale, nodes);
  }
  const std::array<int, 2> leafMesh = AddLeafMeshes(doc, tree, UsedSlots(shown));
  return AddLeafInstances(doc, shown, leafMesh, options, nullptr, nodes);
}

// The document's JSON text around its nodes (already in `text.nodes`, closed): the scene of
// `sceneNodes`, the meshes, materials, images (in the buffer when `imagesInBuffer`) and the
// buffer; `batched` and `levels` say which extensions the nodes use.
void FinishGltf(Document& doc, LengthUnit unit, Json sceneNodes, Json skins,
                const std::string& presetJson, bool batched, bool levels, bool imagesInBuffer,
                bool binary, GltfText& text) {
  GltfMaterialArrays materials = GltfMaterials(doc.materials, doc.images);
  std::vector<int> imageViews;
  if (imagesInBuffer) {
    for (const TextureImage& image : doc.images.Images()) {
      imageViews.push_back(doc.Bytes(image.texture->bytes));
    }
  }

  Json gltf;
  gltf["asset"] = {{"version", "2.0"}, {"generator", "Sylvek"}};
  gltf["asset"]["extras"] = {{UNIT_KEY, LengthUnitName(unit)}};
  if (!presetJson.empty()) gltf["asset"]["extras"][PRESET_KEY] = presetJson;
  Json extensions = Json::array();
  if (batched) extensions.push_back(GPU_INSTANCING);
  // Readers without it show the tree itself, the only level in the scene: not required.
  if (levels) extensions.push_back(LOD);
  // Readers without it still show the texture, only not repeated as often: not required.
  if (materials.textureTransform) extensions.push_back(TEXTURE_TRANSFORM);
  if (!extensions.empty()) gltf["extensionsUsed"] = std::move(extensions);
  // Without the extension a reader would show one leaf in the wrong place: no fallback.
  if (batched) gltf["extensionsRequired"] = {GPU_INSTANCING};
  gltf["scene"] = 0;
  gltf["scenes"] = {{{"nodes", std::move(sceneNodes)}}};
  gltf["nodes"] = NODES_STAND_IN_VALUE;
  if (!doc.meshes.empty()) gltf["meshes"] = std::move(doc.meshes);
  if (!skins.is_null()) gltf["skins"] = std::move(skins);
  if (!materials.materials.empty()) gltf["materials"] = std::move(materials.materials);
  if (!materials.textures.empty()) gltf["textures"] = std::move(materials.textures);
  if (!materials.samplers.empty()) gltf["samplers"] = std::move(materials.samplers);
  if (!doc.images.Images().empty()) gltf["images"] = GltfImages(doc.images, imageViews);
  if (!doc.accessors.empty()) gltf["accessors"] = std::move(doc.accessors);
  if (!doc.bufferViews.empty()) gltf["bufferViews"] = std::move(doc.bufferViews);
  if (doc.bufferSize > 0) {
    Json buffer = {{"byteLength", doc.bufferSize}};
    if (!binary) buffer["uri"] = std::string(DATA_URI);
    gltf["buffers"] = {std::move(buffer)};
  }
  const std::string json = gltf.dump(-1, ' ', false, Json::error_handler_t::replace);
  const size_t at = json.find(NODES_STAND_IN);
  const size_t key = std::string_view("\"nodes\":").size();
  text.head = json.substr(0, at + key);
  text.tail = json.substr(at + NODES_STAND_IN.size());
}

bool BuildGltf(const TreeOutput& tree, const ExportOptions& options, bool binary, Document& doc,
               GltfText& text, std::string* error) {
  const Leaves shown = ShownLeaves(tree, doc.threads);
  NodesText& nodes = text.nodes;
  const std::string treeName = tree.output ? NameOr(*tree.output, "Sylvek") : "Sylvek";
  const host::PolygonObject* treeMesh = TreeMesh(tree);
  const host::Matrix meshPlacement = treeMesh ? treeMesh->LocalMatrix() : host::Matrix{};
  const host::Matrix meshInFile = FileMatrix(meshPlacement, doc.scale);
  const SkinPlan plan = options.skinDepth >= 0 && treeMesh && Placeable(meshPlacement)
                            ? PlanSkin(tree.skeleton, options.skinDepth, meshInFile, doc.scale)
                            : SkinPlan{};
  std::optional<SkinWriting> skin;
  int skinnedMesh = -1;
  if (const host::PolygonObject* mesh = treeMesh) {
    const int index = options.wind
                          ? AddWindTree(doc, tree, *mesh, error)
                          : AddMesh(doc, *mesh, NameOr(*mesh, "Sylvek"), tree.bark, Surface::Bark);
    if (index == -2) return false;
    if (index >= 0 && !plan.Empty()) {
      AddSkinAttributes(doc, index, plan, tree.skeleton);
      skinnedMesh = index;
      skin.emplace(plan, tree.skeleton, std::vector<std::vector<size_t>>(plan.tubes.size()));
    } else if (index >= 0 && Placeable(mesh->LocalMatrix())) {
      AddTreeMeshNode(*mesh, index, doc.scale, nodes);
    }
  }
  const std::array<bool, 2> used = UsedSlots(shown);
  const size_t mergedLeavesFrom = nodes.count;
  if (options.wind && !AddWindLeaves(doc, tree, used, nodes, error)) return false;
  // With wind the leaves are merged meshes already: no instances.
  const std::array<int, 2> leafMesh =
      options.wind ? std::array<int, 2>{-1, -1} : AddLeafMeshes(doc, tree, used);
  const size_t leavesFrom = nodes.count;
  bool batched = AddLeafInstances(doc, shown, leafMesh, options, skin ? &*skin : nullptr, nodes);
  // With a skin the root holds the batches, the trunk's joint and the collision mesh; the
  // skinned mesh is a root of the scene, as glTF asks.
  std::vector<size_t> rootChildren;
  Json skins;
  if (skin) {
    // Merged leaves (wind) and batches stay under the root: they have no joint to hang from.
    for (size_t i = mergedLeavesFrom; i < leavesFrom; ++i) rootChildren.push_back(i);
    for (size_t i = leavesFrom; batched && i < nodes.count; ++i) rootChildren.push_back(i);
    const size_t firstJoint = nodes.count;
    AppendNodes(nodes, JointNodes(plan, firstJoint, skin->leafNodes, treeName));
    rootChildren.push_back(firstJoint);
    Json joints = Json::array();
    for (size_t j = 0; j < plan.tubes.size(); ++j) joints.push_back(firstJoint + j);
    const Buffer<float>& bind = doc.floats.emplace_back(InverseBindMatrices(plan, meshInFile));
    const int bindAccessor =
        doc.Accessor(bind.data(), plan.tubes.size(), GL_FLOAT, "MAT4", 16 * sizeof(float), {});
    const Json entry = {
        {"inverseBindMatrices", bindAccessor}, {"joints", joints}, {"skeleton", firstJoint}};
    skins = Json::array({entry});
  }
  Json rootExtras;
  if (options.colliders) {
    const double radius =
        options.colliderRadius > 0 ? options.colliderRadius : DefaultColliderRadius(tree.skeleton);
    const std::vector<Capsule> capsules =
        CapsulesInFile(TubeCapsules(tree.skeleton, radius), meshPlacement, doc.scale);
    rootExtras = {{COLLIDERS_KEY, CollidersJson(capsules)}};
    const std::string hullName = treeName + COLLISION_NODE_SUFFIX;
    if (const int hull = AddHullMesh(doc, capsules, hullName); hull >= 0) {
      rootChildren.push_back(nodes.count);
      AppendNodes(nodes, Json::array({Json{{"name", hullName}, {"mesh", hull}}}));
    }
  }
  // Lower levels of detail: their nodes after the tree's, each level under a root of its own
  // that only MSFT_lod names; the tree's root comes first of the roots, the one in the scene.
  const size_t treeEnd = nodes.count;
  std::vector<size_t> starts;
  for (const ExportLevel& level : options.lowerLevels) {
    starts.push_back(nodes.count);
    batched = AddLevelNodes(*level.tree, options, doc, nodes) || batched;
  }
  starts.push_back(nodes.count);
  const size_t treeRoot = nodes.count;
  const bool levels = !options.lowerLevels.empty();
  AddRootNode(levels ? LevelName(treeName, 0) : treeName, skin ? &rootChildren : nullptr, 0,
              treeEnd, LodMembers(options, treeRoot, rootExtras), doc.threads, nodes);
  for (size_t i = 0; i < options.lowerLevels.size(); ++i) {
    AddRootNode(LevelName(treeName, i + 1), nullptr, starts[i], starts[i + 1], {}, doc.threads,
                nodes);
  }
  Json sceneNodes = Json::array({treeRoot});
  if (skin) {
    sceneNodes.push_back(nodes.count);
    const Json node = {{"name", NameOr(*treeMesh, "Sylvek")}, {"mesh", skinnedMesh}, {"skin", 0}};
    AppendNodes(nodes, Json::array({node}));
  }
  nodes.Next() = "]";

  FinishGltf(doc, options.unit, std::move(sceneNodes), std::move(skins), tree.presetJson, batched,
             !options.lowerLevels.empty(), binary || options.embedImages, binary, text);
  return true;
}

// One mesh of a level of a stand's tree, placed in the tree's space.
struct StandPart {
  int mesh = -1;
  Trs place;
  Json instances;  // EXT_mesh_gpu_instancing attributes of the tree's leaves; null: none
};

// The meshes of one level of a stand's tree: its bark, and per used slot its leaves, merged
// into one mesh when `mergeLeaves`, else its leaf source's mesh with the tree's leaves as
// instancing attributes that every placement's leaf node shares. Either way a placement is a
// few nodes however many leaves the tree has.
std::vector<StandPart> AddStandLevel(Document& doc, const TreeOutput& tree, const std::string& name,
                                     bool mergeLeaves) {
  std::vector<StandPart> parts;
  if (const host::PolygonObject* mesh = TreeMesh(tree)) {
    const int index = AddMesh(doc, *mesh, name, tree.bark, Surface::Bark);
    if (index >= 0 && Placeable(mesh->LocalMatrix())) {
      parts.push_back({index, Placed(mesh->LocalMatrix(), doc.scale), Json()});
    }
  }
  const Leaves shown = ShownLeaves(tree, doc.threads);
  const std::array<bool, 2> used = UsedSlots(shown);
  for (int slot = 0; slot < 2; ++slot) {
    if (!used[slot]) continue;
    const std::string leaves = name + (slot ? "_leaves2" : "_leaves1");
    const host::PolygonObject& source = *tree.leafSources[slot];
    if (!mergeLeaves) {
      const int index = AddMesh(doc, source, leaves, tree.leafMaterials[slot], Surface::Leaf);
      if (index >= 0) parts.push_back({index, Trs{}, LeafBatchAttributes(doc, shown, slot)});
      continue;
    }
    const ExportMesh one = BuildExportMesh(source, doc.threads, doc.scale);
    const ExportMesh& merged =
        doc.exportMeshes.emplace_back(MergedLeafMesh(tree, slot, one, doc.scale));
    const int index =
        AddExportMesh(doc, merged, leaves, tree.leafMaterials[slot], Surface::Leaf, nullptr);
    if (index >= 0) parts.push_back({index, Trs{}, Json()});
  }
  return parts;
}

// A placement's TRS in the file: turned about y, scaled evenly, standing at (x, 0, z).
Trs PlacementTrs(const StandPlacement& p) {
  Trs trs;
  trs.t = {p.x, 0, p.z};
  trs.r = {0, std::sin(p.yaw / 2), 0, std::cos(p.yaw / 2)};
  trs.s = {p.scale, p.scale, p.scale};
  return trs;
}

std::array<double, 4> Multiply(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// `part` seen from the placement's parent: exact as TRS because a placement scales evenly.
Trs Compose(const Trs& placement, const Trs& part) {
  const std::array<double, 4>& q = placement.r;
  const std::array<double, 4> v{part.t[0], part.t[1], part.t[2], 0};
  const std::array<double, 4> turned =
      Multiply(Multiply(q, v), std::array<double, 4>{-q[0], -q[1], -q[2], q[3]});
  Trs trs;
  for (int k = 0; k < 3; ++k) {
    trs.t[k] = placement.t[k] + placement.s[k] * turned[k];
    trs.s[k] = placement.s[k] * part.s[k];
  }
  trs.r = Multiply(q, part.r);
  return trs;
}

// The members naming a tree root's lower levels `ids` and each level's screen coverage, the
// tree's first; none without levels.
std::string StandLodMembers(const std::vector<size_t>& ids, const std::vector<double>& coverage) {
  if (ids.empty()) return {};
  return ",\"extensions\":" + Json{{LOD, {{"ids", ids}}}}.dump() +
         ",\"extras\":" + Json{{SCREEN_COVERAGE, coverage}}.dump();
}

// What a stand's file holds of its trees, added one by one.
struct StandTrees {
  std::vector<std::string> names;
  std::vector<std::vector<double>> coverage;               // per tree, per level
  std::vector<std::vector<std::vector<StandPart>>> parts;  // per tree, per level
  bool levels = false;
};

// A root node `name` placed by `trs` holding the nodes `first` to `end` (exclusive).
void AddPlacedRoot(const std::string& name, const Trs& trs, size_t first, size_t end,
                   const std::string& members, NodesText& nodes) {
  NodeWriter node(nodes.Next());
  node.Begin(name, nodes.count++ == 0);
  node.Transform(trs);
  nodes.pieces.back() += members;
  if (end > first) {
    Json children = Json::array();
    for (size_t i = first; i < end; ++i) children.push_back(i);
    node.Member("children", children);
  }
  node.End();
}

// Every placement as nodes of its own: per level a root placed on the ground over one node per
// part; the LOD0 roots are the scene's.
Json AddPlacementNodes(const StandTrees& trees, const std::vector<StandPlacement>& placements,
                       NodesText& nodes) {
  Json scene = Json::array();
  for (const StandPlacement& p : placements) {
    const std::string& tree = trees.names[p.tree];
    const auto& levels = trees.parts[p.tree];
    // The roots' places are known before their nodes are written: LOD0 names the others.
    std::vector<size_t> roots;
    size_t at = nodes.count;
    for (const auto& level : levels) roots.push_back(at += level.size()), ++at;
    const Trs trs = PlacementTrs(p);
    for (size_t l = 0; l < levels.size(); ++l) {
      const size_t first = nodes.count;
      for (const StandPart& part : levels[l]) {
        NodeWriter node(nodes.Next());
        node.Begin(tree, nodes.count++ == 0);
        node.Member("mesh", part.mesh);
        node.Transform(part.place);
        if (!part.instances.is_null()) {
          node.Member("extensions", Json{{GPU_INSTANCING, {{"attributes", part.instances}}}});
        }
        node.End();
      }
      const std::vector<size_t> lower(l == 0 ? roots.begin() + 1 : roots.end(), roots.end());
      const std::string name = levels.size() > 1 ? LevelName(p.name, l) : p.name;
      AddPlacedRoot(name, trs, first, nodes.count, StandLodMembers(lower, trees.coverage[p.tree]),
                    nodes);
    }
    scene.push_back(roots.front());
  }
  return scene;
}

// One node per part of each level of each tree batching all the tree's placements with
// EXT_mesh_gpu_instancing, under a root per level; the LOD0 roots are the scene's.
Json AddBatchedPlacements(Document& doc, const StandTrees& trees,
                          const std::vector<StandPlacement>& placements, NodesText& nodes) {
  const auto& parts = trees.parts;
  std::vector<std::vector<Trs>> placed(parts.size());
  for (const StandPlacement& p : placements) placed[p.tree].push_back(PlacementTrs(p));
  Json scene = Json::array();
  for (size_t k = 0; k < parts.size(); ++k) {
    if (placed[k].empty()) continue;
    std::vector<size_t> roots;
    size_t at = nodes.count;
    for (const auto& level : parts[k]) roots.push_back(at += level.size()), ++at;
    for (size_t l = 0; l < parts[k].size(); ++l) {
      const size_t first = nodes.count;
      for (const StandPart& part : parts[k][l]) {
        Buffer<float>& t = doc.floats.emplace_back();
        Buffer<float>& r = doc.floats.emplace_back();
        Buffer<float>& s = doc.floats.emplace_back();
        for (const Trs& placement : placed[k]) {
          const Trs trs = Compose(placement, part.place);
          // The batch's attributes are single precision.
          for (double c : trs.t) t.push_back(static_cast<float>(c));
          for (double c : trs.r) r.push_back(static_cast<float>(c));
          for (double c : trs.s) s.push_back(static_cast<float>(c));
        }
        const Json attributes = {{"TRANSLATION", doc.Floats(t, 3, "VEC3", std::nullopt)},
                                 {"ROTATION", doc.Floats(r, 4, "VEC4", std::nullopt)},
                                 {"SCALE", doc.Floats(s, 3, "VEC3", std::nullopt)}};
        NodeWriter node(nodes.Next());
        node.Begin(trees.names[k], nodes.count++ == 0);
        node.Member("mesh", part.mesh);
        node.Member("extensions", Json{{GPU_INSTANCING, {{"attributes", attributes}}}});
        node.End();
      }
      const std::vector<size_t> lower(l == 0 ? roots.begin() + 1 : roots.end(), roots.end());
      const std::string& name = trees.names[k];
      AddPlacedRoot(parts[k].size() > 1 ? LevelName(name, l) : name, Trs{}, first, nodes.count,
                    StandLodMembers(lower, trees.coverage[k]), nodes);
    }
    scene.push_back(roots.front());
  }
  return scene;
}

// The JSON text of a stand whose trees are all in the document.
void BuildStandGltf(const StandTrees& trees, const std::vector<StandPlacement>& placements,
                    const ExportOptions& options, bool binary, Document& doc, GltfText& text) {
  Json scene = options.gpuInstancing ? AddBatchedPlacements(doc, trees, placements, text.nodes)
                                     : AddPlacementNodes(trees, placements, text.nodes);
  text.nodes.Next() = "]";
  bool batched = options.gpuInstancing && !placements.empty();
  for (const auto& tree : trees.parts) {
    for (const auto& level : tree) {
      for (const StandPart& part : level) batched = batched || !part.instances.is_null();
    }
  }
  FinishGltf(doc, options.unit, std::move(scene), Json(), std::string(), batched, trees.levels,
             binary || options.embedImages, binary, text);
}

void PutU32(std::ostream& out, uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

bool WriteGlb(std::ostream& out, const GltfText& text, Document& doc, std::string* error) {
  const size_t jsonSize = text.Size();
  const size_t jsonPadding = (4 - jsonSize % 4) % 4;
  const size_t binPadding = (4 - doc.bufferSize % 4) % 4;
  const size_t total =
      12 + 8 + jsonSize + jsonPadding + (doc.bufferSize ? 8 + doc.bufferSize + binPadding : 0);
  if (total > std::numeric_limits<uint32_t>::max()) {
    *error = "the tree is too large for .glb (over 4 GiB); write .gltf";
    return false;
  }
  PieceMaker pieces(doc.segments);
  PutU32(out, GLB_MAGIC);
  PutU32(out, GLB_VERSION);
  PutU32(out, static_cast<uint32_t>(total));
  PutU32(out, static_cast<uint32_t>(jsonSize + jsonPadding));
  PutU32(out, GLB_JSON);
  text.Write(out, text.tail.size());
  out.write("   ", static_cast<std::streamsize>(jsonPadding));
  if (doc.bufferSize) {
    PutU32(out, static_cast<uint32_t>(doc.bufferSize + binPadding));
    PutU32(out, GLB_BIN);
    pieces.Write(out);
    out.write("\0\0\0", static_cast<std::streamsize>(binPadding));
  }
  return static_cast<bool>(out);
}

// Appends the base64 of bytes begin to end of the buffer, its pieces taken as one stream;
// `starts` holds where each piece starts in it. Only the buffer's last block ends in padding.
void AppendBase64(const Document& doc, const std::vector<size_t>& starts, size_t begin, size_t end,
                  std::string& text) {
  std::vector<unsigned char> bytes(end - begin);
  size_t piece =
      static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) -
      1;
  for (size_t at = begin; at < end; ++piece) {
    const BufferPiece& s = doc.segments[piece];
    const size_t from = at - starts[piece];
    const size_t n = std::min(s.size - from, end - at);
    std::memcpy(bytes.data() + (at - begin), static_cast<const char*>(s.data) + from, n);
    at += n;
  }
  host::AppendBase64(bytes.data(), bytes.size(), text);
}

bool WriteEmbedded(std::ostream& out, const GltfText& text, Document& doc) {
  MakePieces(doc.segments);
  const size_t at = doc.bufferSize ? text.tail.find(DATA_URI_STAND_IN) : std::string::npos;
  if (at == std::string::npos) {
    text.Write(out, text.tail.size());
    out << '\n';
    return static_cast<bool>(out);
  }
  const size_t split = at + DATA_URI_STAND_IN.size();
  text.Write(out, split);
  std::vector<size_t> starts;
  size_t size = 0;
  for (const BufferPiece& s : doc.segments) {
    starts.push_back(size);
    size += s.size;
  }
  const size_t blocks = (size + BASE64_BLOCK - 1) / BASE64_BLOCK;
  WriteBlocksInOrder(out, blocks, doc.threads, [&](size_t k, std::string& block) {
    AppendBase64(doc, starts, k * BASE64_BLOCK, std::min(size, (k + 1) * BASE64_BLOCK), block);
  });
  out.write(text.tail.data() + split, static_cast<std::streamsize>(text.tail.size() - split));
  out << '\n';
  return static_cast<bool>(out);
}

uint32_t GetU32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// Finds asset.extras.sylvekPreset while parsing, and stops once the top-level asset is read:
// the exporter writes it first, before nodes and buffers that may run to gigabytes.
class PresetFinder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> preset;
  bool assetRead = false;
  bool broken = false;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool string(string_t& value) override {
    if (path_.size() == 3 && path_[1] == "asset" && path_[2] == "extras" && key_ == PRESET_KEY) {
      preset = std::move(value);
    }
    return Value();
  }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool start_object(std::size_t) override { return Enter(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_object() override { return Leave(); }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    broken = true;
    return false;
  }

 private:
  bool Value() {
    key_.clear();
    return true;
  }
  bool Enter() {
    path_.push_back(std::move(key_));
    key_.clear();
    return true;
  }
  bool Leave() {
    const std::string closed = std::move(path_.back());
    path_.pop_back();
    key_.clear();
    assetRead = assetRead || (path_.size() == 1 && closed == "asset");
    return !assetRead;
  }

  std::vector<std::string> path_;  // the keys of the containers we are in; the root's is empty
  std::string key_;
};

// Positions `in` at the JSON of a .glb or .gltf file; `glbJson` gets a .glb's JSON chunk.
bool OpenGltfJson(const fs::path& path, std::ifstream& in, std::string* glbJson,
                  std::string* error) {
  in.open(path, std::ios::binary);
  if (!in) {
    *error = "cannot read: " + std::string(std::strerror(errno));
    return false;
  }
  unsigned char header[20] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (in.gcount() < 4 || GetU32(header) != GLB_MAGIC) {
    in.clear();
    in.seekg(0);
    return true;
  }
  if (in.gcount() < 20 || GetU32(header + 16) != GLB_JSON) {
    *error = "not a glTF file: the binary header is damaged";
    return false;
  }
  std::error_code ec;
  const uintmax_t fileSize = fs::file_size(path, ec);
  if (ec || GetU32(header + 12) > fileSize - 20) {
    *error = "not a glTF file: its JSON chunk is longer than the file";
    return false;
  }
  glbJson->resize(GetU32(header + 12));
  in.read(glbJson->data(), static_cast<std::streamsize>(glbJson->size()));
  if (static_cast<size_t>(in.gcount()) != glbJson->size()) {
    *error = "cannot read: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

bool ReadGltfPreset(const std::filesystem::path& path, std::string* presetJson,
                    std::string* error) {
  std::ifstream in;
  std::string glbJson;
  if (!OpenGltfJson(path, in, &glbJson, error)) return false;
  PresetFinder finder;
  if (glbJson.empty()) {
    nlohmann::json::sax_parse(in, &finder);
  } else {
    nlohmann::json::sax_parse(glbJson, &finder);
  }
  if (finder.broken) {
    *error = "not a glTF file: its JSON does not parse";
    return false;
  }
  if (!finder.preset) {
    *error = "has no embedded preset (asset.extras." + std::string(PRESET_KEY) + ")";
    return false;
  }
  *presetJson = std::move(*finder.preset);
  return true;
}

bool WriteGltf(const TreeOutput& tree, const std::filesystem::path& path,
               const ExportOptions& options, host::AtomicFiles& files, std::string* error) {
  const bool binary = host::HasExtension(path, ".glb");
  Document doc(options, path);
  GltfText text;
  if (!BuildGltf(tree, options, binary, doc, text, error)) return false;
  if (!binary && !options.embedImages && !AddTextureFiles(doc.images, path, files, error)) {
    return false;
  }
  return files.Add(
      path,
      [&](std::ostream& out, std::string* why) {
        return binary ? WriteGlb(out, text, doc, why) : WriteEmbedded(out, text, doc);
      },
      error);
}

bool WriteGltf(const TreeOutput& tree, const std::filesystem::path& path,
               const ExportOptions& options, std::string* error) {
  host::AtomicFiles files;
  std::filesystem::path failed;
  if (!WriteGltf(tree, path, options, files, error)) return false;
  if (files.Commit(&failed, error)) return true;
  if (failed != path) *error = failed.filename().string() + ": " + *error;
  return false;
}

struct GltfStandWriter::State {
  State(const std::filesystem::path& output, const ExportOptions& exportOptions, bool merge)
      : doc(exportOptions, output),
        path(output),
        options(exportOptions),
        // Batches of placements cannot hold batches of leaves: their leaves are merged.
        mergeLeaves(merge || exportOptions.gpuInstancing) {}
  Document doc;
  std::filesystem::path path;
  ExportOptions options;
  bool mergeLeaves;
  StandTrees trees;
};

GltfStandWriter::GltfStandWriter(const std::filesystem::path& path, const ExportOptions& options,
                                 bool mergeLeaves)
    : state_(std::make_unique<State>(path, options, mergeLeaves)) {}

GltfStandWriter::~GltfStandWriter() = default;

size_t GltfStandWriter::AddTree(const StandTree& tree, double treeCoverage) {
  State& s = *state_;
  std::vector<std::vector<StandPart>>& levels = s.trees.parts.emplace_back();
  levels.push_back(AddStandLevel(s.doc, *tree.tree, tree.name, s.mergeLeaves));
  std::vector<double>& coverage = s.trees.coverage.emplace_back(1, treeCoverage);
  for (size_t l = 0; l < tree.lowerLevels.size(); ++l) {
    levels.push_back(AddStandLevel(s.doc, *tree.lowerLevels[l].tree, LevelName(tree.name, l + 1),
                                   s.mergeLeaves));
    coverage.push_back(tree.lowerLevels[l].screenCoverage);
    s.trees.levels = true;
  }
  s.trees.names.push_back(tree.name);
  return s.trees.names.size() - 1;
}

bool GltfStandWriter::Write(const std::vector<StandPlacement>& placements, host::AtomicFiles& files,
                            std::string* error) {
  State& s = *state_;
  const bool binary = host::HasExtension(s.path, ".glb");
  GltfText text;
  BuildStandGltf(s.trees, placements, s.options, binary, s.doc, text);
  if (!binary && !s.options.embedImages && !AddTextureFiles(s.doc.images, s.path, files, error)) {
    return false;
  }
  return files.Add(
      s.path,
      [&](std::ostream& out, std::string* why) {
        return binary ? WriteGlb(out, text, s.doc, why) : WriteEmbedded(out, text, s.doc);
      },
      error);
}

}  // namespace app
