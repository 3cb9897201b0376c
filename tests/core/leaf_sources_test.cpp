// Tests of the leaf sources: the built-in leaf's shape, OBJ and glTF leaves coming into the
// host's space with their counts, UVs and fronts, and named reasons for files that cannot be
// used: truncated ones, hostile ones (deep JSON, accessors that wrap, wide OBJ faces, FIFOs),
// each refused in one short line.
#include "app/core/leaf_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/export/gltf.h"
#include "host/base64.h"
#include "host/ids.h"
#include "host/operations.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/material_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

struct Freer {
  void operator()(host::PolygonObject* o) const { host::FreeObject(o); }
};
using Leaf = std::unique_ptr<host::PolygonObject, Freer>;

Leaf Load(const fs::path& path, std::string* error, LeafBuffers buffers = LeafBuffers::Beside) {
  return Leaf(LoadLeafSource(path.string(), error, {buffers}));
}

// The front by the host's winding: cross(b - a, c - a).
host::Vector Front(const host::PolygonObject& mesh, int32_t i) {
  const host::Polygon& p = mesh.Polygons()[i];
  const host::Vector a = mesh.Points()[p.a], b = mesh.Points()[p.b], c = mesh.Points()[p.c];
  const host::Vector u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

int Triangles(const host::PolygonObject& mesh) {
  int n = 0;
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i)
    n += mesh.Polygons()[i].c == mesh.Polygons()[i].d;
  return n;
}

const host::UVWTag& UVW(const host::PolygonObject& mesh) {
  return *static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
}

TEST(BuiltinLeaf, IsAUvMappedBladeFromTheOrigin) {
  std::string error;
  const Leaf leaf = Load("builtin", &error);
  ASSERT_TRUE(leaf) << error;
  EXPECT_EQ(leaf->PolygonCount(), 20);
  EXPECT_EQ(Triangles(*leaf), 4);
  EXPECT_TRUE(leaf->FindTag(host::TAG_PHONG));
  EXPECT_EQ(leaf->Points()[0], (host::Vector{0, 0, 0}));
  double minY = 0, maxY = 0, maxX = 0;
  for (int32_t i = 0; i < leaf->PointCount(); ++i) {
    minY = std::min(minY, leaf->Points()[i].y);
    maxY = std::max(maxY, leaf->Points()[i].y);
    maxX = std::max(maxX, std::fabs(leaf->Points()[i].x));
  }
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(maxY, 8);
  EXPECT_LE(maxX, 1.6);
  for (int32_t i = 0; i < leaf->PolygonCount(); ++i) {
    EXPECT_LT(Front(*leaf, i).z, 0) << "polygon " << i;
    const host::UVWStruct& uv = UVW(*leaf).Entry(i);
    for (const host::Vector& t : {uv.a, uv.b, uv.c, uv.d}) {
      EXPECT_GE(t.x, 0);
      EXPECT_LE(t.x, 1);
      EXPECT_GE(t.y, 0);
      EXPECT_LE(t.y, 1);
    }
  }
}

// The needle card spans the whole texture: its UVs are the map of its plane that the blade
// uses, so the card's texture lines up as the blade's does.
TEST(BuiltinLeaf, NeedleCardSpansItsTexture) {
  const Leaf leaf(BuiltinLeaf(LeafShape::Needles));
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->PolygonCount(), 20);
  EXPECT_EQ(Triangles(*leaf), 0);
  EXPECT_TRUE(leaf->FindTag(host::TAG_PHONG));
  double minU = 1, maxU = 0, minV = 1, maxV = 0;
  for (int32_t i = 0; i < leaf->PolygonCount(); ++i) {
    EXPECT_LT(Front(*leaf, i).z, 0) << "polygon " << i;
    const host::Polygon& p = leaf->Polygons()[i];
    const host::UVWStruct& uv = UVW(*leaf).Entry(i);
    const int32_t corners[] = {p.a, p.b, p.c, p.d};
    const host::Vector uvs[] = {uv.a, uv.b, uv.c, uv.d};
    for (int k = 0; k < 4; ++k) {
      const host::Vector& point = leaf->Points()[corners[k]];
      EXPECT_DOUBLE_EQ(uvs[k].x, 0.5 + point.x / 3.2);
      EXPECT_DOUBLE_EQ(uvs[k].y, 1.0 - point.y / 8.0);
      minU = std::min(minU, uvs[k].x), maxU = std::max(maxU, uvs[k].x);
      minV = std::min(minV, uvs[k].y), maxV = std::max(maxV, uvs[k].y);
    }
  }
  EXPECT_EQ(minU, 0);
  EXPECT_EQ(maxU, 1);
  EXPECT_EQ(minV, 0);
  EXPECT_EQ(maxV, 1);
}

