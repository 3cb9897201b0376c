// Tests of what leaf files bring beyond one mesh: their unit (glTF in metres, OBJ in the
// output's), a glTF scene's node transforms and meshes merged into one leaf, the file's own
// material with its images, and the refusals of node trees and images that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/core/leaf_sources.h"
#include "app/materials/image.h"
#include "host/base64.h"
#include "host/operations.h"
#include "tests/export/export_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TestFolder;

// Leaves are host objects and go back through `host::FreeObject`, never `delete`. `unique_ptr`
// skips the call for null, so a refused leaf needs no special care.
struct Freer {
  void operator()(host::PolygonObject* o) const { host::FreeObject(o); }
};
using Leaf = std::unique_ptr<host::PolygonObject, Freer>;

// Takes ownership of what the loader returns. A refused file gives a null Leaf with the reason in
// `error`. With `material` left null the caller gets the mesh alone.
Leaf Load(const fs::path& path, std::string* error, const LeafReading& reading = {},
          Material* material = nullptr) {
  return Leaf(LoadLeafSource(path.string(), error, reading, material));
}

std::string Base64(std::string_view bytes) {
  std::string text;
  host::AppendBase64(bytes.data(), bytes.size(), text);
  return text;
}

// One triangle 5 cm long along y and 2 cm wide along x, in metres: (0,0,0) (0.02,0,0) (0,0.05,0).
std::string TriangleBuffer() {
  std::string bytes;
  // Three points of three 4-byte floats give 36 bytes, the length that `Gltf` declares and the
  // offset at which `InBufferView` places an image.
  for (float f : {0.f, 0.f, 0.f, 0.02f, 0.f, 0.f, 0.f, 0.05f, 0.f}) {
    bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
  }
  return bytes;
}

// The triangle as mesh 0 of a glTF without a scene; `edit` adds nodes, materials or images.
std::string Gltf(const std::function<void(json&)>& edit = [](json&) {}) {
  json gltf = json::parse(R"({
    "asset": {"version": "2.0"},
    "buffers": [{"byteLength": 36}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]
  })");
  gltf["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(TriangleBuffer());
  // The edit runs last, on a complete file, so it can replace anything set above; `InBufferView`
  // swaps out the whole buffer this way.
  edit(gltf);
  return gltf.dump();
}

// The host's points of a leaf, float-rounded for comparison.
std::vector<std::array<float, 3>> Points(const host::PolygonObject& leaf) {
  std::vector<std::array<float, 3>> points;
  for (int32_t i = 0; i < leaf.PointCount(); ++i) {
    const host::Vector& p = leaf.Points()[i];
    points.push_back({float(p.x), float(p.y), float(p.z)});
  }
  return points;
}

// The length of the leaf along each axis.
host::Vector Size(const host::PolygonObject& leaf) {
  // The bounds start inverted so that the first point replaces both. A leaf without points would
  // give -2e300 on each axis, not 0.
  host::Vector min{1e300, 1e300, 1e300}, max{-1e300, -1e300, -1e300};
  for (int32_t i = 0; i < leaf.PointCount(); ++i) {
    const host::Vector& p = leaf.Points()[i];
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
  }
  return {max.x - min.x, max.y - min.y, max.z - min.z};
}

// A 2×1 RGBA PNG.
std::string TinyPng() {
  // Two pixels of four channels: an opaque red one and a fully transparent green one.
  Image image{2, 1, 4, {255, 0, 0, 255, 0, 255, 0, 0}};
  std::string bytes, error;
  EXPECT_TRUE(EncodePng(image, &bytes, &error)) << error;
  return bytes;
}

// A glTF leaf's material 0 on its triangle, its base colour texture image 0 of `image`.
std::function<void(json&)> Textured(const json& image) {
  // `image` is captured by value because the returned function runs after the caller's temporary
  // is gone.
  return [image](json& g) {
    // The chain runs by index: the primitive names material 0, its base colour names texture 0,
    // and that names image 0. Each step must be present for the image to be reached.
    g["meshes"][0]["primitives"][0]["material"] = 0;
    g["materials"] = json::parse(R"([{"name": "blade", "alphaMode": "MASK", "alphaCutoff": 0.3,
        "doubleSided": true, "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.6, 0.7, 1],
        "metallicFactor": 0, "roughnessFactor": 0.8, "baseColorTexture": {"index": 0}}}])");
    g["textures"] = json::array({{{"source", 0}}});
    g["images"] = json::array({image});
  };
}

