// `sylvek batch`: every preset that can be built is, each into its files, and the exit code
// says when one could not, whatever the order the builds end in.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

struct BatchCase {
  const char* name;
  std::string args;  // after `batch`; $ROOT is the fixtures' folder
  int exitCode;
  std::vector<std::string> files;  // the out folder afterwards
  std::vector<std::string> lines;  // among stderr's lines, $ROOT replaced
};

const BatchCase BATCH_CASES[] = {
    {"every preset builds",
     "--jobs 2 --format glb,json $ROOT/small.json $ROOT/other.json",
     0,
     {"other.glb", "other.json", "small.glb", "small.json"},
     {"built $ROOT/small.json", "built $ROOT/other.json", "batch: 2 of 2 trees built"}},
    {"--format repeated",
     "--format glb --format json $ROOT/small.json",
     0,
     {"small.glb", "small.json"},
     {"built $ROOT/small.json"}},
    {"a bad value among good presets",
     "--jobs 2 --format glb $ROOT/small.json $ROOT/fraction.json $ROOT/other.json",
     3,
     {"other.glb", "small.glb"},
     {"sylvek: $ROOT/fraction.json: BRANCH_LEVELS takes a whole number from -2147483648 to "
      "2147483647, not 2.5",
      "failed $ROOT/fraction.json", "built $ROOT/small.json", "built $ROOT/other.json",
      "batch: 2 of 3 trees built, 1 failed"}},
    // The failed ones end first, the good one last: the last result must not be the answer.
    {"broken and missing presets first",
     "--jobs 3 --format glb $ROOT/broken.json $ROOT/missing.json $ROOT/small.json",
     3,
     {"small.glb"},
     {"failed $ROOT/broken.json", "failed $ROOT/missing.json", "built $ROOT/small.json",
      "sylvek: $ROOT/missing.json: cannot read: No such file or directory",
      "batch: 1 of 3 trees built, 2 failed"}},
    {"one at a time, the failed one last",
     "--jobs 1 --format json $ROOT/small.json $ROOT/fraction.json",
     3,
     {"small.json"},
     {"failed $ROOT/fraction.json"}},
    {"formats in any case",
     "--format GLB,Obj $ROOT/small.json",
     0,
     {"small.glb", "small.mtl", "small.obj", "small_bark_color.png", "small_bark_normal.png",
      "small_bark_orm.png", "small_leaf_color.png"},
     {"built $ROOT/small.json"}},
    // The later of two names takes the first number no other preset's name is.
    {"presets of one name",
     "--format glb $ROOT/small.json $ROOT/again/small.json $ROOT/small-2.json",
     0,
     {"small-2.glb", "small-3.glb", "small.glb"},
     {"built $ROOT/small.json", "built $ROOT/again/small.json as small-3",
      "built $ROOT/small-2.json"}},
    {"levels of detail to a picture, refused before any build",
     "--format glb,png --lod 2 $ROOT/small.json",
     2,
     {},
     {"sylvek: --lod: levels of detail are written to glTF only (.glb, .gltf), not to small.png"}},
    {"an unknown format",
     "--format glb,xyz $ROOT/small.json",
     2,
     {},
     {"sylvek: --format: unknown format \"xyz\"; use glb, gltf, obj, json or png"}},
};

std::string Substitute(std::string text, const fs::path& root) {
  for (size_t at; (at = text.find("$ROOT")) != std::string::npos;) {
    text.replace(at, 5, root.string());
  }
  return text;
}

TEST(CommandBatch, EachPresetBuildsAndAnyFailureShowsInTheExitCode) {
  for (const BatchCase& c : BATCH_CASES) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.Write("small.json", R"({"parameters": {"BRANCH_LEVELS": 2}, "leaves": ["builtin"]})");
    s.Write("other.json", R"({"parameters": {"BRANCH_LEVELS": 3}})");
    s.Write("fraction.json", R"({"parameters": {"BRANCH_LEVELS": 2.5}})");
    s.Write("broken.json", "{\"parameters\": ");
    fs::create_directory(s.path() / "again");
    s.Write("again/small.json", R"({"parameters": {"BRANCH_LEVELS": 4}})");
    s.Write("small-2.json", R"({"parameters": {"BRANCH_LEVELS": 1}})");
    const RunResult run = s.Run("batch --out . " + Substitute(c.args, s.path()));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(s.OutFiles(), c.files);
    const std::vector<std::string> lines = run.ErrorLines();
    for (const std::string& line : c.lines) {
      const std::string expected = Substitute(line, s.path());
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
          << expected << "\nnot in:\n"
          << run.err;
    }
    EXPECT_EQ(run.out, "");
  }
}