// A quadrangle and a triangle facing the file's +z, and a pentagon, which becomes a fan.
constexpr const char* OBJ_LEAF =
    "# leaf\nmtllib missing.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 2 0\nv 2 0 1\nv 3 0 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.25\n"
    "f 1/1 2/2 3/3 4/4\nf 4/4 3/3 5/5\nf 1 2 6 7 3\n";

TEST(FileLeaf, ObjComesIntoTheHostSpaceWithQuadsKept) {
  const TestFolder folder("leaf-obj");
  std::ofstream(folder / "leaf.obj") << OBJ_LEAF;
  std::string error;
  const Leaf leaf = Load(folder / "leaf.obj", &error);
  ASSERT_TRUE(leaf) << error;
  EXPECT_EQ(leaf->Name(), "leaf");
  EXPECT_EQ(leaf->PointCount(), 7);
  EXPECT_EQ(leaf->PolygonCount(), 5);  // a quadrangle, a triangle, a fan of three
  EXPECT_EQ(Triangles(*leaf), 4);
  EXPECT_EQ(leaf->Points()[5], (host::Vector{200, 0, -100}));  // metres into centimetres
  // The file's front (+z) is the host's -z, and corner a keeps its UV with v flipped.
  EXPECT_LT(Front(*leaf, 0).z, 0);
  EXPECT_LT(Front(*leaf, 1).z, 0);
  EXPECT_EQ(leaf->Polygons()[0], (host::Polygon{0, 3, 2, 1}));
  EXPECT_EQ(UVW(*leaf).Entry(0).b, (host::Vector{0, 0, 0}));  // vt 0 1 at point 4
  EXPECT_EQ(UVW(*leaf).Entry(1).b, (host::Vector{0.5, 0.75, 0}));
  EXPECT_EQ(UVW(*leaf).Entry(2).a, (host::Vector{0, 0, 0}));  // no vt: zero
}

// Whether `corners` holds one at position `q`, to float precision after a round trip through
// metres, with exactly this UV.
bool HoldsCorner(const std::vector<std::vector<double>>& corners, const host::Vector& q,
                 const host::Vector& uv) {
  return std::any_of(corners.begin(), corners.end(), [&](const std::vector<double>& c) {
    const auto near = [](double a, double b) {
      return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
    };
    return near(q.x, c[0]) && near(q.y, c[1]) && near(q.z, c[2]) && float(uv.x) == float(c[3]) &&
           float(uv.y) == float(c[4]);
  });
}

// A leaf mesh the exporter wrote (in metres) reads back as the same triangles, UVs and fronts.
TEST(FileLeaf, GltfFromTheExporterReadsBack) {
  const TestFolder folder("leaf-gltf");
  testing::TestTree t(BuiltinLeaf(), false);
  // Textured, so that the file keeps its UVs.
  t.tree.bark = testing::TexturedBark();
  const host::PolygonObject& original = *TreeMesh(t.tree);
  std::vector<std::vector<double>> corners;  // position and UV of every original corner
  for (int32_t i = 0; i < original.PolygonCount(); ++i) {
    const host::Polygon& p = original.Polygons()[i];
    const host::UVWStruct& uv = UVW(original).Entry(i);
    const int32_t index[4] = {p.a, p.b, p.c, p.d};
    const host::Vector uvs[4] = {uv.a, uv.b, uv.c, uv.d};
    for (int k = 0; k < 4; ++k) {
      const host::Vector& q = original.Points()[index[k]];
      corners.push_back({q.x, q.y, q.z, uvs[k].x, uvs[k].y});
    }
  }
  for (const char* name : {"leaf.glb", "leaf.gltf"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(WriteGltf(t.tree, folder / name, {}, &error)) << error;
    const auto before =
        std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
    const Leaf leaf = Load(folder / name, &error);
    ASSERT_TRUE(leaf) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              before);
    EXPECT_EQ(leaf->PolygonCount(), 36);
    EXPECT_EQ(Triangles(*leaf), 36);
    EXPECT_EQ(leaf->PointCount(), original.PointCount());  // smooth, one UV per point
    for (int32_t i = 0; i < leaf->PolygonCount(); ++i) {
      EXPECT_LT(Front(*leaf, i).z, 0) << "triangle " << i;
      const host::Polygon& p = leaf->Polygons()[i];
      const host::UVWStruct& uv = UVW(*leaf).Entry(i);
      const int32_t index[3] = {p.a, p.b, p.c};
      const host::Vector uvs[3] = {uv.a, uv.b, uv.c};
      for (int k = 0; k < 3; ++k) {
        const host::Vector& q = leaf->Points()[index[k]];
        EXPECT_TRUE(HoldsCorner(corners, q, uvs[k])) << "triangle " << i << " corner " << k;
      }
    }
  }
}