TEST(LeafUnits, AGltfInMetresAndAnObjInTheOutputsUnitGiveTheSameLeaf) {
  const TestFolder folder("leaf-units");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before it is loaded. The other tests here write their files the same way.
  std::ofstream(folder / "leaf.gltf") << Gltf();
  const char* triangle = "v 0 0 0\nv {x} 0 0\nv 0 {y} 0\nf 1 2 3\n";
  const auto obj = [&](const std::string& x, const std::string& y) {
    std::string text = triangle;
    // Each placeholder is three characters long, hence the 3.
    text.replace(text.find("{x}"), 3, x);
    text.replace(text.find("{y}"), 3, y);
    return text;
  };
  std::ofstream(folder / "cm.obj") << obj("2", "5");
  std::ofstream(folder / "m.obj") << obj("0.02", "0.05");
  // The same leaf in inches: 2 / 2.54 = 0.7874… and 5 / 2.54 = 1.9685….
  std::ofstream(folder / "in.obj") << obj("0.7874015748031497", "1.968503937007874");
  // The OBJ cases pair each file with the unit its numbers are in. The glTF is loaded under two
  // units and must come out the same under both.
  const struct {
    const char* file;
    LengthUnit objUnit;
  } cases[] = {
      {"leaf.gltf", LengthUnit::Centimetre},  // glTF is in metres whatever the output's unit
      {"leaf.gltf", LengthUnit::Foot},       {"cm.obj", LengthUnit::Centimetre},
      {"m.obj", LengthUnit::Metre},          {"in.obj", LengthUnit::Inch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in " + std::string(LengthUnitName(c.objUnit)));
    std::string error;
    const Leaf leaf = Load(folder / c.file, &error, {LeafBuffers::Beside, c.objUnit});
    ASSERT_TRUE(leaf) << error;
    const host::Vector size = Size(*leaf);
    // Sizes are in the host's centimetres: the glTF's 0.02 m, the OBJ's 0.02 in metres and its
    // 0.7874… in inches all arrive as 2.
    EXPECT_NEAR(size.x, 2, 1e-6);
    EXPECT_NEAR(size.y, 5, 1e-6);
    EXPECT_EQ(size.z, 0);
  }
}

TEST(LeafScene, NodeTransformsPlaceTheMeshAndMirroringKeepsTheFront) {
  const TestFolder folder("leaf-nodes");
  // Node 0 moves by (1, 0, 0) m and holds node 1, which turns a quarter about +z and doubles.
  std::ofstream(folder / "placed.gltf") << Gltf([](json& g) {
    g["scene"] = 0;
    g["scenes"] = json::parse(R"([{"nodes": [0]}])");
    // A glTF rotation is a quaternion x, y, z, w. Here z and w are both the sine and cosine of
    // 45°, half the angle turned, which makes a quarter turn. Within a node the scale is applied
    // first, then the rotation, then the translation; the parent's transform follows.
    g["nodes"] = json::parse(R"([{"translation": [1, 0, 0], "children": [1]},
        {"mesh": 0, "scale": [2, 2, 2], "rotation": [0, 0, 0.7071067811865476, 0.7071067811865476]}])");
  });
  // The same through a matrix that mirrors x.
  std::ofstream(folder / "mirrored.gltf") << Gltf([](json& g) {
    g["scenes"] = json::parse(R"([{"nodes": [0]}])");
    // The matrix has a determinant of -1, the sign that it turns the mesh inside out.
    g["nodes"] = json::parse(R"([{"mesh": 0, "matrix": [-1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}])");
  });
  std::string error;
  const Leaf placed = Load(folder / "placed.gltf", &error);
  ASSERT_TRUE(placed) << error;
  // (0.02, 0, 0) doubles and turns onto +y, (0, 0.05, 0) onto -x; then 1 m along x. In cm.
  const auto p = Points(*placed);
  ASSERT_EQ(p.size(), 3u);
  // The quarter turn's factors are rounded numbers, so points are compared to within 1e-4 cm
  // rather than exactly.
  const auto near = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(a[k] - b[k]) > 1e-4f) return false;
    }
    return true;
  };
  // The origin shows the order of the nodes: it moves by 1 m only. With child and parent swapped,
  // the move would be doubled and turned, landing at (0, 200, 0).
  EXPECT_TRUE(near(p[0], {100, 0, 0}));
  EXPECT_TRUE(near(p[1], {100, 4, 0}));
  EXPECT_TRUE(near(p[2], {90, 0, 0}));

  const Leaf mirrored = Load(folder / "mirrored.gltf", &error);
  ASSERT_TRUE(mirrored) << error;
  // The file's triangle faces +z (the host's -z); mirrored in x it would face the other way
  // unless the winding turns with it.
  const host::Polygon& t = mirrored->Polygons()[0];
  const host::Vector a = mirrored->Points()[t.a], b = mirrored->Points()[t.b],
                     c = mirrored->Points()[t.c];
  // The z part of cross(b - a, c - a), in the host's winding. The mirrored corners lie at (0, 0),
  // (-2, 0) and (0, 5) cm. Taken in that order they give -2 × 5 = -10, a front towards -z. Left in
  // the order an unmirrored leaf gets, with the last two swapped, they would give +10.
  const double frontZ = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  EXPECT_LT(frontZ, 0);
}

