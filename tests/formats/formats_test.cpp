// Tests of the table of output formats: files are matched by extension in any case, every
// format's writer makes a file the table maps back to it, and the presets those files carry
// read back through the table, or say why there is none.
#include "app/formats/formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/export/export_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;
using testing::TestTree;
using testing::Tube;

// The name of the format of `path`, or "none".
std::string FormatName(const fs::path& path) {
  const OutputFormat* format = FormatOfFile(path);
  return format ? std::string(format->name) : "none";
}

TEST(OutputFormats, FilesAreMatchedByExtensionInAnyCase) {
  const struct {
    const char* path;
    const char* format;
  } cases[] = {
      {"tree.glb", "glb"},   {"tree.GLB", "glb"},      {"out/tree.Gltf", "gltf"},
      {"TREE.OBJ", "obj"},   {"tree.v2.json", "json"}, {"tree.PnG", "png"},
      {"tree.mtl", "none"},  {"tree", "none"},         {"glb", "none"},
      {".glb", "none"},      {"tree.glb.tmp", "none"}, {"tree.gl", "none"},
      {"tree.glbx", "none"}, {"tree.glb/", "none"},    {"tree.\xC3\xA9", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatName(c.path), c.format) << c.path;
}

TEST(OutputFormats, NamesAreMatchedInAnyCaseAndListedInOrder) {
  const struct {
    const char* name;
    const char* format;
  } cases[] = {
      {"glb", "glb"}, {"GLB", "glb"}, {"Json", "json"}, {"png", "png"},
      {".glb", ""},   {"mtl", ""},    {"", ""},         {"glb ", ""},
  };
  for (const auto& c : cases) {
    const OutputFormat* format = FindFormat(c.name);
    EXPECT_EQ(format ? std::string(format->name) : "", c.format) << c.name;
  }
  EXPECT_EQ(FormatNames(), "glb, gltf, obj, json or png");
  EXPECT_EQ(FormatNames(true), "glb, gltf, obj, mtl, json or png");
  EXPECT_EQ(FormatExtensions(), ".glb, .gltf, .obj, .json or .png");
}

// Each writer makes its file (and its companion) under the name it is given once its set
// commits, not before, and only the formats that carry a preset give it back.
TEST(OutputFormats, EveryFormatWritesAFileThatReadsBackItsPreset) {
  const TestFolder folder("formats");
  TestTree t(Tube(8, 3, 10, 115, true), true);
  const host::ParameterContainer container;
  OutputOptions options;
  options.preview.width = options.preview.height = 32;
  int carriers = 0;
  for (const OutputFormat& format : OutputFormats()) {
    SCOPED_TRACE(std::string(format.name));
    const fs::path file = folder / (std::string("tree") += format.extensions.front());
    std::string error, preset;
    host::AtomicFiles files;
    ASSERT_TRUE(format.write(t.tree, container, file, options, files, &error)) << error;
    EXPECT_FALSE(fs::exists(file));
    fs::path failed;
    ASSERT_TRUE(files.Commit(&failed, &error)) << failed << ": " << error;
    EXPECT_EQ(FormatOfFile(file), &format);
    EXPECT_GT(fs::file_size(file), 0u);
    if (!format.companion.empty()) {
      EXPECT_TRUE(fs::exists(fs::path(file).replace_extension(format.companion)));
    }
    if (!format.readPreset) continue;
    ++carriers;
    ASSERT_TRUE(format.readPreset(file, &preset, &error)) << error;
    EXPECT_EQ(preset, t.tree.presetJson);
  }
  EXPECT_EQ(carriers, 3);  // glb, gltf and obj
  // Nothing but the files themselves is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 6);
}

TEST(OutputFormats, APresetReaderExplainsWhyThereIsNone) {
  const TestFolder folder("preset-missing");
  TestTree t(Tube(8, 3, 10, 115, true), false);
  t.tree.presetJson.clear();
  std::string error;
  const host::ParameterContainer container;
  for (const char* name : {"bare.glb", "bare.obj"}) {
    host::AtomicFiles files;
    fs::path failed;
    ASSERT_TRUE(FormatOfFile(name)->write(t.tree, container, folder / name, {}, files, &error) &&
                files.Commit(&failed, &error))
        << error;
  }
  std::ofstream(folder / "junk.gltf") << "{ not json";
  std::ofstream(folder / "short.glb") << "glTF\x02";
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"missing.glb", "cannot read: No such file or directory"},
      {"missing.obj", "cannot read: No such file or directory"},
      {"bare.glb", "has no embedded preset (asset.extras.sylvekPreset)"},
      {"bare.obj", "has no embedded preset (no \"# preset: \" comments)"},
      {"junk.gltf", "not a glTF file: its JSON does not parse"},
      {"short.glb", "not a glTF file: the binary header is damaged"},
  };
  for (const auto& c : cases) {
    std::string preset;
    EXPECT_FALSE(FormatOfFile(c.file)->readPreset(folder / c.file, &preset, &error)) << c.file;
    EXPECT_EQ(error, c.reason) << c.file;
  }
}

}  // namespace
}  // namespace app
