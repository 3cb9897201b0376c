// The files `sylvek build` exports, read back: the Khronos validator finds no error, the trunk's
// faces point outward by each format's winding, and the bounds are the dump's mirrored in z.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/base64.h"
#include "tests/cli/command_fixture.h"
#include "tests/export/gltf_reader.h"

namespace command::testing {
namespace {

using nlohmann::json;

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
double Dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The host is left-handed, the files right-handed: a file's (x, y, z) is the host's (x, y, -z).
V3 Mirror(V3 v) {
  return {v.x, v.y, -v.z};
}

using FloatKey = std::array<float, 3>;
FloatKey KeyOf(V3 v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The trunk of a dumped tree, in the files' space: the first sides × rings points, ring by
// ring. It leans, so "outward" is measured from each ring's own centre, not from the y axis.
struct Trunk {
  int sides = 0;
  int rings = 0;
  std::vector<V3> points;
  std::vector<V3> centres;
  std::map<FloatKey, int> ringOf;  // a point's position as the files hold it, to its ring

  explicit Trunk(const json& dump) {
    const json& c = dump["container"];
    sides = c["1010"];
    rings = c["1000"].get<int>() * c["1011"].get<int>() + 1;
    const json& all = dump["output"]["children"][0]["points"];
    for (int r = 0; r < rings; ++r) {
      V3 centre;
      for (int i = 0; i < sides; ++i) {
        const json& p = all[r * sides + i];
        const V3 v = Mirror({p[0], p[1], p[2]});
        points.push_back(v);
        ringOf[KeyOf(v)] = r;
        centre = centre + v * (1.0 / sides);
      }
      centres.push_back(centre);
    }
  }
  size_t Quadrangles() const { return static_cast<size_t>(sides) * (rings - 1); }
};

// Whether a face of these corners and this normal faces away from the trunk's axis.
bool Outward(const Trunk& trunk, const std::vector<V3>& corners, V3 normal) {
  V3 centroid, axis;
  for (const V3& p : corners) {
    centroid = centroid + p * (1.0 / corners.size());
    axis = axis + trunk.centres[trunk.ringOf.at(KeyOf(p))] * (1.0 / corners.size());
  }
  return Dot(normal, centroid - axis) > 0;
}

using gltf_reader::LoadGltf;

const tinygltf::Primitive* TreePrimitive(const tinygltf::Model& model) {
  for (const tinygltf::Mesh& mesh : model.meshes) {
    if (mesh.name == "Sylvek" && !mesh.primitives.empty()) return &mesh.primitives[0];
  }
  return nullptr;
}

// Component `k` of element `i` of an accessor, as a double (floats and unsigned indices).
double Element(const tinygltf::Model& model, int accessor, size_t i, int k) {
  const tinygltf::Accessor& a = model.accessors[accessor];
  const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
  const int size = tinygltf::GetComponentSizeInBytes(a.componentType);
  const int count = tinygltf::GetNumComponentsInType(a.type);
  const size_t stride = view.byteStride ? view.byteStride : size_t(size) * count;
  const unsigned char* at = model.buffers[view.buffer].data.data() + view.byteOffset +
                            a.byteOffset + i * stride + k * size;
  switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return *reinterpret_cast<const float*>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      return *reinterpret_cast<const uint32_t*>(at);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return *reinterpret_cast<const uint16_t*>(at);
    default:
      return *at;
  }
}

struct ValidatorCase {
  const char* name;
  std::string args;
};

// A 2 × 2 RGBA PNG, opaque green on the left, clear on the right: a leaf file's own texture.
constexpr const char* LEAF_PNG_BASE64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR4nGPQ6JH7D8QMDDAGADJTBUe3y+"
    "FSAAAAAElFTkSuQmCC";

// A glTF leaf of one quadrangle with a material of its own, its texture embedded where "@png"
// stands.
constexpr const char* TEXTURED_GLTF_LEAF = R"({
  "asset": {"version": "2.0"},
  "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2,
                              "material": 0}]}],
  "materials": [{"name": "maple", "alphaMode": "MASK", "doubleSided": true,
                 "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"uri": "data:image/png;base64,@png"}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3",
     "min": [-0.5, 0, 0], "max": [0.5, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48},
                  {"buffer": 0, "byteOffset": 48, "byteLength": 32},
                  {"buffer": 0, "byteOffset": 80, "byteLength": 12}],
  "buffers": [{"byteLength": 92, "uri": "data:application/octet-stream;base64,AAAAvwAAAAAAAAAAAAAAPwAAAAAAAAAAAAAAPwAAgD8AAAAAAAAAvwAAgD8AAAAAAAAAAAAAgD8AAIA/AACAPwAAgD8AAAAAAAAAAAAAAAAAAAEAAgAAAAIAAwA="}]
})";