TEST(LeafScene, EveryMeshOfTheDefaultSceneIsMergedIntoOneLeaf) {
  const TestFolder folder("leaf-merge");
  std::ofstream(folder / "two.gltf") << Gltf([](json& g) {
    // The copy refers to the same position accessor, so the two meshes differ only by their nodes'
    // transforms.
    g["meshes"].push_back(g["meshes"][0]);
    g["scene"] = 1;
    // Scene 0 holds only the first mesh; the default scene holds both, the second moved.
    g["scenes"] = json::parse(R"([{"nodes": [0]}, {"nodes": [0, 1]}])");
    g["nodes"] = json::parse(R"([{"mesh": 0}, {"mesh": 1, "translation": [0, 0, 1]}])");
  });
  std::string error;
  const Leaf leaf = Load(folder / "two.gltf", &error);
  ASSERT_TRUE(leaf) << error;
  // Taking scene 0 by mistake would give 1 polygon and 3 points. The points of the two meshes are
  // appended, not shared: 3 + 3 = 6.
  EXPECT_EQ(leaf->PolygonCount(), 2);
  EXPECT_EQ(leaf->PointCount(), 6);
  // The second mesh is moved 1 m along z, so the merged leaf is 100 cm deep although each triangle
  // is flat. The extent is the same whichever way the host's z points.
  EXPECT_NEAR(Size(*leaf).z, 100, 1e-9);
}

TEST(LeafScene, NodeTreesThatAreNoTreesAreRefused) {
  const TestFolder folder("leaf-cycle");
  // Builds a glTF whose single scene starts at node 0, with the given JSON array as its nodes.
  const auto scene = [](const char* nodes) {
    return Gltf([nodes](json& g) {
      g["scenes"] = json::parse(R"([{"nodes": [0]}])");
      g["nodes"] = json::parse(nodes);
    });
  };
  // "shared" has no cycle, but node 2 has two parents, which glTF's node trees do not allow. In
  // "overflow" each scale is finite by itself; their product, 1e400, is beyond the largest double
  // (about 1.8e308), so the check has to be made on the combined matrix.
  const struct {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"cycle", scene(R"([{"children": [1]}, {"mesh": 0, "children": [0]}])"),
       "node 0 is reached twice in scene 0"},
      {"shared", scene(R"([{"children": [1, 2]}, {"children": [2]}, {"mesh": 0}])"),
       "node 2 is reached twice in scene 0"},
      {"self", scene(R"([{"mesh": 0, "children": [0]}])"), "node 0 is reached twice"},
      {"overflow", scene(R"([{"scale": [1e200, 1, 1], "children": [1]},
                             {"mesh": 0, "scale": [1e200, 1, 1]}])"),
       "node 1's world matrix is not finite"},
      {"short matrix", scene(R"([{"mesh": 0, "matrix": [1, 0, 0]}])"),
       "node 0 has a matrix of 3 numbers; it takes 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / (std::string(c.name) + ".gltf");
    std::ofstream(path) << c.file;
    std::string error;
    EXPECT_FALSE(Load(path, &error));
    // Just the start of the message is compared, so a case may give a shorter reason, as "self"
    // does.
    EXPECT_TRUE(error.starts_with(c.reason)) << error;
  }
}

