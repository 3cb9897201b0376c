// glTF 2.0 export of a tree, and reading back the preset every exported file carries.
#include "app/export_gltf.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "app/atomic_file.h"
#include "app/export_mesh.h"
#include "app/export_obj.h"
#include "host/ids.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// glTF's enumerations.
constexpr int GL_FLOAT = 5126;
constexpr int GL_UNSIGNED_INT = 5125;
constexpr int GL_ARRAY_BUFFER = 34962;
constexpr int GL_ELEMENT_ARRAY_BUFFER = 34963;
constexpr int GL_LINEAR = 9729;
constexpr int GL_LINEAR_MIPMAP_LINEAR = 9987;
constexpr int GL_REPEAT = 10497;
// The GLB container: magic "glTF", version, and the JSON and BIN chunk types.
constexpr uint32_t GLB_MAGIC = 0x46546C67;
constexpr uint32_t GLB_VERSION = 2;
constexpr uint32_t GLB_JSON = 0x4E4F534A;
constexpr uint32_t GLB_BIN = 0x004E4942;

// BuildGltf writes the preset under this key and PresetFinder looks for the same one, so changing
// it would leave files exported earlier without a preset that ReadGltfPreset can find.
constexpr const char* PRESET_KEY = "sylvekPreset";
constexpr const char* GPU_INSTANCING = "EXT_mesh_gpu_instancing";
// Stand-ins in the JSON text for the parts too large to build through the JSON library. Each
// is a key and its quoted value, which cannot occur inside a string (quotes are escaped there)
// and occurs once as a member (only the top level has "nodes" as a string, only buffers "uri").
constexpr const char* NODES_STAND_IN_VALUE = "@nodes";
// Matches the compact dump, with no space after the colon. BuildGltf must therefore keep dumping
// without indentation, or SpliceNodes would not find the text it has to replace.
constexpr std::string_view NODES_STAND_IN = "\"nodes\":\"@nodes\"";
constexpr std::string_view DATA_URI = "data:application/octet-stream;base64,";
// Must stay the same text as DATA_URI behind its key: WriteEmbedded searches for this and
// continues the string right after the comma.
constexpr std::string_view DATA_URI_STAND_IN = "\"uri\":\"data:application/octet-stream;base64,";

// The JSON string literal of `text`, quotes included. Invalid UTF-8 is replaced instead of making
// dump throw, so an odd object name cannot abort the export.
std::string Quoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A translation, rotation (x, y, z, w) and scale in glTF's space.
struct Trs {
  std::array<double, 3> t{0, 0, 0};
  std::array<double, 4> r{0, 0, 0, 1};
  std::array<double, 3> s{1, 1, 1};
};

// Expects unit, perpendicular, right-handed axes, which is why Decompose takes out scale and
// mirror first. Each branch computes the component that is large from a square root and divides by
// it for the others. The identity has trace 3, so s = 4 and q = (0, 0, 0, 1). A half turn around x
// has trace −1 and takes the second branch, again with s = 4, giving (1, 0, 0, 0).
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
  // Axes that are slightly off from rounding give a quaternion slightly off unit length, and glTF
  // wants rotations to be unit quaternions.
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
  // The lengths of the axes are the scale, and dividing by them leaves the pure rotation. An axis
  // of length zero would divide by zero here, hence the need for a placeable matrix.
  trs.s = {length(m.v1), length(m.v2), length(m.v3)};
  const host::Vector x = scaled(m.v1, 1 / trs.s[0]);
  const host::Vector y = scaled(m.v2, 1 / trs.s[1]);
  host::Vector z = scaled(m.v3, 1 / trs.s[2]);
  const double det =
      x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) + x.z * (y.x * z.y - y.y * z.x);
  // A negative determinant means the axes are left-handed, which no quaternion can express.
  // Flipping z together with its scale keeps the product the same: axes (2,0,0), (0,2,0), (0,0,−2)
  // give scale (2, 2, −2) and no rotation.
  if (det < 0) {
    trs.s[2] = -trs.s[2];
    z = scaled(z, -1);
  }
  trs.r = Quaternion(x, y, z);
  return trs;
}

