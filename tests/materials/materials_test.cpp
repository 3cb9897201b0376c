// Tests of the materials: what each is made of, the bark's repeat, user texture files read as
// they are or refused with a reason, and generated textures made once and shared.
#include "app/materials/materials.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/materials/image.h"
#include "app/materials/texture_file.h"
#include "host/files.h"
#include "tests/materials/scratch_folder.h"

namespace app {
namespace {

// Builds bark and leaf materials from their looks and checks the textures, factors and flags that
// come out. Comparing two texture handles, rather than their bytes, shows whether a generated
// texture was made once and shared. A texture path in a look takes the place of the generated
// image, and an unusable path must fail with a reason. The fixture puts its sample files in the
// per-test folder, so the tests do not see each other's files.
class Materials : public ScratchFolder {
 protected:
  // A small PNG file; returns its path.
  std::string WriteImageFile(const std::string& name) {
    Image image;
    image.width = 3, image.height = 2;
    image.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::string error;
    // EXPECT rather than ASSERT: a failing ASSERT returns without a value, which a function
    // returning a string cannot do.
    EXPECT_TRUE(WritePng(image, folder / name, &error)) << error;
    return (folder / name).string();
  }
};

TEST_F(Materials, BarkIsGeneratedAndSharedAcrossCalls) {
  BarkLook look;
  Material a, b;
  std::string error;
  ASSERT_TRUE(MakeBarkMaterial(look, {500, 45}, &a, &error)) << error;
  // The trunk differs but the look does not. Proportions only affect how often the bark repeats,
  // so both materials must hold the very same textures.
  ASSERT_TRUE(MakeBarkMaterial(look, {100, 10}, &b, &error)) << error;
  EXPECT_EQ(a.name, "bark");
  ASSERT_TRUE(a.baseColor && a.normal && a.metallicRoughness && a.occlusion);
  EXPECT_EQ(a.metallicRoughness, a.occlusion);  // one packed texture fills both slots
  EXPECT_EQ(a.baseColor->mimeType, "image/png");
  EXPECT_EQ(ImageMimeType(a.normal->bytes), "image/png");
  EXPECT_EQ(a.baseColor, b.baseColor);
  EXPECT_EQ(a.normal, b.normal);
  EXPECT_EQ(a.occlusion, b.occlusion);
  look.pattern = BarkPattern::Birch;
  ASSERT_TRUE(MakeBarkMaterial(look, {500, 45}, &b, &error)) << error;
  EXPECT_NE(a.baseColor, b.baseColor);
  EXPECT_NE(a.baseColor->bytes, b.baseColor->bytes);
}

// A preset keeps colours at 8 bits; a look differing below that step makes the same textures,
// so that a file's embedded preset rebuilds them exactly.
TEST_F(Materials, ColoursBelowTheEightBitStepMakeTheSameTextures) {
  BarkLook bark, stepped;
  bark.color = {0.42f, 0.33f, 0.25f};
  // These are the first colour's nearest 8-bit steps: 0.42 * 255 = 107.1, 0.33 * 255 = 84.15 and
  // 0.25 * 255 = 63.75, which gives 107, 84 and 64.
  stepped.color = {107 / 255.0f, 84 / 255.0f, 64 / 255.0f};
  Material a, b;
  std::string error;
  ASSERT_TRUE(MakeBarkMaterial(bark, {500, 45}, &a, &error)) << error;
  ASSERT_TRUE(MakeBarkMaterial(stepped, {500, 45}, &b, &error)) << error;
  EXPECT_EQ(a.baseColor, b.baseColor);
  LeafLook leaf, steppedLeaf;
  leaf.color = {0.3f, 0.5f, 0.17f};
  // Here two channels lie on a half step, 76.5 and 127.5, and must go up to 77 and 128; 43.35 goes
  // down to 43.
  steppedLeaf.color = {77 / 255.0f, 128 / 255.0f, 43 / 255.0f};
  ASSERT_TRUE(MakeLeafMaterial(leaf, &a, &error)) << error;
  ASSERT_TRUE(MakeLeafMaterial(steppedLeaf, &b, &error)) << error;
  EXPECT_EQ(a.baseColor, b.baseColor);
  EXPECT_EQ(FlatLeafMaterial(leaf).baseColorFactor, FlatLeafMaterial(steppedLeaf).baseColorFactor);
}

TEST_F(Materials, TheMemoGivesEveryThreadTheSameTexture) {
  LeafLook look;
  // No other test in this file uses this colour, so the threads meet a texture that those tests
  // have not already put in the memo.
  look.color = {0.11f, 0.52f, 0.23f};
  // Sized before any thread starts, since each thread keeps a reference to its own element and a
  // growing vector would move them.
  std::vector<Material> made(4);
  std::vector<std::thread> threads;
  for (Material& m : made) {
    threads.emplace_back([&look, &m] {
      std::string why;
      MakeLeafMaterial(look, &m, &why);
    });
  }
  // Joining comes before the results are read, and also before look, which the threads hold by
  // reference, goes out of scope.
  for (std::thread& t : threads) t.join();
  for (const Material& m : made) {
    ASSERT_TRUE(m.baseColor);
    EXPECT_EQ(m.baseColor, made[0].baseColor);
  }
}

TEST_F(Materials, BarkRepeatKeepsATileAboutSquare) {
  struct Case {
    // Zero derives the repeat from the trunk; another value is the look's own choice. Both are
    // held to BARK_REPEAT_LIMIT, and the derived one is at least 1.
    int repeat;
    TrunkProportions trunk;
    int expected;
  };
  const Case cases[] = {
      {0, {500, 45}, 4},  // 500 / (π · 45) = 3.54
      {0, {115, 10}, 4},  // 3.66
      {0, {100, 45}, 1},  // below one tile
      {0, {500, 0}, 1},   // no radius
      {0, {1e9, 1e-9}, BARK_REPEAT_LIMIT},
      {3, {500, 45}, 3},  // the look's own
      {5000, {500, 45}, BARK_REPEAT_LIMIT},
  };
  for (const Case& c : cases) {
    BarkLook look;
    look.repeat = c.repeat;
    EXPECT_EQ(BarkRepeat(look, c.trunk), c.expected)
        << c.trunk.levelLength << " " << c.trunk.radius;
    // The material must carry the same number as BarkRepeat, and only along v; u stays at one
    // tile.
    Material bark;
    std::string error;
    ASSERT_TRUE(MakeBarkMaterial(look, c.trunk, &bark, &error)) << error;
    EXPECT_EQ(bark.uvScale[0], 1.0f);
    EXPECT_EQ(bark.uvScale[1], static_cast<float>(c.expected));
  }
}

TEST_F(Materials, LeavesAreCutOutAndSeenFromBothSides) {
  LeafLook look;
  Material builtin;
  std::string error;
  ASSERT_TRUE(MakeLeafMaterial(look, &builtin, &error)) << error;
  EXPECT_EQ(builtin.alphaMode, AlphaMode::Mask);
  EXPECT_EQ(builtin.alphaCutoff, 0.5f);
  EXPECT_TRUE(builtin.doubleSided);
  ASSERT_TRUE(builtin.baseColor);
  Image decoded;
  // Decoding with 0 reports the channels as stored, so 4 proves that the PNG itself carries the
  // alpha that the mask mode cuts by.
  ASSERT_TRUE(DecodeImage(builtin.baseColor->bytes, 0, &decoded, &error)) << error;
  EXPECT_EQ(decoded.channels, 4);
  look.shape = LeafShape::Needles;
  Material needles;
  ASSERT_TRUE(MakeLeafMaterial(look, &needles, &error)) << error;
  EXPECT_NE(needles.baseColor, builtin.baseColor);

  look.color = {1.0f, 0.5f, 0.0f};
  const Material flat = FlatLeafMaterial(look);
  EXPECT_TRUE(flat.Given());
  EXPECT_TRUE(flat.doubleSided);
  EXPECT_FALSE(flat.baseColor);
  EXPECT_EQ(flat.alphaMode, AlphaMode::Opaque);
  EXPECT_FLOAT_EQ(flat.baseColorFactor[0], 1.0f);
  // The colour is rounded to 8 bits before it is made linear: 0.5 becomes 128 / 255 = 0.50196, and
  // that gives 0.2159. Converting 0.5 directly would give 0.2140, outside the tolerance.
  EXPECT_NEAR(flat.baseColorFactor[1], 0.2159f, 0.0001f);  // sRGB 0x80 in linear light
  EXPECT_FLOAT_EQ(flat.baseColorFactor[2], 0.0f);
}

TEST_F(Materials, UserTexturesKeepTheirBytes) {
  const std::string path = WriteImageFile("bark.png");
  std::string bytes, error;
  ASSERT_TRUE(host::ReadFile(path, &bytes, &error)) << error;
  BarkLook bark;
  bark.texture = path;
  Material m;
  ASSERT_TRUE(MakeBarkMaterial(bark, {500, 45}, &m, &error)) << error;
  ASSERT_TRUE(m.baseColor);
  EXPECT_EQ(m.baseColor->bytes, bytes);
  EXPECT_EQ(m.baseColor->mimeType, "image/png");
  EXPECT_FALSE(m.normal);  // a photograph's relief is not ours to guess
  LeafLook leaf;
  leaf.texture = path;
  // The same material is filled again, now as a leaf. The file has no alpha channel, yet the mode
  // is still Mask.
  ASSERT_TRUE(MakeLeafMaterial(leaf, &m, &error)) << error;
  EXPECT_EQ(m.baseColor->bytes, bytes);
  EXPECT_EQ(m.alphaMode, AlphaMode::Mask);
}

TEST_F(Materials, UnusableTextureFilesAreRefusedWithAReason) {
  std::ofstream(folder / "notes.png") << "not an image";
  // A correct signature gets this file past the check of its type, so that only decoding can
  // refuse it.
  std::ofstream(folder / "damaged.png") << std::string("\x89PNG\r\n\x1a\n", 8) << "garbage";
  {
    std::ofstream big(folder / "big.png", std::ios::binary);
    big << std::string("\x89PNG\r\n\x1a\n", 8);
    // Writing one byte at this offset makes the file one byte longer than the limit without
    // writing out the gap. The enclosing block closes the stream before the file is read.
    big.seekp(static_cast<std::streamoff>(TEXTURE_FILE_LIMIT));
    big << 'x';
  }
  struct Case {
    std::string file;
    std::string reason;  // a part of the reason
  };
  const Case cases[] = {
      {"missing.png", "cannot read"},
      {"notes.png", "neither a PNG nor a JPEG"},
      {"damaged.png", "damaged"},
      {"big.png", "larger than"},
      {"", "cannot read"},  // the folder itself
  };
  for (const Case& c : cases) {
    const std::string path = (folder / c.file).string();
    std::string error;
    EXPECT_FALSE(ReadTextureFile(path, "bark_color", &error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    BarkLook bark;
    bark.texture = path;
    Material m;
    EXPECT_FALSE(MakeBarkMaterial(bark, {500, 45}, &m, &error)) << c.file;
    // A refused texture leaves the material as it was, here still not given.
    EXPECT_FALSE(m.Given());
    LeafLook leaf;
    leaf.texture = path;
    EXPECT_FALSE(MakeLeafMaterial(leaf, &m, &error)) << c.file;
  }
}

}  // namespace
}  // namespace app