// The image `png` in buffer view 1 of the triangle's buffer, `extra` bytes longer than the
// buffer holds.
std::function<void(json&)> InBufferView(const std::string& png, size_t extra = 0) {
  // Both values are captured by copy, since the edit outlives the arguments it was made from.
  return [png, extra](json& g) {
    Textured({{"bufferView", 1}, {"mimeType", "image/png"}})(g);
    // The image follows the triangle in the same buffer. Buffer view 0 still covers the first 36
    // bytes, so the mesh is unchanged and view 1 can start at byte 36.
    const std::string bytes = TriangleBuffer() + png;
    g["buffers"][0] = {{"byteLength", bytes.size()},
                       {"uri", "data:application/octet-stream;base64," + Base64(bytes)}};
    // With `extra` at 1 the view ends one byte after the buffer does, the smallest overrun there
    // is.
    g["bufferViews"].push_back(
        {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", png.size() + extra}});
  };
}

TEST(LeafMaterial, AGltfLeafBringsItsMaterialAndItsImagesBytes) {
  const TestFolder folder("leaf-material");
  const std::string png = TinyPng();
  // The same image is reached in three ways: as a data URI, as a file beside the leaf and through
  // a buffer view. The loop expects an identical material from all of them.
  std::ofstream(folder / "embedded.gltf")
      << Gltf(Textured({{"uri", "data:image/png;base64," + Base64(png)}}));
  std::ofstream(folder / "blade.png", std::ios::binary) << png;
  std::ofstream(folder / "beside.gltf") << Gltf(Textured({{"uri", "blade.png"}}));
  std::ofstream(folder / "viewed.gltf") << Gltf(InBufferView(png));
  for (const char* name : {"embedded", "beside", "viewed"}) {
    SCOPED_TRACE(name);
    std::string error;
    Material material;
    const Leaf leaf = Load(folder / (std::string(name) + ".gltf"), &error, {}, &material);
    ASSERT_TRUE(leaf) << error;
    ASSERT_TRUE(material.Given());
    EXPECT_EQ(material.name, "blade");
    EXPECT_EQ(material.baseColorFactor, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 1}));
    EXPECT_EQ(material.roughness, 0.8f);
    EXPECT_EQ(material.alphaMode, AlphaMode::Mask);
    EXPECT_EQ(material.alphaCutoff, 0.3f);
    EXPECT_TRUE(material.doubleSided);
    ASSERT_TRUE(material.baseColor);
    // The image's encoded bytes are passed on as they were, not decoded and written again.
    EXPECT_EQ(material.baseColor->bytes, png);
    // "beside" states no type in its JSON, yet its image still has to be reported as PNG.
    EXPECT_EQ(material.baseColor->mimeType, "image/png");
    // The image is named after the leaf's file, not its own: `beside.gltf` uses `blade.png` and
    // gives "beside_color".
    EXPECT_EQ(material.baseColor->name, std::string(name) + "_color");
    EXPECT_FALSE(material.normal);
  }
  // Without a material the leaf brings none.
  std::ofstream(folder / "plain.gltf") << Gltf();
  std::string error;
  Material material;
  // The loader must clear what the caller's Material held before, or a leaf without a material
  // would seem to bring the previous one.
  material.name = "left over";
  ASSERT_TRUE(Load(folder / "plain.gltf", &error, {}, &material)) << error;
  EXPECT_FALSE(material.Given());
}