TEST(FileLeaf, UnusableFilesGiveTheirReason) {
  const TestFolder folder("leaf-bad");
  std::ofstream(folder / "far.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 1 2 9\n";
  std::ofstream(folder / "empty.obj") << "# nothing\nv 0 0 0\n";
  std::ofstream(folder / "junk.gltf") << "{ not json";
  std::ofstream(folder / "bare.gltf") << R"({"asset": {"version": "2.0"}})";
  std::ofstream(folder / "leaf.fbx") << "x";
  const struct {
    const char* file;
    const char* reason;  // the start of it
  } cases[] = {
      {"missing.obj", "cannot read: No such file or directory"},
      {"missing.glb", "cannot read: No such file or directory"},
      {"far.obj", "face 2 refers to a point or texture coordinate the file does not have"},
      {"empty.obj", "has no faces"},
      {"junk.gltf", "not a glTF file: "},
      {"bare.gltf", "has no mesh"},
      {"leaf.fbx", "unknown leaf mesh format \".fbx\"; use builtin, .obj, .gltf or .glb"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Load(folder / c.file, &error)) << c.file;
    EXPECT_TRUE(error.starts_with(c.reason)) << c.file << ": " << error;
  }
}

// Every truncation of a good .glb is refused with a reason or read, never overread.
TEST(FileLeaf, TruncatedGlbIsRefusedOrRead) {
  const TestFolder folder("leaf-truncated");
  testing::TestTree t(testing::SmallLeaf(), false);
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "leaf.glb", {}, &error)) << error;
  std::ifstream in(folder / "leaf.glb", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::ofstream(folder / "cut.glb", std::ios::binary | std::ios::trunc).write(bytes.data(), size);
    error.clear();
    const Leaf leaf = Load(folder / "cut.glb", &error);
    EXPECT_TRUE(leaf || !error.empty()) << size;
  }
}

// ---- Small glTF and OBJ files made by hand ----

using nlohmann::json;

std::string Base64(std::string_view bytes) {
  std::string text;
  host::AppendBase64(bytes.data(), bytes.size(), text);
  return text;
}

// The one buffer of the glTF files below (84 bytes): four points, the last not finite; three
// UVs; two triangles of 16-bit indices, the second reaching point 7, which there is not.
std::string TriangleBuffer() {
  std::string bytes;
  const auto put = [&](auto value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, NAN, 0.f, 0.f}) put(f);
  for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) put(f);
  for (uint16_t i : {0, 1, 2, 0, 1, 7}) put(i);
  return bytes;
}

// A good glTF leaf of one triangle with UVs and indices, its buffer a data URI; each bad case
// below spoils one field of it.
json TriangleGltf() {
  json gltf = json::parse(R"({
    "asset": {"version": "2.0"},
    "buffers": [{"byteLength": 84}],
    "bufferViews": [{"buffer": 0, "byteLength": 48},
                    {"buffer": 0, "byteOffset": 48, "byteLength": 24},
                    {"buffer": 0, "byteOffset": 72, "byteLength": 12}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                  {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"},
                  {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2}]}]
  })");
  gltf["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(TriangleBuffer());
  return gltf;
}

std::string Gltf(const std::function<void(json&)>& edit) {
  json gltf = TriangleGltf();
  edit(gltf);
  return gltf.dump();
}

// The triangle as a .glb, its buffer the binary chunk, after `edit`.
std::string Glb(const std::function<void(json&)>& edit) {
  json gltf = TriangleGltf();
  gltf["buffers"][0].erase("uri");
  edit(gltf);
  std::string text = gltf.dump(), bin = TriangleBuffer();
  text.resize((text.size() + 3) / 4 * 4, ' ');
  const auto u32 = [](size_t v) {
    const uint32_t w = static_cast<uint32_t>(v);
    return std::string(reinterpret_cast<const char*>(&w), 4);
  };
  return "glTF" + u32(2) + u32(12 + 8 + text.size() + 8 + bin.size()) + u32(text.size()) + "JSON" +
         text + u32(bin.size()) + "BIN" + std::string(1, '\0') + bin;
}