// The nodes array as JSON text, written directly: a tree may have millions of leaf nodes.
class NodesText {
 public:
  // `expected` only sizes the reservation, at a guess of 192 characters per node; more or longer
  // nodes just make the string grow.
  explicit NodesText(size_t expected) {
    text_.reserve(expected * 192 + 256);
    text_ += '[';
  }
  size_t Count() const { return count_; }
  // Starts a node; its members follow, then End().
  void Begin(const std::string& name) {
    text_ += count_++ ? ",{\"name\":" : "{\"name\":";
    // Runs of nodes with the same name reuse the quoted text instead of going through the JSON
    // library each time. The test for empty covers a first node without a name: it equals the
    // initial lastName_, yet nothing has been quoted so far.
    if (name != lastName_ || lastQuoted_.empty()) {
      lastName_ = name;
      lastQuoted_ = Quoted(name);
    }
    text_ += lastQuoted_;
  }
  // Integers such as a mesh index pick this overload and are written without building a Json value
  // for each node.
  void Member(const char* key, int64_t value) {
    Key(key);
    Number(value);
  }
  void Member(const char* key, const Json& value) {
    Key(key);
    text_ += value.dump();
  }
  // Parts equal to glTF's defaults are left out, as a reader fills them in itself; an identity
  // placement adds nothing to the node.
  void Transform(const Trs& trs) {
    if (trs.t != std::array<double, 3>{0, 0, 0}) Array("translation", trs.t);
    if (trs.r != std::array<double, 4>{0, 0, 0, 1}) Array("rotation", trs.r);
    if (trs.s != std::array<double, 3>{1, 1, 1}) Array("scale", trs.s);
  }
  // Writes the indices 0 to count − 1, so the children have to be the first `count` nodes of the
  // array. With no children the member is left out, because glTF does not allow an empty list.
  void Children(size_t count) {
    if (count == 0) return;
    Key("children");
    for (size_t i = 0; i < count; ++i) {
      text_ += i ? ',' : '[';
      Number(static_cast<int64_t>(i));
    }
    text_ += ']';
  }
  void End() { text_ += '}'; }
  // Closes the array and moves the text out, so it can be called once, after the last End().
  std::string Finish() {
    text_ += ']';
    return std::move(text_);
  }

 private:
  // The leading comma is right for each member because Begin has already written the name as the
  // first one. The key is not escaped, so it must be plain text.
  void Key(const char* key) {
    text_ += ",\"";
    text_ += key;
    text_ += "\":";
  }
  template <typename T>
  void Number(T value) {
    // to_chars ignores the locale, so the decimal separator is a point everywhere, and it writes
    // the shortest digits that read back as the same double. 32 characters hold any such value;
    // values must be finite, as JSON has no notation for others.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
  }
  template <size_t N>
  void Array(const char* key, const std::array<double, N>& values) {
    Key(key);
    for (size_t i = 0; i < N; ++i) {
      text_ += i ? ',' : '[';
      Number(values[i]);
    }
    text_ += ']';
  }

  std::string text_;
  size_t count_ = 0;
  std::string lastName_;
  std::string lastQuoted_;
};

// A piece of the binary buffer, written in order; every piece holds 4-byte values, so each
// view's offset stays aligned.
struct Segment {
  // Points into data owned by the Document and is read when the file is written, so that data must
  // neither change nor go away before then.
  const void* data;
  size_t size;
};

// The document being built: its JSON arrays, the buffer's pieces and the data they point to.
struct Document {
  Json meshes = Json::array();
  Json materials = Json::array();
  Json accessors = Json::array();
  Json bufferViews = Json::array();
  std::array<int, 2> material{-1, -1};  // bark, leaf
  std::vector<Segment> segments;
  size_t bufferSize = 0;
  // Deques, because adding an element leaves references to the earlier ones valid: AddMesh and
  // AddBatchNode hold such references while more is added, and the segments point to the vectors'
  // contents.
  std::deque<ExportMesh> exportMeshes;
  std::deque<std::vector<uint32_t>> indices;
  std::deque<std::vector<float>> floats;

