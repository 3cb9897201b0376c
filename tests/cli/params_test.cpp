// `sylvek params`: every parameter of the module's description, as text and as JSON, with the
// generator's initial values and the defaults a build reads for an unset parameter.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

using nlohmann::json;

// The description the command reads: the one in the module's resource folder.
json Description() {
  return ReadJson(fs::path(SYLVEK_MODULE_DIR) / "res" / "description" / "Osylvek.json");
}

const std::set<std::string> ANGLES = {"BRANCH_TILT",     "BRANCH_TWIST", "BRANCH_BEND_X",
                                      "BRANCH_BEND_Z",   "LEAF_ROLL",    "LEAF_PITCH",
                                      "LEAF_SPIN",       "ROOT_TILT",    "ROOT_TWIST",
                                      "ROOT_FIRST_TILT", "ROOT_BEND_X",  "ROOT_BEND_Z"};

TEST(CommandParams, ListsEveryParameterOnALineUnderAHeading) {
  Scratch s;
  const RunResult run = s.Run("params");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const json description = Description();
  const json& parameters = description["parameters"];
  ASSERT_EQ(parameters.size(), 65u);  // the original 64 and the variation seed
  std::istringstream lines(run.out);
  std::string heading;
  ASSERT_TRUE(std::getline(lines, heading));
  std::istringstream headings(heading);
  const std::vector<std::string> columns{std::istream_iterator<std::string>(headings), {}};
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "identifier", "type", "unit", "range",
                                               "initial", "default", "label"}));
  size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_LT(count, parameters.size()) << line;
    std::istringstream words(line);
    int id = 0;
    std::string identifier, type, unit;
    words >> id >> identifier >> type >> unit;
    const json& p = parameters[count];
    EXPECT_EQ(id, p["id"]) << line;
    EXPECT_EQ(identifier, p["identifier"]) << line;
    EXPECT_EQ(type, p["type"]) << line;
    EXPECT_EQ(unit, ANGLES.contains(identifier) ? "degrees" : p.value("unit", "-")) << line;
    // The initial value, then the reading default, in degrees for an angle.
    if (identifier == "BRANCH_TILT") {
      EXPECT_NE(line.find(" 42deg          33deg "), std::string::npos) << line;
    }
    if (identifier == "BRANCH_WOBBLE") {
      EXPECT_NE(line.find(" 0.25           0.8 "), std::string::npos) << line;
    }
    if (identifier == "BRANCH_LEVELS") {
      EXPECT_NE(line.find(" 4              previous build "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(count, parameters.size());
}

TEST(CommandParams, JsonHoldsTheDescriptionAndTheInitialValues) {
  Scratch s;
  const RunResult run = s.Run("params --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const json listed = json::parse(run.out);
  const json description = Description();
  const json& parameters = description["parameters"];
  ASSERT_EQ(listed.size(), parameters.size());
  MustBuild(s, "-o initial.json");
  const json initial = ReadJson(s.out("initial.json"));
  const json& container = initial["container"];
  for (size_t i = 0; i < listed.size(); ++i) {
    const json& l = listed[i];
    const json& p = parameters[i];
    SCOPED_TRACE(p["identifier"].get<std::string>());
    EXPECT_EQ(l["id"], p["id"]);
    EXPECT_EQ(l["identifier"], p["identifier"]);
    EXPECT_EQ(l["type"], p["type"]);
    EXPECT_EQ(l["min"], p.value("min", json()));
    EXPECT_EQ(l["max"], p.value("max", json()));
    EXPECT_EQ(l["unit"] == "degrees", ANGLES.contains(l["identifier"]));
    EXPECT_EQ(l["readOnly"], p.value("readOnly", false));
    EXPECT_TRUE(l["label"].is_string() && !l["label"].get<std::string>().empty());
    // What the build starts from is what the listing calls initial.
    if (!l["readOnly"].get<bool>()) {
      const std::string id = std::to_string(l["id"].get<int>());
      EXPECT_EQ(l["initial"], container.value(id, json()));
    }
    // A value the build writes itself has no default to read.
    EXPECT_EQ(l["default"].is_null(), l["readOnly"].get<bool>());
  }
}

// The listing's default is no promise of its own: a build without the id gives the same tree
// as one with the listed default set. The levels' default is the previous build's, in words.
TEST(CommandParams, EveryListedDefaultIsWhatABuildReadsForAnUnsetParameter) {
  Scratch s;
  const RunResult run = s.Run("params --json");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Small, with roots and leaves, so every parameter shapes the tree.
  const std::string base =
      "--unchecked --leaf builtin --set BRANCH_LEVELS=2 --set ROOT_ENABLE=true "
      "--set ROOT_LEVELS=2 --set LEAF_SEGMENTS=1 -o tree.json";
  for (const json& p : json::parse(run.out)) {
    const std::string identifier = p["identifier"];
    SCOPED_TRACE(identifier);
    if (p["readOnly"].get<bool>()) continue;
    if (identifier == "BRANCH_LEVELS") {
      EXPECT_EQ(p["default"], "the levels of the previous build");
      continue;
    }
    ASSERT_TRUE(p["default"].is_number() || p["default"].is_boolean()) << p["default"];
    MustBuild(s, base + " --unset " + identifier);
    const json unset = ReadJson(s.out("tree.json"));
    MustBuild(s, base + " --set " + identifier + "=" + p["default"].dump());
    const json set = ReadJson(s.out("tree.json"));
    EXPECT_EQ(unset["output"], set["output"]);
  }
}

}  // namespace
}  // namespace command::testing
