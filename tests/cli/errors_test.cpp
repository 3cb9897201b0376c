// Every way `sylvek build` fails: its exit code, one line "sylvek: <input>: <reason>" on
// stderr, and no output file (nor a temporary one) left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

// Runs the command once for each bad invocation in a table and checks exit code, stderr, stdout
// and the out folder. Rows hold text with a root marker, which Substitute turns into the real
// scratch path, both in the arguments and in the expected message. The first test writes its
// broken inputs beside the out folder, so whatever turns up in the out folder came from the
// command. The second test runs one large tree under two memory limits, to show that a refusal at
// the export stage also leaves nothing behind.
struct ErrorCase {
  const char* name;
  // Shell text placed before the loop's own outputs, so an output named here comes first on the
  // command line. With "--lod 2 -o tree.obj" the message therefore names tree.obj, while plain
  // "--lod 4" passes tree.glb and is refused for tree.json.
  std::string args;  // "$ROOT" is the scratch folder, the out folder's parent
  int exitCode;
  std::string line;  // the whole stderr, "$ROOT" as above
};

// The exit codes group the rows: 2 for the command line, 3 for an input file, 4 for the tree
// itself, 5 for an output path, 6 for the plug-in module. The same parameter can fail in two
// groups: BRANCH_LEVELS=41 is refused as an option with 2, while --unchecked lets -1 through to
// the tree's own limits, which answer with 4. In the ring row each factor is 40 or 41, and only
// the product, 1640, passes 1600.
const ErrorCase ERROR_CASES[] = {
    {"unknown identifier", "--set BRANCH_LEVLES=5", 2,
     "sylvek: --set: unknown parameter BRANCH_LEVLES (did you mean BRANCH_LEVELS?)"},
    {"unknown identifier to unset", "--unset BRANCH_WOBLE", 2,
     "sylvek: --unset: unknown parameter BRANCH_WOBLE (did you mean BRANCH_WOBBLE?)"},
    {"not a whole number", "--set BRANCH_LEVELS=abc", 2,
     "sylvek: --set: BRANCH_LEVELS takes a whole number from -2147483648 to 2147483647, not "
     "\"abc\""},
    {"not a boolean", "--set BRANCH_LIMIT_DEPTH=maybe", 2,
     "sylvek: --set: BRANCH_LIMIT_DEPTH takes true or false, not \"maybe\""},
    {"degrees on a length", "--set BRANCH_LENGTH=5deg", 2,
     "sylvek: --set: BRANCH_LENGTH is not an angle; give it without \"deg\""},
    {"not a number", "--set BRANCH_TILT=steep", 2,
     "sylvek: --set: BRANCH_TILT takes a number (radians, or degrees as 42deg), not \"steep\""},
    {"out of range", "--set BRANCH_LEVELS=41", 2,
     "sylvek: --set: BRANCH_LEVELS is 41; the range is 0 to 40"},
    {"written by the build", "--set BOUNDS_MIN=1", 2,
     "sylvek: --set: BOUNDS_MIN is written by the build, not set"},
    {"no value", "--set BRANCH_LEVELS", 2,
     "sylvek: --set: expected NAME=VALUE, not \"BRANCH_LEVELS\""},
    {"no name", "--set =4", 2, "sylvek: --set: expected NAME=VALUE, not \"=4\""},
    {"wind with batched leaves", "--wind --gpu-instancing -o $ROOT/out/tree.glb", 2,
     "sylvek: --wind: merges each leaf slot into one mesh, so it cannot go with "
     "--gpu-instancing"},
    {"three leaves", "--leaf builtin --leaf builtin --leaf builtin", 2,
     "sylvek: --leaf: at most two leaf sources, not 3"},
    {"unknown view", "--view diagonal", 2,
     "sylvek: --view: \"diagonal\" is not front, side, top or three-quarter"},
    {"preview too small", "--size 8", 2, "sylvek: --size: Value 8 not in range 16 to 16384"},
    {"skin depth alone", "--skin-depth 2", 2, "sylvek: --skin-depth requires --skin"},
    {"skin too deep", "--skin --skin-depth 65", 2,
     "sylvek: --skin-depth: Value 65 not in range 0 to 64"},
    {"collider radius zero", "--colliders --collider-radius 0", 2,
     "sylvek: --collider-radius: \"0\" is not a radius in cm above 0"},
    {"unknown option", "--colour green", 2,
     "sylvek: command line: The following arguments were not expected: green --colour"},
    {"unknown output extension", "-o tree.xyz", 2,
     "sylvek: tree.xyz: unknown output format \".xyz\"; use .glb, .gltf, .obj, .json or .png"},
    {"preset not JSON", "--preset $ROOT/broken.json", 3,
     "sylvek: $ROOT/broken.json:2:22: not valid JSON: syntax error while parsing object key - "
     "unexpected ','; expected string literal"},
    {"preset value of the wrong type", "--preset $ROOT/fraction.json", 3,
     "sylvek: $ROOT/fraction.json: BRANCH_LEVELS takes a whole number from -2147483648 to "
     "2147483647, not 2.5"},
    {"preset nested too deep", "--preset $ROOT/deep.json", 3,
     "sylvek: $ROOT/deep.json:1:96: nested deeper than 64 arrays and objects"},
    {"preset key given twice", "--preset $ROOT/twice.json", 3,
     "sylvek: $ROOT/twice.json:2:3: key \"BRANCH_LEVELS\" given twice"},
    {"preset missing", "--preset $ROOT/missing.json", 3,
     "sylvek: $ROOT/missing.json: cannot read: No such file or directory"},
    {"preset is a folder", "--preset $ROOT", 3, "sylvek: $ROOT: cannot read: it is a folder"},
    {"preset is a FIFO", "--preset $ROOT/fifo.json", 3,
     "sylvek: $ROOT/fifo.json: cannot read: not a regular file (a FIFO)"},
    {"export without a preset", "--preset $ROOT/plain.obj", 3,
     "sylvek: $ROOT/plain.obj: has no embedded preset (no \"# preset: \" comments)"},
    {"leaf missing", "--leaf $ROOT/missing.obj", 3,
     "sylvek: $ROOT/missing.obj: cannot read: No such file or directory"},
    {"leaf is a folder", "--leaf $ROOT/folder.obj", 3,
     "sylvek: $ROOT/folder.obj: cannot read: it is a folder"},
    {"leaf without faces", "--leaf $ROOT/plain.obj", 3, "sylvek: $ROOT/plain.obj: has no faces"},
    {"bark texture missing", "--bark-texture $ROOT/missing.png", 3,
     "sylvek: $ROOT/missing.png: cannot read: No such file or directory"},
    {"bark texture no image", "--bark-texture $ROOT/plain.obj", 3,
     "sylvek: $ROOT/plain.obj: is neither a PNG nor a JPEG image"},
    {"preset look unknown", "--preset $ROOT/look.json", 3,
     "sylvek: $ROOT/look.json: materials.bark.pattern takes furrowed, smooth, birch, plated or "
     "fibrous, not \"oak\""},
    {"too many sides", "--unchecked --set BRANCH_SIDES=80", 4,
     "sylvek: tree: BRANCH_SIDES is 80; at most 64"},
    {"too many rings", "--unchecked --set BRANCH_LEVELS=40 --set BRANCH_SEGMENTS=41", 4,
     "sylvek: tree: BRANCH_LEVELS × BRANCH_SEGMENTS is 40 × 41 = 1640; at most 1600"},
    {"negative levels", "--unchecked --set BRANCH_LEVELS=-1", 4,
     "sylvek: tree: BRANCH_LEVELS is -1; at least 0"},
    {"no levels of detail", "--lod 0", 2,
     "sylvek: --lod: 0 levels; from 1 (the tree alone) to 6, the impostor the last"},
    {"too many levels of detail", "--lod 7", 2,
     "sylvek: --lod: 7 levels; from 1 (the tree alone) to 6, the impostor the last"},
    {"levels of detail in OBJ", "--lod 2 -o tree.obj", 2,
     "sylvek: --lod: levels of detail are written to glTF only (.glb, .gltf), not to tree.obj"},
    {"levels of detail in a picture", "--lod 3 -o tree.png", 2,
     "sylvek: --lod: levels of detail are written to glTF only (.glb, .gltf), not to tree.png"},
    {"levels of detail in the dump", "--lod 4", 2,
     "sylvek: --lod: levels of detail are written to glTF only (.glb, .gltf), not to tree.json"},
    {"output folder missing", "-o missing/tree.glb", 5,
     "sylvek: missing/tree.glb: cannot write: no folder missing"},
    {"output is a folder", "-o $ROOT/folder.obj", 5,
     "sylvek: $ROOT/folder.obj: cannot write: it is a folder"},
    {"no plug-in module", "--plugins $ROOT/folder.obj", 6,
     "sylvek: $ROOT/folder.obj: the tree generator module is not in $ROOT/folder.obj"},
};