// A batch builds the same files as one build of each preset, with the options they share.
TEST(CommandBatch, WritesWhatBuildWrites) {
  Scratch s;
  const fs::path preset = s.Write("small.json", R"({"parameters": {"BRANCH_LEVELS": 2}})");
  const struct {
    std::string options;
    std::vector<std::string> formats;
  } cases[] = {{"", {"json", "glb"}},
               {" --no-textures", {"json", "glb"}},
               {" --lod 2 --wind --skin --skin-depth 0 --colliders --collider-radius 2", {"glb"}},
               {" --sync", {"json", "glb"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    std::string outputs, formats;
    for (const std::string& format : c.formats) {
      outputs += " -o alone." + format;
      formats += " --format " + format;
    }
    MustBuild(s, "--preset " + Quote(preset) + outputs + c.options);
    const RunResult run =
        s.Run("batch --quiet --out ." + formats + " " + Quote(preset) + c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& format : c.formats) {
      EXPECT_TRUE(ReadBytes(s.out("small." + format)) == ReadBytes(s.out("alone." + format)))
          << format;
    }
  }
}

// --bark-texture replaces every preset's bark texture, and the files' embedded presets keep it,
// as `build --bark-texture` does; a texture that cannot be read fails each build as its input.
TEST(CommandBatch, TakesABarkTextureForEveryPreset) {
  Scratch s;
  const fs::path preset = s.Write("small.json", R"({"parameters": {"BRANCH_LEVELS": 2}})");
  MustBuild(s, "--preset " + Quote(preset) + " --size 16 -o bark.png");
  MustBuild(s, "--preset " + Quote(preset) + " --bark-texture bark.png -o alone.gltf");
  const RunResult run =
      s.Run("batch --quiet --out . --format gltf --bark-texture bark.png " + Quote(preset));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The same but for the names of the images beside, which follow the file's.
  std::string alone = ReadBytes(s.out("alone.gltf"));
  for (size_t at; (at = alone.find("alone_")) != std::string::npos;) alone.replace(at, 6, "small_");
  EXPECT_TRUE(ReadBytes(s.out("small.gltf")) == alone);
  EXPECT_TRUE(ReadBytes(s.out("small_bark_color.png")) == ReadBytes(s.out("alone_bark_color.png")));
  const nlohmann::json embedded = nlohmann::json::parse(
      ReadJson(s.out("small.gltf"))["asset"]["extras"]["sylvekPreset"].get<std::string>());
  EXPECT_EQ(embedded["materials"]["bark"]["texture"], "bark.png");
  const RunResult missing =
      s.Run("batch --quiet --out . --format gltf --bark-texture none.png " + Quote(preset));
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.err, "sylvek: none.png: cannot read: No such file or directory\n");
}

// Ctrl-C (SIGINT to the whole process group, as a terminal sends it) or SIGTERM to the batch
// alone, while the builds export: every build stops, no other starts, and no file or temporary
// is left, though a build's first output was whole.
TEST(CommandBatch, AnInterruptStopsEveryBuildAndWritesNothing) {
  const struct {
    const char* name;
    int signal;
    bool group;
  } cases[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM to the batch alone", SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    const std::string big =
        R"({"parameters": {"BRANCH_LEVELS": 6, "BRANCH_CHILDREN": 5, "BRANCH_SIDES": 32, )"
        R"("LEAF_SEGMENTS": 1, "LEAF_COUNT": 2}, "leaves": ["builtin"]})";
    std::string presets;
    for (const char* name : {"a.json", "b.json", "c.json"}) {
      presets += " " + Quote(s.Write(name, big));
    }
    Running batch(s, "batch --jobs 2 --out . --format json,png" + presets);
    ASSERT_TRUE(batch.AwaitFile(s.out(), ".a.png.sylvek-tmp-"))
        << "the export ended before it could be interrupted";
    batch.Signal(c.signal, c.group);
    const RunResult run = batch.Wait();
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_EQ(s.OutFiles(), std::vector<std::string>{});
    EXPECT_EQ(run.err.find("built "), std::string::npos) << run.err;
    ASSERT_FALSE(run.ErrorLines().empty());
    EXPECT_EQ(run.ErrorLines().back(), "batch: 0 of 3 trees built, 3 interrupted");
  }
}

// The call as people type it: --out is made with its parents. A file in its place is refused
// before any build.
TEST(CommandBatch, MakesTheOutputFolder) {
  Scratch s;
  const fs::path preset = s.Write("small.json", R"({"parameters": {"BRANCH_LEVELS": 2}})");
  const fs::path other = s.Write("other.json", R"({"parameters": {"BRANCH_LEVELS": 3}})");
  const RunResult run =
      s.Run("batch --out new/deeper --format glb " + Quote(preset) + " " + Quote(other));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(s.out("new/deeper/small.glb")));
  EXPECT_TRUE(fs::is_regular_file(s.out("new/deeper/other.glb")));
  s.Write("out/file", "");
  const RunResult refused = s.Run("batch --out file/below --format glb " + Quote(preset));
  EXPECT_EQ(refused.exitCode, 5);
  EXPECT_EQ(refused.ErrorLines().size(), 1u) << refused.err;
  EXPECT_TRUE(refused.err.starts_with("sylvek: file/below: cannot make the folder: "))
      << refused.err;
  const RunResult onFile = s.Run("batch --out file --format glb " + Quote(preset));
  EXPECT_EQ(onFile.exitCode, 5);
  EXPECT_EQ(onFile.err, "sylvek: file: cannot write: it is not a folder\n");
}

}  // namespace
}  // namespace command::testing