// An OBJ leaf of one quadrangle with its .mtl and texture beside it.
constexpr const char* TEXTURED_OBJ_LEAF =
    "mtllib birch.mtl\nv -0.5 0 0\nv 0.5 0 0\nv 0.5 1 0\nv -0.5 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl birch\nf 1/1 2/2 3/3 4/4\n";
constexpr const char* TEXTURED_OBJ_MTL = "newmtl birch\nKd 0.5 0.6 0.2\nmap_Kd birch.png\n";

// Writes the leaf files the validator cases read, beside the out folder.
void WriteLeafFixtures(const Scratch& s) {
  std::string gltf = TEXTURED_GLTF_LEAF;
  gltf.replace(gltf.find("@png"), 4, LEAF_PNG_BASE64);
  s.Write("maple.gltf", gltf);
  s.Write("birch.obj", TEXTURED_OBJ_LEAF);
  s.Write("birch.mtl", TEXTURED_OBJ_MTL);
  std::vector<uint8_t> png;
  std::string reason;
  ASSERT_TRUE(host::DecodeBase64(LEAF_PNG_BASE64, &png, &reason)) << reason;
  s.Write("birch.png", std::string(png.begin(), png.end()));
}

const ValidatorCase VALIDATOR_CASES[] = {
    {"leafless", ""},
    {"leaves", "--leaf builtin"},
    {"batched", "--leaf builtin --leaf builtin --gpu-instancing"},
    {"roots", "--preset " + Quote(PRESETS_DIR / "root-plate.json")},
    {"roots-batched", "--preset " + Quote(PRESETS_DIR / "root-plate.json") + " --gpu-instancing"},
    {"leaves-only", "--leaf builtin --set OUTPUT_MESH=false"},
    {"stump", "--leaf builtin --unchecked --set BRANCH_LENGTH_RATIO=-1"},
    {"leaf-files", "--leaf ../maple.gltf --leaf ../birch.obj"},
    {"leaf-files-batched", "--leaf ../maple.gltf --leaf ../birch.obj --gpu-instancing"},
    {"flat", "--leaf ../maple.gltf --leaf builtin --no-textures"},
    {"skin", "--leaf builtin --skin --colliders"},
    {"skin-deep-cm", "--leaf builtin --skin --skin-depth 3 --unit cm --colliders"},
    {"skin-batched", "--leaf builtin --leaf builtin --skin --gpu-instancing"},
    {"skin-roots", "--preset " + Quote(PRESETS_DIR / "root-plate.json") + " --skin --colliders"},
    {"skin-leaves-only", "--leaf builtin --set OUTPUT_MESH=false --skin --colliders"},
    {"wind", "--leaf builtin --leaf builtin --wind"},
    {"roots-wind", "--preset " + Quote(PRESETS_DIR / "root-plate.json") + " --wind"},
    {"leaves-only-wind", "--leaf builtin --set OUTPUT_MESH=false --wind"},
    {"leaf-files-wind", "--leaf ../maple.gltf --leaf ../birch.obj --wind"},
    {"levels", "--leaf builtin --lod 4"},
    {"game-ready", "--leaf builtin --lod 4 --wind --skin --colliders"},
    {"levels-batched", "--leaf builtin --leaf builtin --gpu-instancing --lod 3"},
    {"levels-roots", "--preset " + Quote(PRESETS_DIR / "root-plate.json") + " --lod 2"},
    {"levels-flat", "--leaf ../maple.gltf --no-textures --lod 5"},
};

TEST(CommandExport, KhronosValidatorFindsNoErrors) {
  if (!ValidatorInstalled()) {
    GTEST_SKIP() << "no validator: run npm ci --prefix tools/gltf-validator";
  }
  Scratch s;
  WriteLeafFixtures(s);
  for (const ValidatorCase& c : VALIDATOR_CASES) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    MustBuild(s, c.args + " -o " + name + ".glb -o " + name + ".gltf");
    for (const char* extension : {".glb", ".gltf"}) {
      EXPECT_EQ(ValidatorComplaint(s.out(name + extension), s.path()), "");
    }
    if (c.args.find("--no-textures") != std::string::npos) {
      for (const std::string& file : s.OutFiles()) {
        EXPECT_FALSE(file.starts_with(name + "_")) << "an image written without textures: " << file;
      }
    }
  }
}

