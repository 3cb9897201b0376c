// --set, --unset and --unchecked end to end: a removed parameter takes the value the module
// reads in its absence, and values outside the ranges load the way the module holds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "source/plugin/parameter_table.h"
#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

using nlohmann::json;

// The dump of one build; the build must succeed.
json DumpOf(const Scratch& s, const std::string& args, const std::string& name) {
  MustBuild(s, args + " -o " + name);
  return ReadJson(s.out(name));
}

// The value a build reads for `identifier` when the container lacks it: the listed default,
// or for the levels, which keep those of the previous build, the records' module-load levels
// (each run of the command is a fresh module that has built nothing).
std::string DefaultRead(const Scratch& s, const std::string& identifier) {
  if (identifier == "BRANCH_LEVELS") {
    return std::to_string(int32_t{sylvek::RecordDefault("branch.levels")});
  }
  const RunResult run = s.Run("params --json");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const json& p : json::parse(run.out)) {
    if (p["identifier"] == identifier) return p["default"].dump();
  }
  ADD_FAILURE() << identifier << " is not listed";
  return {};
}

struct UnsetCase {
  const char* identifier;
  const char* id;
  bool differsFromInitial;
};

constexpr UnsetCase UNSET_CASES[] = {
    {"BRANCH_WOBBLE", "1014", true},   // its reading default is not its initial value
    {"BRANCH_LEVELS", "1000", false},  // before any build, the levels a new object starts with
};

TEST(CommandSettings, UnsetTakesTheDefaultReadWhenAbsent) {
  Scratch s;
  const json initial = DumpOf(s, "--leaf builtin", "initial.json");
  for (const UnsetCase& c : UNSET_CASES) {
    SCOPED_TRACE(c.identifier);
    const std::string identifier = c.identifier;
    const json unset = DumpOf(s, "--leaf builtin --unset " + identifier, "unset.json");
    const json set = DumpOf(
        s, "--leaf builtin --set " + identifier + "=" + DefaultRead(s, identifier), "set.json");
    EXPECT_FALSE(unset["container"].contains(c.id));
    EXPECT_TRUE(set["container"].contains(c.id));
    EXPECT_EQ(unset["output"], set["output"]);
    EXPECT_EQ(unset["output"] != initial["output"], c.differsFromInitial);
  }
}

TEST(CommandSettings, LaterEditsWinInCommandLineOrder) {
  Scratch s;
  const json initial = DumpOf(s, "--leaf builtin", "initial.json");
  const json edited =
      DumpOf(s,
             "--leaf builtin --unset BRANCH_WOBBLE --set BRANCH_WOBBLE=0.25 --set BRANCH_LEVELS=2 "
             "--unset BRANCH_LEVELS",
             "edited.json");
  EXPECT_EQ(edited["output"], initial["output"]);
  EXPECT_FALSE(edited["container"].contains("1000"));
}

TEST(CommandSettings, ZeroOrNegativeLengthLoadsAsTheSmallestLength) {
  Scratch s;
  const json smallest = DumpOf(s, "--set BRANCH_LENGTH=1e-5", "smallest.json");
  for (const char* length : {"0", "-3"}) {
    SCOPED_TRACE(length);
    const json dump =
        DumpOf(s, "--unchecked --set BRANCH_LENGTH=" + std::string(length), "tree.json");
    EXPECT_EQ(dump["output"], smallest["output"]);
    EXPECT_EQ(dump["container"]["1007"], std::stod(length));  // the container keeps it as given
  }
}

struct LeafSegmentsCase {
  int levels;
  int segments;
  int stored;  // what the build writes back: at most levels × segments - 1
};

constexpr LeafSegmentsCase LEAF_SEGMENTS_CASES[] = {{4, 4, 15}, {2, 3, 5}};

TEST(CommandSettings, LeafSegmentsAreClampedToTheTreeAndWrittenBack) {
  Scratch s;
  for (const LeafSegmentsCase& c : LEAF_SEGMENTS_CASES) {
    SCOPED_TRACE(c.levels * c.segments);
    const json dump = DumpOf(
        s,
        "--leaf builtin --unchecked --set LEAF_SEGMENTS=20 --set BRANCH_LEVELS=" +
            std::to_string(c.levels) + " --set BRANCH_SEGMENTS=" + std::to_string(c.segments),
        "tree.json");
    EXPECT_EQ(dump["container"]["1025"], c.stored);
  }
}

TEST(CommandSettings, NegativeLengthRatioBuildsAValidMesh) {
  Scratch s;
  for (const char* ratio : {"-0.5", "-1", "-2"}) {
    SCOPED_TRACE(ratio);
    const json dump =
        DumpOf(s, "--leaf builtin --unchecked --set BRANCH_LENGTH_RATIO=" + std::string(ratio),
               "tree.json");
    const json& mesh = dump["output"]["children"][0];
    ASSERT_EQ(mesh["type"], "polygon");
    const size_t points = mesh["points"].size();
    ASSERT_GT(points, 0u);
    for (const json& polygon : mesh["polygons"]) {
      for (const json& index : polygon) {
        ASSERT_TRUE(index.get<int64_t>() >= 0 && index.get<uint64_t>() < points) << polygon;
      }
    }
  }
}

struct OutOfRangeCase {
  const char* setting;
  const char* reason;
  const char* id;
  double stored;
};

const OutOfRangeCase OUT_OF_RANGE_CASES[] = {
    {"BRANCH_WOBBLE=5", "BRANCH_WOBBLE is 5; the range is 0 to 4", "1014", 5},
    {"BRANCH_TILT=400deg",
     "BRANCH_TILT is 6.981317008; the range is -6.283185307 to 6.283185307 (400deg; -360deg to "
     "360deg)",
     "1003", 400 * 3.141592653589793 / 180},
    {"LEAF_RATIO=101", "LEAF_RATIO is 101; the range is 0 to 100", "1015", 101},
};

TEST(CommandSettings, OutOfRangeIsRefusedUnlessUnchecked) {
  Scratch s;
  for (const OutOfRangeCase& c : OUT_OF_RANGE_CASES) {
    SCOPED_TRACE(c.setting);
    const RunResult refused = s.Run("build --set " + std::string(c.setting) + " -o tree.json");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.ErrorLines(),
              std::vector<std::string>{"sylvek: --set: " + std::string(c.reason)});
    EXPECT_FALSE(fs::exists(s.out("tree.json")));
    const json dump = DumpOf(s, "--unchecked --set " + std::string(c.setting), "tree.json");
    EXPECT_EQ(Bits(dump["container"][c.id].get<double>()), Bits(c.stored));
    fs::remove(s.out("tree.json"));
  }
}

}  // namespace
}  // namespace command::testing