  // Appends a buffer view and an accessor over it, and records the bytes as the next segment
  // without copying them. The offset is the buffer's size before this piece, so segments must be
  // written in this same order. A triangle with three vertices puts positions at 0 (36 bytes),
  // normals at 36 (36), uvs at 72 (24) and indices at 96 (12), 108 bytes in all.
  int Accessor(const void* data, size_t count, int componentType, const char* type,
               size_t valueSize, std::optional<int> target) {
    Json view = {{"buffer", 0}, {"byteOffset", bufferSize}, {"byteLength", count * valueSize}};
    // Vertex and index data name their target; the instancing attributes pass none, as they are
    // neither.
    if (target) view["target"] = *target;
    bufferViews.push_back(std::move(view));
    segments.push_back({data, count * valueSize});
    bufferSize += count * valueSize;
    accessors.push_back({{"bufferView", bufferViews.size() - 1},
                         {"componentType", componentType},
                         {"count", count},
                         {"type", type}});
    return static_cast<int>(accessors.size() - 1);
  }
  // `values` must be complete before this call, since growing it afterwards could move the
  // contents the segment points to.
  int Floats(const std::vector<float>& values, int components, const char* type,
             std::optional<int> target) {
    return Accessor(values.data(), values.size() / components, GL_FLOAT, type,
                    sizeof(float) * components, target);
  }
};

// Makes the material on first use and remembers its index, so both leaf slots share one and a tree
// without leaves gets no leaf material. `kind` is 0 for bark and 1 for leaf, the index into
// doc.material.
int Material(Document& doc, int kind) {
  if (doc.material[kind] >= 0) return doc.material[kind];
  const float* color = kind == 0 ? BARK_COLOR : LEAF_COLOR;
  Json material = {{"name", kind == 0 ? "bark" : "leaf"},
                   {"pbrMetallicRoughness",
                    {{"baseColorFactor", {color[0], color[1], color[2], 1.0}},
                     {"metallicFactor", 0.0},
                     {"roughnessFactor", kind == 0 ? 0.9 : 0.7}}}};
  // A leaf is a single blade, seen from both sides.
  if (kind == 1) material["doubleSided"] = true;
  doc.materials.push_back(std::move(material));
  return doc.material[kind] = static_cast<int>(doc.materials.size() - 1);
}

// Adds the mesh of `source` as one triangle primitive; -1 when it has no triangles.
int AddMesh(Document& doc, const host::PolygonObject& source, const std::string& name,
            int materialKind) {
  ExportMesh& mesh = doc.exportMeshes.emplace_back(BuildExportMesh(source));
  std::vector<uint32_t>& triangles = doc.indices.emplace_back();
  triangles.reserve(6 * mesh.PolygonCount());
  // Returning before the first accessor keeps the document free of empty views; the unused arrays
  // stay in the deques but no segment refers to them, so nothing of them reaches the file.
  if (AppendTriangles(mesh, triangles) == 0) return -1;

  const int position = doc.Floats(mesh.positions, 3, "VEC3", GL_ARRAY_BUFFER);
  std::array<float, 3> min, max;
  min.fill(std::numeric_limits<float>::infinity());
  max.fill(-std::numeric_limits<float>::infinity());
  // glTF requires bounds on POSITION accessors. They come from the same floats that are stored, so
  // they match the data exactly. i % 3 is the axis: value 7 is the y of vertex 2.
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    min[i % 3] = std::min(min[i % 3], mesh.positions[i]);
    max[i % 3] = std::max(max[i % 3], mesh.positions[i]);
  }
  doc.accessors[position]["min"] = min;
  doc.accessors[position]["max"] = max;
  const int normal = doc.Floats(mesh.normals, 3, "VEC3", GL_ARRAY_BUFFER);
  const int uv = doc.Floats(mesh.uvs, 2, "VEC2", GL_ARRAY_BUFFER);
  const int index = doc.Accessor(triangles.data(), triangles.size(), GL_UNSIGNED_INT, "SCALAR",
                                 sizeof(uint32_t), GL_ELEMENT_ARRAY_BUFFER);
  Json primitive = {
      {"attributes", {{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}}},
      {"indices", index},
      {"material", Material(doc, materialKind)}};
  doc.meshes.push_back({{"name", name}, {"primitives", Json::array({std::move(primitive)})}});
  return static_cast<int>(doc.meshes.size() - 1);
}

std::string NameOr(const host::BaseObject& object, const char* fallback) {
  return object.Name().empty() ? fallback : object.Name();
}

