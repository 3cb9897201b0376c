// Tests of the glTF export's materials: every field of a material read back, one image per
// distinct texture embedded or beside the file, samplers by surface, nothing left unused, and
// the flat colours without textures.
#include "app/export/gltf_materials.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/gltf_enums.h"
#include "app/export/gltf.h"
#include "host/files.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/gltf_reader.h"
#include "tests/export/material_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;
using testing::TestTree;
using testing::TexturedBark;
using testing::TexturedLeaf;
using testing::Tube;

const tinygltf::Material& Named(const tinygltf::Model& model, const std::string& name) {
  for (const tinygltf::Material& m : model.materials) {
    if (m.name == name) return m;
  }
  ADD_FAILURE() << "no material " << name;
  return model.materials.at(0);
}

const tinygltf::Sampler& SamplerOf(const tinygltf::Model& model, int texture) {
  return model.samplers.at(model.textures.at(texture).sampler);
}

// The encoded bytes of a texture's image: embedded, or in its file beside the model. TinyGLTF
// does not read a file whose name has a space, so it is read here, its URI's "%20" undone.
std::vector<unsigned char> ImageOf(const tinygltf::Model& model, int texture,
                                   const fs::path& folder) {
  const tinygltf::Image& image = model.images.at(model.textures.at(texture).source);
  if (image.uri.empty()) return image.image;
  std::string name = image.uri;
  for (size_t at; (at = name.find("%20")) != std::string::npos;) name.replace(at, 3, " ");
  std::string bytes, error;
  EXPECT_TRUE(host::ReadFile(folder / name, &bytes, &error)) << name << ": " << error;
  return {bytes.begin(), bytes.end()};
}

std::vector<unsigned char> BytesOf(const Texture& texture) {
  return {texture.bytes.begin(), texture.bytes.end()};
}

// The uvScale a texture reference carries through KHR_texture_transform; (1, 1) without.
std::vector<double> ScaleOf(const tinygltf::ExtensionMap& extensions) {
  const auto found = extensions.find(TEXTURE_TRANSFORM);
  if (found == extensions.end()) return {1, 1};
  const tinygltf::Value& scale = found->second.Get("scale");
  return {scale.Get(0).GetNumberAsDouble(), scale.Get(1).GetNumberAsDouble()};
}

// The textured tree: the bark, slot 0 "leaf" and slot 1 "oak".
struct TexturedTree : TestTree {
  TexturedTree() : TestTree(Tube(8, 3, 10, 115, true), true) {
    tree.bark = TexturedBark();
    tree.leafMaterials = {TexturedLeaf("leaf", 90), TexturedLeaf("oak", 60)};
  }
};