// Takes the text by value, so the shared table row stays as written. Each search starts again from
// the beginning, and the loop ends because the inserted path does not itself contain the marker.
std::string Substitute(std::string text, const fs::path& root) {
  for (size_t at; (at = text.find("$ROOT")) != std::string::npos;) {
    // 5 is the length of "$ROOT"; it must change together with the marker.
    text.replace(at, 5, root.string());
  }
  return text;
}

// All rows share one scratch folder and its fixtures. That works because no row may write into the
// out folder; a file left by one row would also fail the rows after it.
TEST(CommandErrors, EachFailureHasItsCodeAndOneLine) {
  Scratch s;
  s.Write("broken.json", "{\"parameters\": {\n  \"BRANCH_LEVELS\": 5,,\n}}\n");
  // Valid JSON, so the failure comes from the check of the value's type and the message carries no
  // position.
  s.Write("fraction.json", "{\"parameters\": {\"BRANCH_LEVELS\": 2.5}}");
  // About 120 kB: the message used to write the value out recursively, past the stack's end.
  s.Write("deep.json", "{\"parameters\": {\"BRANCH_LEVELS\": " + std::string(70000, '[') +
                           std::string(70000, ']') + "}}");
  s.Write("twice.json", "{\"parameters\": {\"BRANCH_LEVELS\": 99,\n  \"BRANCH_LEVELS\": 2}}");
  s.Write("look.json", "{\"materials\": {\"bark\": {\"pattern\": \"oak\"}}}");
  // Serves three rows: a leaf without faces, a preset source without embedded comments, and a bark
  // texture that is no image.
  s.Write("plain.obj", "# an OBJ with a point and no face\nv 0 0 0\n");
  // A folder with a file's extension, so the name passes as an OBJ and the refusal has to come
  // from what is on disk. It stands in for a leaf, an output and a plug-in module.
  fs::create_directory(s.path() / "folder.obj");
  // Nobody writes to it: a reader that opened it would wait for ever.
  ASSERT_EQ(mkfifo((s.path() / "fifo.json").c_str(), 0600), 0);
  for (const ErrorCase& c : ERROR_CASES) {
    SCOPED_TRACE(c.name);
    const std::string args = Substitute(c.args, s.path());
    // --plugins belongs before the subcommand; the outputs are there to be not written.
    const bool global = args.starts_with("--plugins");
    const RunResult run =
        s.Run(global ? args + " build -o tree.glb" : "build " + args + " -o tree.glb -o tree.json");
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::vector<std::string> lines = run.ErrorLines();
    // Fatal, unlike the checks around it, because lines[0] below needs a line to exist. It ends
    // the whole test, so later rows do not run.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0], Substitute(c.line, s.path()));
    // Lists every name in the folder, so a leftover temporary file fails this as well as a
    // finished output.
    EXPECT_EQ(s.OutFiles(), std::vector<std::string>{});
    EXPECT_EQ(run.out, "");
  }
}