// `depth` nested arrays.
std::string Nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The triangle's JSON with a member of the root object, or the first buffer's uri, given as
// raw text (a value too deep for the JSON library to write).
std::string WithRawExtras(const std::string& raw) {
  const std::string text = TriangleGltf().dump();
  return text.substr(0, text.size() - 1) + ",\"extras\":" + raw + "}";
}
std::string WithRawUri(const std::string& raw) {
  std::string text = Gltf([](json& g) { g["buffers"][0]["uri"] = "@"; });
  return text.replace(text.find("\"@\""), 3, raw);
}

const auto NONE = [](json&) {};

// An OBJ of three points and one face of `corners` corners on line 4, lines ended by `end`.
std::string WideObj(size_t corners, const std::string& end = "\n") {
  std::string obj = "v 0 0 0" + end + "v 1 0 0" + end + "v 0 1 0" + end + "f";
  for (size_t i = 0; i < corners; ++i) obj += " " + std::to_string(1 + i % 3);
  return obj + end + "f 1 2 3" + end;
}

TEST(FileLeaf, HandMadeGltfAndObjRead) {
  const TestFolder folder("leaf-handmade");
  std::ofstream(folder / "leaf.gltf") << Gltf(NONE);
  std::ofstream(folder / "leaf.glb", std::ios::binary) << Glb(NONE);
  // The deepest JSON read: the root object and 63 levels of extras.
  std::ofstream(folder / "deepest.gltf") << WithRawExtras(Nested(LEAF_JSON_DEPTH_LIMIT - 1));
  std::ofstream(folder / "beside.bin", std::ios::binary) << TriangleBuffer();
  std::ofstream(folder / "beside.gltf")
      << Gltf([](json& g) { g["buffers"][0]["uri"] = "beside.bin"; });
  for (const char* name : {"leaf.gltf", "leaf.glb", "deepest.gltf", "beside.gltf"}) {
    std::string error;
    const Leaf leaf = Load(folder / name, &error);
    ASSERT_TRUE(leaf) << name << ": " << error;
    EXPECT_EQ(leaf->PointCount(), 3) << name;
    ASSERT_EQ(leaf->PolygonCount(), 1) << name;
    EXPECT_EQ(leaf->Polygons()[0], (host::Polygon{0, 2, 1, 1})) << name;
    EXPECT_EQ(UVW(*leaf).Entry(0).b, (host::Vector{0, 1, 0})) << name;
  }

  // The widest face read becomes a fan, and the face after it keeps its own corners.
  std::ofstream(folder / "wide.obj") << WideObj(LEAF_OBJ_CORNER_LIMIT);
  std::string error;
  const Leaf leaf = Load(folder / "wide.obj", &error);
  ASSERT_TRUE(leaf) << error;
  ASSERT_EQ(leaf->PolygonCount(), static_cast<int32_t>(LEAF_OBJ_CORNER_LIMIT - 2 + 1));
  EXPECT_EQ(leaf->Polygons()[leaf->PolygonCount() - 1], (host::Polygon{0, 2, 1, 1}));
}