TEST(GltfMaterials, EveryFieldAndImageReadsBack) {
  const TestFolder folder("gltf-materials");
  TexturedTree t;
  for (const char* name : {"tree.glb", "my tree.gltf"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(WriteGltf(t.tree, folder / name, {}, &error)) << error;
    const tinygltf::Model model = gltf_reader::LoadGltf(folder / name);
    ASSERT_EQ(model.materials.size(), 3u);

    const tinygltf::Material& bark = Named(model, "bark");
    EXPECT_EQ(bark.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.9, 0.8, 0.7, 1.0}));
    EXPECT_EQ(bark.pbrMetallicRoughness.metallicFactor, 0.0);
    EXPECT_EQ(bark.pbrMetallicRoughness.roughnessFactor, 1.0);
    const int color = bark.pbrMetallicRoughness.baseColorTexture.index;
    const int orm = bark.pbrMetallicRoughness.metallicRoughnessTexture.index;
    EXPECT_EQ(ImageOf(model, color, folder.path()), BytesOf(*t.tree.bark.baseColor));
    EXPECT_EQ(ImageOf(model, orm, folder.path()), BytesOf(*t.tree.bark.metallicRoughness));
    EXPECT_EQ(ImageOf(model, bark.normalTexture.index, folder.path()),
              BytesOf(*t.tree.bark.normal));
    // Occlusion packed with roughness and metalness: one texture serves both.
    EXPECT_EQ(bark.occlusionTexture.index, orm);
    EXPECT_EQ(bark.normalTexture.scale, 0.75);
    EXPECT_EQ(bark.occlusionTexture.strength, 0.5);
    EXPECT_EQ(bark.alphaMode, "OPAQUE");
    EXPECT_FALSE(bark.doubleSided);
    for (const tinygltf::ExtensionMap* extensions :
         {&bark.pbrMetallicRoughness.baseColorTexture.extensions,
          &bark.pbrMetallicRoughness.metallicRoughnessTexture.extensions,
          &bark.normalTexture.extensions, &bark.occlusionTexture.extensions}) {
      EXPECT_EQ(ScaleOf(*extensions), (std::vector<double>{1.0, 3.5}));
    }
    const tinygltf::Sampler& repeat = SamplerOf(model, color);
    EXPECT_EQ(repeat.wrapS, GL_REPEAT);
    EXPECT_EQ(repeat.wrapT, GL_REPEAT);
    EXPECT_EQ(repeat.minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(repeat.magFilter, GL_LINEAR);

    for (const char* leafName : {"leaf", "oak"}) {
      const tinygltf::Material& leaf = Named(model, leafName);
      EXPECT_EQ(leaf.alphaMode, "MASK");
      EXPECT_EQ(leaf.alphaCutoff, 0.4);
      EXPECT_TRUE(leaf.doubleSided);
      EXPECT_EQ(leaf.pbrMetallicRoughness.roughnessFactor, 0.6);
      const int texture = leaf.pbrMetallicRoughness.baseColorTexture.index;
      EXPECT_EQ(SamplerOf(model, texture).wrapS, GL_CLAMP_TO_EDGE);
      EXPECT_EQ(SamplerOf(model, texture).wrapT, GL_CLAMP_TO_EDGE);
      EXPECT_EQ(ScaleOf(leaf.pbrMetallicRoughness.baseColorTexture.extensions),
                (std::vector<double>{1.0, 1.0}));
    }
    EXPECT_EQ(model.images.size(), 5u);
    EXPECT_EQ(model.textures.size(), 5u);
    EXPECT_EQ(model.samplers.size(), 2u);
    EXPECT_EQ(model.extensionsUsed, (std::vector<std::string>{TEXTURE_TRANSFORM}));
    EXPECT_TRUE(model.extensionsRequired.empty());

    for (const tinygltf::Image& image : model.images) {
      if (fs::path(name).extension() == ".glb") {
        EXPECT_EQ(image.mimeType, "image/png");
        EXPECT_TRUE(image.uri.empty());
        EXPECT_EQ(model.bufferViews.at(image.bufferView).byteOffset % 4, 0u) << image.name;
      } else {
        // Beside the file, named after it and the texture.
        EXPECT_EQ(image.uri, "my%20tree_" + image.name + ".png");
        EXPECT_TRUE(fs::exists(folder / ("my tree_" + image.name + ".png"))) << image.name;
      }
    }
    // Every textured mesh has its UVs; tangents only when asked for (below).
    for (const tinygltf::Mesh& mesh : model.meshes) {
      const auto& attributes = mesh.primitives.at(0).attributes;
      EXPECT_TRUE(attributes.contains("TEXCOORD_0")) << mesh.name;
      EXPECT_FALSE(attributes.contains("TANGENT")) << mesh.name;
    }
  }
}

// What each kind of material set writes: counts of materials, images, textures and samplers,
// and whether the tree mesh keeps its UVs and tangents, with the options that ask for them.
struct SetCase {
  const char* name;
  void (*dress)(TreeOutput& tree);
  bool textures;
  size_t materials, images, textureCount, samplers;
  bool treeUvs;
  bool tangents = false, uvsWithoutTextures = false;
  bool treeTangents = false;
};

void DressTextured(TreeOutput& tree) {
  tree.bark = TexturedBark();
  tree.leafMaterials = {TexturedLeaf("leaf"), TexturedLeaf("oak")};
}

std::shared_ptr<const Texture> Shared() {
  static const auto texture = testing::TinyTexture("shared", 77, 4);
  return texture;
}

const SetCase SET_CASES[] = {
    {"flat", [](TreeOutput&) {}, true, 2, 0, 0, 0, false},
    {"textures left out", DressTextured, false, 3, 0, 0, 0, false},
    {"tangents asked for", DressTextured, true, 3, 4, 4, 2, true, true, false, true},
    // No normal map is written, so no tangents either; the UVs stay as asked.
    {"flat, UVs and tangents asked for", DressTextured, false, 3, 0, 0, 0, true, true, true, false},
    {"one leaf material in both slots",
     [](TreeOutput& tree) {
       tree.bark = TexturedBark();
       tree.leafMaterials[0] = tree.leafMaterials[1] = TexturedLeaf("leaf");
     },
     true, 2, 4, 4, 2, true},
    {"equal bytes in two records",
     [](TreeOutput& tree) {
       // Two leaf files' own materials, each with its own copy of one picture.
       tree.leafMaterials = {TexturedLeaf("leaf", 50), TexturedLeaf("leaf", 50)};
     },
     true, 3, 1, 1, 1, false},
    {"one texture on bark and leaf",
     [](TreeOutput& tree) {
       tree.bark.name = "bark";
       tree.bark.baseColor = Shared();
       tree.leafMaterials[0].name = "leaf";
       tree.leafMaterials[0].baseColor = Shared();
     },
     true, 3, 1, 2, 2, true},
};