// A tree whose build fits the limit but whose export would not is refused before any file is
// written; the same tree within a larger limit is written. The tree takes about 55 MB and its
// export about 95 MB more: 100 MB leaves room on both sides.
TEST(CommandErrors, AnExportBeyondTheMemoryLimitIsRefused) {
  Scratch s;
  // Ends with the option and a space, so that each run below appends only its limit.
  const std::string tree =
      "build --set BRANCH_LEVELS=6 --set BRANCH_CHILDREN=5 --set "
      "BRANCH_SIDES=32 -o tree.glb --max-memory ";
  // The value is in units of 1000 MB, as the message's "100 MB" for 0.1 shows. Build and export
  // together need about 150 MB, over this limit and well under the 1000 MB of the second run.
  const RunResult refused = s.Run(tree + "0.1");
  EXPECT_EQ(refused.exitCode, 4);
  const std::vector<std::string> lines = refused.ErrorLines();
  ASSERT_EQ(lines.size(), 1u) << refused.err;
  // Only the start and end are compared, since the estimate between them may shift. The line names
  // tree.glb rather than "tree", which shows that the export was refused and not the build.
  EXPECT_TRUE(lines[0].starts_with("sylvek: tree.glb: exporting it would take about ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("; the limit is 100 MB (--max-memory)")) << lines[0];
  EXPECT_EQ(s.OutFiles(), std::vector<std::string>{});
  // Same arguments and same folder, so the limit alone accounts for the different outcome.
  const RunResult written = s.Run(tree + "1");
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(s.OutFiles(), std::vector<std::string>{"tree.glb"});
}

}  // namespace
}  // namespace command::testing