// Every file here is refused in one line that names the rule it breaks and quotes at most a
// short prefix of any value; none is read past its buffer (the sanitizer build checks) and
// none blocks.
TEST(FileLeaf, HostileFilesAreRefusedInOneShortLine) {
  const TestFolder folder("leaf-hostile");
  std::ofstream(folder / "beside.bin", std::ios::binary) << TriangleBuffer();
  ASSERT_EQ(mkfifo((folder / "pipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder / "fifo.obj").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder / "fifo.glb").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", folder / "device.obj");
  fs::create_directory(folder / "folder.gltf");
  const uint64_t WRAPS = 18446744073709551580u;  // 2^64 - 36
  const auto uri = [](const std::string& u) {
    return [u](json& g) { g["buffers"][0]["uri"] = u; };
  };
  const struct {
    const char* file;
    std::string bytes;   // none: the file is already there
    const char* reason;  // the start of it
    LeafBuffers buffers = LeafBuffers::Beside;
  } cases[] = {
      // Accessors that wrap 64 bits or reach past their views and buffers.
      {"count.gltf", Gltf([](json& g) { g["accessors"][0]["count"] = uint64_t{1} << 62; }),
       "position accessor 0 runs past the end of its buffer view"},
      {"offset.gltf", Gltf([&](json& g) { g["accessors"][0]["byteOffset"] = WRAPS; }),
       "position accessor 0 runs past the end of its buffer view"},
      {"uv-offset.gltf", Gltf([&](json& g) { g["accessors"][1]["byteOffset"] = WRAPS + 12; }),
       "texture coordinate accessor 1 runs past the end of its buffer view"},
      {"index-count.gltf", Gltf([](json& g) { g["accessors"][2]["count"] = uint64_t{1} << 63; }),
       "index accessor 2 runs past the end of its buffer view"},
      {"count.glb", Glb([](json& g) { g["accessors"][0]["count"] = uint64_t{1} << 62; }),
       "position accessor 0 runs past the end of its buffer view"},
      {"view-long.gltf", Gltf([](json& g) { g["bufferViews"][0]["byteLength"] = 1000; }),
       "position accessor 0's buffer view 0 runs past the end of buffer 0"},
      {"view-wraps.gltf", Gltf([&](json& g) { g["bufferViews"][0]["byteOffset"] = WRAPS; }),
       "position accessor 0's buffer view 0 runs past the end of buffer 0"},
      {"view-buffer.gltf", Gltf([](json& g) { g["bufferViews"][0]["buffer"] = 3; }),
       "position accessor 0's buffer view 0 refers to buffer 3, which the file does not have"},
      {"no-view.gltf", Gltf([](json& g) { g["accessors"][0]["bufferView"] = 9; }),
       "position accessor 0 has no buffer view"},
      {"no-accessor.gltf",
       Gltf([](json& g) { g["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 7; }),
       "position accessor 7 is missing"},
      {"stride.gltf", Gltf([](json& g) { g["bufferViews"][0]["byteStride"] = 8; }),
       "position accessor 0's buffer view 0 has a byte stride of 8, less than its 12-byte "
       "elements"},
      {"index-stride.gltf", Gltf([](json& g) { g["bufferViews"][2]["byteStride"] = 4; }),
       "index accessor 2's buffer view 2 has a byte stride, which a view of indices must not have"},
      {"misaligned.gltf", Gltf([](json& g) { g["accessors"][0]["byteOffset"] = 2; }),
       "position accessor 0 has a byte offset of 2, not a multiple of its 4-byte components"},
      {"view-misaligned.gltf", Gltf([](json& g) {
         g["bufferViews"][0].update({{"byteOffset", 2}, {"byteLength", 46}});
       }),
       "position accessor 0 starts at byte 2 of its buffer, not a multiple of its 4-byte"},
      {"far-index.gltf", Gltf([](json& g) { g["accessors"][2]["byteOffset"] = 6; }),
       "index accessor 2 has the index 7, beyond its 3 points"},
      // Accessors of another kind than their attribute.
      {"count-zero.gltf", Gltf([](json& g) { g["accessors"][0]["count"] = 0; }),
       "position accessor 0 has a count of 0"},
      {"sparse.gltf", Gltf([](json& g) {
         g["accessors"][0]["sparse"] = {{"count", 1},
                                        {"indices", {{"bufferView", 2}, {"componentType", 5123}}},
                                        {"values", {{"bufferView", 0}}}};
       }),
       "position accessor 0 is sparse, which is not read"},
      {"vec2.gltf", Gltf([](json& g) { g["accessors"][0]["type"] = "VEC2"; }),
       "position accessor 0 is VEC2; it should be VEC3"},
      {"byte-points.gltf", Gltf([](json& g) { g["accessors"][0]["componentType"] = 5121; }),
       "position accessor 0 has components of type 5121; positions are read as FLOAT (5126)"},
      {"int-uvs.gltf", Gltf([](json& g) { g["accessors"][1]["componentType"] = 5125; }),
       "texture coordinate accessor 1 has components of type 5125; texture coordinates are"},
      {"short-uvs.gltf", Gltf([](json& g) { g["accessors"][1]["componentType"] = 5123; }),
       "texture coordinate accessor 1 has components of type 5123; texture coordinates are"},
      {"normalized-indices.gltf", Gltf([](json& g) { g["accessors"][2]["normalized"] = true; }),
       "index accessor 2 has components of type 5123 normalized; indices are read as"},
      {"float-indices.gltf", Gltf([](json& g) { g["accessors"][2]["componentType"] = 5126; }),
       "index accessor 2 has components of type 5126; indices are read as"},
      {"uv-count.gltf", Gltf([](json& g) { g["accessors"][1]["count"] = 2; }),
       "texture coordinate accessor 1 has 2 elements, its positions 3"},
      {"not-finite.gltf", Gltf([](json& g) {
         g["accessors"][0]["count"] = 4;
         g["meshes"][0]["primitives"][0]["attributes"].erase("TEXCOORD_0");
       }),
       "has a point that is not a finite number"},
      // JSON too deep for tinygltf's recursive reading.
      {"deep-extras.gltf", WithRawExtras(Nested(200000)),
       "its JSON nests more than 64 levels deep (at byte "},
      {"deep-uri.gltf", WithRawUri(Nested(200000)),
       "its JSON nests more than 64 levels deep (at byte "},
      {"too-deep.gltf", WithRawExtras(Nested(LEAF_JSON_DEPTH_LIMIT)),
       "its JSON nests more than 64 levels deep (at byte "},
      {"deep.glb", Glb([](json& g) { g["extras"] = json::parse(Nested(100)); }),
       "its JSON nests more than 64 levels deep (at byte "},
      // Buffers from elsewhere than the file and its folder, or too many or too large.
      {"outside.gltf", Gltf(uri("../outside.bin")),
       "buffer 0 refers to the file \"../outside.bin\", outside the leaf's folder"},
      {"absolute.gltf", Gltf(uri("/etc/hostname")),
       "buffer 0 refers to the file \"/etc/hostname\", outside the leaf's folder"},
      {"encoded.gltf", Gltf(uri("%2e%2e/outside.bin")),
       "buffer 0 refers to the file \"../outside.bin\", outside the leaf's folder"},
      {"pipe.gltf", Gltf(uri("pipe.bin")),
       "its buffer file \"pipe.bin\": cannot read: not a regular file (a FIFO)"},
      {"sent.gltf", Gltf(uri("beside.bin")),
       "refers to the file \"beside.bin\"; only buffers inside the file are read here",
       LeafBuffers::Inside},
      {"uri-number.gltf", Gltf([](json& g) { g["buffers"][0]["uri"] = 5; }),
       "buffer 0 has a uri that is not a string"},
      {"long-uri.gltf", Gltf(uri(std::string(100000, 'x') + ".bin")),
       "its buffer file \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\": cannot read: "},
      {"missing.gltf", Gltf(uri("missing.bin")),
       "its buffer file \"missing.bin\": cannot read: No such file or directory"},
      {"long-outside.gltf", Gltf(uri("/" + std::string(100000, 'x'))),
       "buffer 0 refers to the file \"/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\", outside"},
      {"bad-data.gltf",
       Gltf(uri("data:application/octet-stream;base64," + std::string(100000, '!'))),
       "not a glTF file: "},
      {"huge-buffers.gltf", Gltf([](json& g) {
         g["buffers"][1] = g["buffers"][0];
         for (json& b : g["buffers"]) b["byteLength"] = 3000000000u;
       }),
       "has buffers of more than 4294967295 bytes in all"},
      {"two-chunks.glb", Glb([](json& g) { g["buffers"][1] = g["buffers"][0]; }),
       "buffer 1 has no uri; only buffer 0 of a .glb is its binary chunk"},
      // OBJ faces wider than tinyobjloader's byte-wide corner count.
      {"wide.obj", WideObj(256), "line 4: a face of 256 corners; at most 255 are read"},
      {"wider.obj", "# crlf\r\n" + WideObj(1000, "\r\n"),
       "line 5: a face of 1000 corners; at most 255 are read"},
      {"infinite.obj", "v 0 0 0\nv 1e999 0 0\nv 0 1 0\nf 1 2 3\n",
       "has a point that is not a finite number"},
      // Files that are not regular ones.
      {"fifo.obj", "", "cannot read: not a regular file (a FIFO)"},
      {"fifo.glb", "", "cannot read: not a regular file (a FIFO)"},
      {"device.obj", "", "cannot read: not a regular file (a character device)"},
      {"folder.gltf", "", "cannot read: it is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) std::ofstream(folder / c.file, std::ios::binary) << c.bytes;
    std::string error;
    EXPECT_FALSE(Load(folder / c.file, &error, c.buffers));
    EXPECT_TRUE(error.starts_with(c.reason)) << error;
    EXPECT_LE(error.size(), 200u) << error;
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace app