// The placeable leaf instances of the output, by their source's slot.
std::array<std::vector<const host::BaseObject*>, 2> InstancesBySlot(const TreeOutput& tree) {
  std::array<std::vector<const host::BaseObject*>, 2> slots;
  if (!tree.output) return slots;
  for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
    if (o->Type() != host::OBJECT_INSTANCE) continue;
    const int slot = LeafSlotOf(tree, o);
    // Leaves keep the order of the output. A negative slot means the instance is not of a leaf
    // source, and it must be tested before it is used as an index.
    if (slot >= 0 && Placeable(o->LocalMatrix())) slots[slot].push_back(o);
  }
  return slots;
}

// One node batching all leaves of a slot through EXT_mesh_gpu_instancing.
void AddBatchNode(Document& doc, NodesText& nodes,
                  const std::vector<const host::BaseObject*>& leaves, int mesh) {
  std::vector<float>& t = doc.floats.emplace_back();
  std::vector<float>& r = doc.floats.emplace_back();
  std::vector<float>& s = doc.floats.emplace_back();
  t.reserve(3 * leaves.size());
  r.reserve(4 * leaves.size());
  s.reserve(3 * leaves.size());
  for (const host::BaseObject* leaf : leaves) {
    // The mirror brings the host's placement into glTF's space; it is applied here and in
    // BuildGltf's nodes alike, so batched and separate leaves land in the same places.
    const Trs trs = Decompose(MirrorZ(leaf->LocalMatrix()));
    // The batch's attributes are single precision.
    for (double v : trs.t) t.push_back(static_cast<float>(v));
    for (double v : trs.r) r.push_back(static_cast<float>(v));
    for (double v : trs.s) s.push_back(static_cast<float>(v));
  }
  // The three accessors are made after the loop, when the arrays have their final size. Their
  // counts must agree, which holds as each leaf adds one entry to each.
  const Json attributes = {{"TRANSLATION", doc.Floats(t, 3, "VEC3", std::nullopt)},
                           {"ROTATION", doc.Floats(r, 4, "VEC4", std::nullopt)},
                           {"SCALE", doc.Floats(s, 3, "VEC3", std::nullopt)}};
  // The batch takes the first leaf's name, so `leaves` must not be empty; BuildGltf sees to that,
  // as a slot without leaves gets no mesh and is skipped.
  nodes.Begin(NameOr(*leaves.front(), "Leaves"));
  nodes.Member("mesh", mesh);
  nodes.Member("extensions", Json{{GPU_INSTANCING, {{"attributes", attributes}}}});
  nodes.End();
}

// The glTF JSON text with NODES_STAND_IN still in it, and the nodes text to put there.
struct GltfText {
  std::string json;
  std::string nodes;
};

