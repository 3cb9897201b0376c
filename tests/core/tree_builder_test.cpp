// Tests of one build through the loaded module: the kind of failure the command and the server
// map to their exit codes and statuses, and its reason.
#include "app/core/tree_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/memory.h"

namespace app {
namespace {

struct FailureCase {
  const char* name;
  std::vector<std::string> settings;        // "NAME=VALUE", as --set takes them
  std::optional<host::Allocation> failing;  // made to fail once the generator is prepared
  BuildFailure kind;
  std::string reason;
};

// Refusals are the settings' fault (exit 4, HTTP 422); a host that cannot allocate the tree
// is an internal failure (exit 1, HTTP 500).
const FailureCase FAILURE_CASES[] = {
    {"built", {}, std::nullopt, BuildFailure::None, ""},
    {"too many sides",
     {"BRANCH_SIDES=80"},
     std::nullopt,
     BuildFailure::Refused,
     "BRANCH_SIDES is 80; at most 64"},
    {"no mesh",
     {},
     host::Allocation::PolygonObject,
     BuildFailure::Internal,
     "the host could not allocate a mesh of 4544 points and 3904 polygons"},
    {"no UVW tag",
     {},
     host::Allocation::Tag,
     BuildFailure::Internal,
     "the host could not allocate a mesh of 4544 points and 3904 polygons"},
    {"no null object",
     {},
     host::Allocation::Object,
     BuildFailure::Internal,
     "the host could not allocate the output's null object"},
};

class TreeBuilder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    session_ = Session::Open(DefaultPluginsFolder(), &error).release();
    ASSERT_NE(session_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void TearDown() override { host::ClearAllocationFailures(); }

  static std::vector<ParameterEdit> Edits(const std::vector<std::string>& settings) {
    const PresetRules rules{&session_->catalogue(), true};
    std::vector<ParameterEdit> edits;
    for (const std::string& setting : settings) {
      ParameterEdit edit;
      std::string error;
      EXPECT_TRUE(ParseSetting(setting, rules, &edit, &error)) << error;
      edits.push_back(edit);
    }
    return edits;
  }

  static Session* session_;
};

Session* TreeBuilder::session_ = nullptr;

TEST_F(TreeBuilder, EachFailureHasItsKindAndReason) {
  for (const FailureCase& c : FAILURE_CASES) {
    SCOPED_TRACE(c.name);
    TreeBuild build;
    BuildError error;
    ASSERT_TRUE(build.Prepare(*session_, Edits(c.settings), {}, &error)) << error.reason;
    if (c.failing) host::InjectAllocationFailure(*c.failing);
    const bool built = build.Evaluate({}, &error);
    host::ClearAllocationFailures();
    EXPECT_EQ(built, c.kind == BuildFailure::None);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.reason, c.reason);
    if (!built) {
      EXPECT_EQ(error.input, "tree");
    }
  }
}

// A cancel flag set by the end wins over whatever the module gave.
TEST_F(TreeBuilder, ACancelledBuildIsCancelledWhateverTheModuleSays) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "built");
    TreeBuild build;
    BuildError error;
    const std::vector<std::string> settings =
        refused ? std::vector<std::string>{"BRANCH_SIDES=80"} : std::vector<std::string>{};
    ASSERT_TRUE(build.Prepare(*session_, Edits(settings), {}, &error)) << error.reason;
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(build.Evaluate({.cancel = &cancel}, &error));
    EXPECT_EQ(error.kind, BuildFailure::Cancelled);
  }
}

}  // namespace
}  // namespace app