TEST(GltfMaterials, WritesOnlyWhatIsUsedOnceEach) {
  const TestFolder folder("gltf-material-sets");
  for (const SetCase& c : SET_CASES) {
    SCOPED_TRACE(c.name);
    TestTree t(Tube(8, 3, 10, 115, true), true);
    c.dress(t.tree);
    ExportOptions options;
    options.textures = c.textures;
    options.tangents = c.tangents;
    options.uvsWithoutTextures = c.uvsWithoutTextures;
    std::string error;
    const fs::path file = folder / "set.gltf";
    ASSERT_TRUE(WriteGltf(t.tree, file, options, &error)) << error;
    const tinygltf::Model model = gltf_reader::LoadGltf(file);
    EXPECT_EQ(model.materials.size(), c.materials);
    EXPECT_EQ(model.images.size(), c.images);
    EXPECT_EQ(model.textures.size(), c.textureCount);
    EXPECT_EQ(model.samplers.size(), c.samplers);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      files += entry.path().extension() == ".png";
      if (entry.path().extension() == ".png") fs::remove(entry.path());
    }
    EXPECT_EQ(files, c.images);
    for (const tinygltf::Mesh& mesh : model.meshes) {
      if (mesh.name != "Sylvek") continue;
      EXPECT_EQ(mesh.primitives.at(0).attributes.contains("TEXCOORD_0"), c.treeUvs);
      EXPECT_EQ(mesh.primitives.at(0).attributes.contains("TANGENT"), c.treeTangents);
    }
  }
}

TEST(GltfMaterials, WithoutTexturesKeepTheirFactorsOrTheFlatColours) {
  const TestFolder folder("gltf-flat-materials");
  TexturedTree t;
  t.tree.leafMaterials[1] = {};  // slot 1 brings none: the flat leaf
  ExportOptions options;
  options.textures = false;
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "flat.glb", options, &error)) << error;
  const tinygltf::Model model = gltf_reader::LoadGltf(folder / "flat.glb");
  const tinygltf::Material& bark = Named(model, "bark");
  EXPECT_EQ(bark.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.9, 0.8, 0.7, 1.0}));
  EXPECT_EQ(bark.pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_EQ(bark.normalTexture.index, -1);
  // A cut-out needs its texture: without it the leaf is whole.
  EXPECT_EQ(Named(model, "leaf").alphaMode, "OPAQUE");
  EXPECT_TRUE(Named(model, "leaf").doubleSided);
  const tinygltf::Material& flat = Named(model, "leaf_2");
  EXPECT_EQ(flat.pbrMetallicRoughness.baseColorFactor, (std::vector<double>{0.22, 0.42, 0.12, 1}));
  EXPECT_TRUE(model.images.empty());
  EXPECT_TRUE(model.extensionsUsed.empty());
}

// An image that cannot land leaves no file at all, the .gltf's old one kept.
TEST(GltfMaterials, AnImageThatCannotBeWrittenWritesNothing) {
  const TestFolder folder("gltf-image-blocked");
  TexturedTree t;
  ASSERT_TRUE(host::WriteFileAtomically(folder / "tree.gltf", std::string_view("old"), nullptr));
  fs::create_directory(folder / "tree_bark_normal.png");
  std::string error;
  EXPECT_FALSE(WriteGltf(t.tree, folder / "tree.gltf", {}, &error));
  EXPECT_NE(error.find("tree_bark_normal.png"), std::string::npos) << error;
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    ++entries;
    EXPECT_TRUE(entry.path().filename() == "tree.gltf" ||
                entry.path().filename() == "tree_bark_normal.png")
        << entry.path();
  }
  EXPECT_EQ(entries, 2u);
  std::string bytes;
  ASSERT_TRUE(host::ReadFile(folder / "tree.gltf", &bytes, &error));
  EXPECT_EQ(bytes, "old");
}

}  // namespace
}  // namespace app