TEST(CommandExport, GltfTrunkFacesPointOutward) {
  Scratch s;
  // In the host's centimetres, so that the glTF's points are the dump's.
  MustBuild(s, "--leaf builtin --unit cm -o tree.json -o tree.glb");
  const Trunk trunk(ReadJson(s.out("tree.json")));
  const tinygltf::Model model = LoadGltf(s.out("tree.glb"));
  const tinygltf::Primitive* primitive = TreePrimitive(model);
  ASSERT_NE(primitive, nullptr);
  const int positions = primitive->attributes.at("POSITION");
  const tinygltf::Accessor& indices = model.accessors[primitive->indices];
  size_t trunkTriangles = 0;
  for (size_t t = 0; t + 2 < indices.count; t += 3) {
    std::vector<V3> corners;
    for (size_t k = 0; k < 3; ++k) {
      const auto vertex = static_cast<size_t>(Element(model, primitive->indices, t + k, 0));
      corners.push_back({Element(model, positions, vertex, 0), Element(model, positions, vertex, 1),
                         Element(model, positions, vertex, 2)});
    }
    if (!trunk.ringOf.contains(KeyOf(corners[0])) || !trunk.ringOf.contains(KeyOf(corners[1])) ||
        !trunk.ringOf.contains(KeyOf(corners[2]))) {
      continue;
    }
    ++trunkTriangles;
    // glTF fronts wind counter-clockwise.
    const V3 normal = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    EXPECT_GT(Dot(normal, normal), 0) << "triangle " << t / 3 << " has no area";
    EXPECT_TRUE(Outward(trunk, corners, normal)) << "triangle " << t / 3;
  }
  // The tip ring is one point repeated, so half of each of its quadrangles has no area and is
  // left out.
  EXPECT_EQ(trunkTriangles, 2 * trunk.Quadrangles() - trunk.sides);
}

TEST(CommandExport, ObjTrunkFacesPointOutward) {
  Scratch s;
  // In the host's centimetres, so that the OBJ's points are the dump's.
  MustBuild(s, "--leaf builtin --unit cm -o tree.json -o tree.obj");
  const Trunk trunk(ReadJson(s.out("tree.json")));
  std::istringstream obj(ReadBytes(s.out("tree.obj")));
  std::vector<V3> vertices;
  std::string group;
  size_t trunkFaces = 0;
  for (std::string line; std::getline(obj, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      V3 v;
      words >> v.x >> v.y >> v.z;
      vertices.push_back(v);
    } else if (kind == "g") {
      words >> group;
    } else if (kind == "f" && group == "Sylvek") {
      std::vector<V3> corners;
      bool inTrunk = true;
      for (std::string corner; words >> corner;) {
        const size_t v = std::stoul(corner.substr(0, corner.find('/')));  // counts from 1
        inTrunk = inTrunk && v <= trunk.points.size();
        corners.push_back(vertices.at(v - 1));
      }
      if (!inTrunk) continue;
      ASSERT_EQ(corners.size(), 4u) << line;
      ++trunkFaces;
      // OBJ fronts wind counter-clockwise; the diagonals' cross product is the quadrangle's normal.
      const V3 normal = Cross(corners[2] - corners[0], corners[3] - corners[1]);
      EXPECT_TRUE(Outward(trunk, corners, normal)) << line;
    }
  }
  EXPECT_EQ(trunkFaces, trunk.Quadrangles());
  // The OBJ's points are the host's, in order, mirrored.
  ASSERT_GE(vertices.size(), trunk.points.size());
  for (size_t i = 0; i < trunk.points.size(); ++i) {
    EXPECT_EQ(KeyOf(vertices[i]), KeyOf(trunk.points[i])) << i;
  }
}

TEST(CommandExport, GltfBoundsAreTheDumpsMirroredInZ) {
  Scratch s;
  for (const std::string& args :
       {std::string("--leaf builtin"), "--preset " + Quote(PRESETS_DIR / "root-plate.json")}) {
    SCOPED_TRACE(args);
    MustBuild(s, args + " --unit cm -o tree.json -o tree.glb -o tree.gltf");
    const std::string dump = ReadBytes(s.out("tree.json"));
    const std::vector<double> min = DumpVector(dump, "\"3000\":");
    const std::vector<double> max = DumpVector(dump, "\"3001\":");
    ASSERT_EQ(min.size(), 3u);
    ASSERT_EQ(max.size(), 3u);
    for (const char* file : {"tree.glb", "tree.gltf"}) {
      SCOPED_TRACE(file);
      const tinygltf::Model model = LoadGltf(s.out(file));
      const tinygltf::Primitive* primitive = TreePrimitive(model);
      ASSERT_NE(primitive, nullptr);
      const tinygltf::Accessor& a = model.accessors[primitive->attributes.at("POSITION")];
      EXPECT_EQ(a.minValues, (std::vector<double>{min[0], min[1], -max[2]}));
      EXPECT_EQ(a.maxValues, (std::vector<double>{max[0], max[1], -min[2]}));
    }
  }
}

}  // namespace
}  // namespace command::testing