// Adds the bark, then the leaf meshes, then the nodes, and last the root node that has all earlier
// nodes as children. The bulk data stays in `doc` for the writers: the JSON arrays are moved out
// of it, but its segments and bufferSize remain in use.
GltfText BuildGltf(const TreeOutput& tree, const ExportOptions& options, bool binary,
                   Document& doc) {
  const auto slots = InstancesBySlot(tree);
  const size_t leafCount = slots[0].size() + slots[1].size();
  // Batched, there are at most four nodes: the tree, one batch per slot and the root. Otherwise
  // there is one per leaf plus the tree and the root.
  NodesText nodes(options.gpuInstancing ? 4 : leafCount + 2);
  bool sampler = false;
  if (const host::PolygonObject* mesh = TreeMesh(tree)) {
    const int index = AddMesh(doc, *mesh, NameOr(*mesh, "Sylvek"), 0);
    if (index >= 0 && Placeable(mesh->LocalMatrix())) {
      nodes.Begin(NameOr(*mesh, "Sylvek"));
      nodes.Member("mesh", index);
      nodes.Transform(Decompose(MirrorZ(mesh->LocalMatrix())));
      nodes.End();
      // The bark's u runs from 0 to 2 around a ring: a texture on it must repeat.
      sampler = true;
    }
  }
  std::array<int, 2> leafMesh{-1, -1};
  for (int slot = 0; slot < 2; ++slot) {
    // A leaf source is exported when at least one placeable leaf uses it, so no mesh is written
    // that nothing would show.
    if (slots[slot].empty()) continue;
    const host::PolygonObject& source = *tree.leafSources[slot];
    leafMesh[slot] = AddMesh(doc, source, NameOr(source, slot ? "Leaf2" : "Leaf1"), 1);
  }
  bool batched = false;
  if (options.gpuInstancing) {
    for (int slot = 0; slot < 2; ++slot) {
      if (leafMesh[slot] < 0) continue;
      AddBatchNode(doc, nodes, slots[slot], leafMesh[slot]);
      batched = true;
    }
  } else {
    // In the host's order, as the OBJ export writes its copies.
    for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
         o = o->Next()) {
      // The same tests as in InstancesBySlot, repeated because the leaves of both slots must come
      // out interleaved as the host has them, not grouped by slot.
      const int slot = o->Type() == host::OBJECT_INSTANCE ? LeafSlotOf(tree, o) : -1;
      if (slot < 0 || leafMesh[slot] < 0 || !Placeable(o->LocalMatrix())) continue;
      nodes.Begin(o->Name());
      nodes.Member("mesh", leafMesh[slot]);
      nodes.Transform(Decompose(MirrorZ(o->LocalMatrix())));
      nodes.End();
    }
  }
  // Counted before the root begins, so the root does not list itself. With the bark and three
  // leaves the children are 0 to 3 and the root is node 4, which the scene then names as Count() −
  // 1.
  const size_t children = nodes.Count();
  nodes.Begin(tree.output ? NameOr(*tree.output, "Sylvek") : "Sylvek");
  nodes.Children(children);
  nodes.End();

  Json gltf;
  // The first member set, and ordered_json keeps that order in the text. PresetFinder depends on
  // it to stop early; moving it behind the nodes would make reading a preset parse the whole tree.
  gltf["asset"] = {{"version", "2.0"}, {"generator", "Sylvek"}};
  if (!tree.presetJson.empty()) gltf["asset"]["extras"] = {{PRESET_KEY, tree.presetJson}};
  if (batched) {
    gltf["extensionsUsed"] = {GPU_INSTANCING};
    // Without the extension a reader would show one leaf in the wrong place: no fallback.
    gltf["extensionsRequired"] = {GPU_INSTANCING};
  }
  gltf["scene"] = 0;
  gltf["scenes"] = {{{"nodes", {nodes.Count() - 1}}}};
  gltf["nodes"] = NODES_STAND_IN_VALUE;
  if (!doc.meshes.empty()) gltf["meshes"] = std::move(doc.meshes);
  if (!doc.materials.empty()) gltf["materials"] = std::move(doc.materials);
  if (sampler) {
    gltf["samplers"] = {{{"name", "bark"},
                         {"magFilter", GL_LINEAR},
                         {"minFilter", GL_LINEAR_MIPMAP_LINEAR},
                         {"wrapS", GL_REPEAT},
                         {"wrapT", GL_REPEAT}}};
  }
  if (!doc.accessors.empty()) gltf["accessors"] = std::move(doc.accessors);
  if (!doc.bufferViews.empty()) gltf["bufferViews"] = std::move(doc.bufferViews);
  // A tree without geometry gets no buffer at all, as glTF does not allow one of length zero; both
  // writers test bufferSize the same way.
  if (doc.bufferSize > 0) {
    Json buffer = {{"byteLength", doc.bufferSize}};
    // Just the prefix: WriteEmbedded streams the base64 in after it. In a .glb the buffer has no
    // uri, which tells a reader to take the BIN chunk.
    if (!binary) buffer["uri"] = std::string(DATA_URI);
    gltf["buffers"] = {std::move(buffer)};
  }
  return {gltf.dump(-1, ' ', false, Json::error_handler_t::replace), nodes.Finish()};
}

std::string SpliceNodes(GltfText text) {
  const size_t at = text.json.find(NODES_STAND_IN);
  text.json.replace(at, NODES_STAND_IN.size(), "\"nodes\":" + text.nodes);
  return std::move(text.json);
}