TEST(LeafMaterial, AnObjLeafBringsTheMaterialOfItsFirstFace) {
  const TestFolder folder("leaf-obj-material");
  const std::string png = TinyPng();
  std::ofstream(folder / "blade.png", std::ios::binary) << png;
  // "blade" comes second in the library but is used by the first face, so taking the library's
  // first material would give the wrong name and colour.
  std::ofstream(folder / "leaf.mtl") << "newmtl other\nKd 1 1 1\n"
                                        "newmtl blade\nKd 0.25 0.5 0.125\nmap_Kd blade.png\n"
                                        "map_d blade.png\n";
  std::ofstream(folder / "leaf.obj")
      << "mtllib leaf.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl blade\nf 1 2 3\n"
         "usemtl other\nf 1 3 2\n";
  std::string error;
  Material material;
  ASSERT_TRUE(Load(folder / "leaf.obj", &error, {}, &material)) << error;
  ASSERT_TRUE(material.Given());
  EXPECT_EQ(material.name, "blade");
  // `Kd` supplies the three colour factors and the fourth is 1. The values are exact in binary, so
  // they can be compared without a tolerance.
  EXPECT_EQ(material.baseColorFactor, (std::array<float, 4>{0.25f, 0.5f, 0.125f, 1}));
  // `map_d` is what makes the material a cut-out here; the file sets no alpha mode of its own.
  EXPECT_EQ(material.alphaMode, AlphaMode::Mask);
  ASSERT_TRUE(material.baseColor);
  EXPECT_EQ(material.baseColor->bytes, png);
  EXPECT_EQ(material.baseColor->name, "leaf_color");

  // Files sent to the server have nothing beside them: mtllib is not followed.
  ASSERT_TRUE(Load(folder / "leaf.obj", &error, {LeafBuffers::Inside}, &material)) << error;
  // The leaf itself still loads. The same Material is reused from the load above, so this also
  // shows that "blade" was cleared.
  EXPECT_FALSE(material.Given());
}

TEST(LeafMaterial, ImagesThatCannotBeReadAreRefused) {
  const TestFolder folder("leaf-bad-images");
  // The leaves are written to `sub`, which makes `sub` the leaf's folder and its parent the
  // outside.
  fs::create_directories(folder / "sub");
  // This is a valid PNG that exists, so its place is the one reason left to refuse it.
  std::ofstream(folder / "outside.png", std::ios::binary) << TinyPng();
  // The text is not an image at all. Under `LeafBuffers::Beside` it is refused for its content;
  // under `Inside` the same reference is refused for being a file.
  std::ofstream(folder / "sub" / "picture.bmp", std::ios::binary) << "BM not a png";
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  const struct {
    const char* name;
    const char* extension;
    std::string file;
    LeafBuffers buffers;
    const char* reason;
  } cases[] = {
      {"gif", ".gltf", Gltf(Textured({{"uri", "data:image/gif;base64," + Base64(gif)}})),
       LeafBuffers::Beside, "image 0 is neither PNG nor JPEG"},
      {"bmp", ".gltf", Gltf(Textured({{"uri", "picture.bmp"}})), LeafBuffers::Beside,
       "image 0 is neither PNG nor JPEG"},
      {"outside", ".gltf", Gltf(Textured({{"uri", "../outside.png"}})), LeafBuffers::Beside,
       "image 0 refers to the file \"../outside.png\", outside the leaf's folder"},
      {"file sent", ".gltf", Gltf(Textured({{"uri", "picture.bmp"}})), LeafBuffers::Inside,
       "image 0 refers to the file \"picture.bmp\"; only images inside the file"},
      {"missing", ".gltf", Gltf(Textured({{"uri", "none.png"}})), LeafBuffers::Beside,
       "its image file \"none.png\": cannot read"},
      {"view too long", ".gltf", Gltf(InBufferView(TinyPng(), 1)), LeafBuffers::Beside,
       "image 0's buffer view 1 runs past the end of buffer 0"},
      {"mtl outside", ".obj", "mtllib ../leaf.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
       LeafBuffers::Beside, "its mtllib \"../leaf.mtl\" is outside the leaf's folder"},
  };
  // Written ahead of the loop but used by the last check only, through `bmp.obj`.
  std::ofstream(folder / "sub" / "bmp.mtl") << "newmtl m\nmap_Kd picture.bmp\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / "sub" / (std::string(c.name) + c.extension);
    std::ofstream(path) << c.file;
    std::string error;
    Material material;
    // Just the buffers rule varies between cases; the OBJ unit keeps its default.
    EXPECT_FALSE(Load(path, &error, {c.buffers}, &material));
    EXPECT_TRUE(error.starts_with(c.reason)) << error;
  }
  // An OBJ's map_Kd is read under the same rules.
  std::ofstream(folder / "sub" / "bmp.obj")
      << "mtllib bmp.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n";
  std::string error;
  // No Material is passed, and the bad image still refuses the leaf: images are checked whether or
  // not the caller wants the material.
  EXPECT_FALSE(Load(folder / "sub" / "bmp.obj", &error));
  EXPECT_TRUE(error.starts_with("map_Kd \"picture.bmp\" is neither PNG nor JPEG")) << error;
}

}  // namespace
}  // namespace app