// Byte by byte, lowest first, so the result is little-endian as GLB demands on any machine.
// GLB_MAGIC comes out as 67 6C 54 46, the letters "glTF".
void PutU32(std::ostream& out, uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

bool WriteGlb(std::ostream& out, std::string json, const Document& doc, std::string* error) {
  // GLB chunks must be multiples of 4 bytes long, with JSON padded by spaces and binary data by
  // zeros. A size of 101 gets 3 spaces and a size of 104 none, thanks to the outer remainder.
  json.append((4 - json.size() % 4) % 4, ' ');
  const size_t binPadding = (4 - doc.bufferSize % 4) % 4;
  // 12 bytes of file header and 8 per chunk header. With 104 bytes of JSON and 108 of data that is
  // 12 + 8 + 104 + 8 + 108 = 240. The length fields have 32 bits, so the limit is checked before
  // anything is written.
  const size_t total =
      12 + 8 + json.size() + (doc.bufferSize ? 8 + doc.bufferSize + binPadding : 0);
  if (total > std::numeric_limits<uint32_t>::max()) {
    *error = "the tree is too large for .glb (over 4 GiB); write .gltf";
    return false;
  }
  PutU32(out, GLB_MAGIC);
  PutU32(out, GLB_VERSION);
  PutU32(out, static_cast<uint32_t>(total));
  PutU32(out, static_cast<uint32_t>(json.size()));
  PutU32(out, GLB_JSON);
  out.write(json.data(), static_cast<std::streamsize>(json.size()));
  if (doc.bufferSize) {
    PutU32(out, static_cast<uint32_t>(doc.bufferSize + binPadding));
    PutU32(out, GLB_BIN);
    // In the order Accessor recorded them, which is what makes the byteOffsets in the JSON true.
    for (const Segment& s : doc.segments) {
      out.write(static_cast<const char*>(s.data), static_cast<std::streamsize>(s.size));
    }
    out.write("\0\0\0", static_cast<std::streamsize>(binPadding));
  }
  // A stream stays failed after a failed write, so this one test covers all the writes above.
  return static_cast<bool>(out);
}

// Base64 of the buffer's pieces as one stream, in chunks rather than one huge string.
class Base64Writer {
 public:
  explicit Base64Writer(std::ostream& out) : out_(out) { chunk_.reserve(CHUNK + 4); }
  // Bytes left over from one call wait in carry_ for the next, so a piece whose size is no
  // multiple of 3 causes no padding in the middle of the stream.
  void Write(const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      carry_[carried_++] = data[i];
      if (carried_ == 3) Emit(3);
    }
  }
  // Must be called once after the last Write: it pads the final one or two bytes and writes out
  // the chunk still held in memory.
  void Finish() {
    if (carried_) Emit(carried_);
    out_.write(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    chunk_.clear();
  }

 private:
  static constexpr size_t CHUNK = 1 << 16;
  // Turns the `count` carried bytes into four digits of 6 bits each. Bytes beyond count are taken
  // as zero, not from what carry_ still holds, and '=' stands for digits that carry no data: the
  // single byte 0x4D becomes "TQ==".
  void Emit(int count) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint32_t bits = uint32_t{carry_[0]} << 16 | uint32_t{count > 1 ? carry_[1] : 0u} << 8 |
                          uint32_t{count > 2 ? carry_[2] : 0u};
    chunk_ += DIGITS[bits >> 18 & 63];
    chunk_ += DIGITS[bits >> 12 & 63];
    chunk_ += count > 1 ? DIGITS[bits >> 6 & 63] : '=';
    chunk_ += count > 2 ? DIGITS[bits & 63] : '=';
    carried_ = 0;
    if (chunk_.size() >= CHUNK) {
      out_.write(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
      chunk_.clear();
    }
  }

  std::ostream& out_;
  std::string chunk_;
  unsigned char carry_[3] = {0, 0, 0};
  int carried_ = 0;
};

bool WriteEmbedded(std::ostream& out, const std::string& json, const Document& doc) {
  // Without a buffer there is no uri to fill in, and the JSON is written as it is.
  const size_t at = doc.bufferSize ? json.find(DATA_URI_STAND_IN) : std::string::npos;
  if (at == std::string::npos) {
    out << json << '\n';
    return static_cast<bool>(out);
  }
  // The split lies between the prefix's comma and the closing quote, so the base64 goes inside the
  // string and the rest of the JSON ends it.
  const size_t split = at + DATA_URI_STAND_IN.size();
  out.write(json.data(), static_cast<std::streamsize>(split));
  Base64Writer base64(out);
  for (const Segment& s : doc.segments) {
    base64.Write(static_cast<const unsigned char*>(s.data), s.size);
  }
  base64.Finish();
  out.write(json.data() + split, static_cast<std::streamsize>(json.size() - split));
  out << '\n';
  return static_cast<bool>(out);
}

// `extension` must be in lower case and include the dot; "tree.GLB" then matches ".glb". The cast
// to unsigned char is needed because tolower is undefined for negative values.
bool HasExtension(const fs::path& path, std::string_view extension) {
  std::string e = path.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == extension;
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
    // The root object has an empty key, so inside asset.extras the path is "", "asset", "extras".
    // Comparing the whole path keeps a key of the same name elsewhere in the file from being
    // taken.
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
  // Reached for bad syntax only. Stopping early through Leave does not come here, so `broken`
  // tells the two apart.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    broken = true;
    return false;
  }

 private:
  // Clears the key after each value, so that the elements of an array, which have no key, do not
  // inherit one.
  bool Value() {
    key_.clear();
    return true;
  }
  bool Enter() {
    // Each container remembers the key it stands under, so Leave can tell which one has closed.
    path_.push_back(std::move(key_));
    key_.clear();
    return true;
  }
  bool Leave() {
    const std::string closed = std::move(path_.back());
    path_.pop_back();
    key_.clear();
    // After the pop, a path of size 1 means the closed container was a direct member of the root.
    // Returning false then ends the parse.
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
  // The contents decide, not the extension: a file without the magic is taken for .gltf text. A
  // file shorter than the header has left the stream failed, so clear() must come before the seek.
  if (in.gcount() < 4 || GetU32(header) != GLB_MAGIC) {
    in.clear();
    in.seekg(0);
    return true;
  }
  // The 20 bytes are the file header and the header of the first chunk, whose length is at 12 and
  // type at 16. GLB requires that chunk to be the JSON.
  if (in.gcount() < 20 || GetU32(header + 16) != GLB_JSON) {
    *error = "not a glTF file: the binary header is damaged";
    return false;
  }
  std::error_code ec;
  const uintmax_t fileSize = fs::file_size(path, ec);
  // Checked before the resize, so a damaged length cannot ask for gigabytes. The subtraction
  // cannot wrap, since 20 bytes have just been read.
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

bool ReadGltfPreset(const fs::path& path, std::string* presetJson, std::string* error) {
  std::ifstream in;
  std::string glbJson;
  if (!OpenGltfJson(path, in, &glbJson, error)) return false;
  PresetFinder finder;
  // Empty for a .gltf, whose stream stands at its start; parsing from the stream lets the finder
  // stop without loading the embedded buffer.
  if (glbJson.empty()) {
    nlohmann::json::sax_parse(in, &finder);
  } else {
    nlohmann::json::sax_parse(glbJson, &finder);
  }
  // The result of sax_parse is no use here: it is false after a syntax error but also when the
  // finder stops on purpose. Errors behind the asset are not noticed, as the parse ends before
  // them.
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

}  // namespace

// Any extension other than .glb gives a .gltf with its buffer embedded. `doc` has to live until
// the file is written, because its segments are read only then.
bool WriteGltf(const TreeOutput& tree, const std::filesystem::path& path,
               const ExportOptions& options, std::string* error) {
  const bool binary = HasExtension(path, ".glb");
  Document doc;
  std::string json = SpliceNodes(BuildGltf(tree, options, binary, doc));
  return WriteFileAtomically(
      path,
      [&](std::ostream& out, std::string* why) {
        // The .glb branch moves `json` away, so the callback can produce the file once.
        return binary ? WriteGlb(out, std::move(json), doc, why) : WriteEmbedded(out, json, doc);
      },
      error);
}

// Just .obj is told by its extension; OpenGltfJson tells .glb from .gltf by content, so a file
// with the wrong one of these two extensions still reads.
bool ReadEmbeddedPreset(const std::filesystem::path& path, std::string* presetJson,
                        std::string* error) {
  if (HasExtension(path, ".obj")) return ReadObjPreset(path, presetJson, error);
  return ReadGltfPreset(path, presetJson, error);
}

}  // namespace app
