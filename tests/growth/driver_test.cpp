// Tests of the build driver: refusals, host failures, leaf sources, bounds and the deepest path.
#include "source/growth/driver.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

using test::GrowthTest;
using Setup = std::function<void(GrowthState&, BuildLimits&)>;

const host::Vector EMPTY_MIN{1e6, 1e6, 1e6};
const host::Vector EMPTY_MAX{-1e6, -1e6, -1e6};

class Driver : public GrowthTest {
 protected:
  // No mesh, no instances, the empty box, but the leaf sources taken.
  void ExpectNoOutput(const host::BaseObject& generator) {
    EXPECT_EQ(state.branch.mesh, nullptr);
    EXPECT_EQ(state.branch.uvwTag, nullptr);
    EXPECT_TRUE(state.leafSlots[0].instances.empty());
    EXPECT_TRUE(state.leafSlots[1].instances.empty());
    EXPECT_EQ(state.leafSlots[0].source, generator.FirstChild());
    EXPECT_EQ(state.leafSlots[1].source, generator.FirstChild()->Next());
    EXPECT_EQ(state.branch.boundsMin, EMPTY_MIN);
    EXPECT_EQ(state.branch.boundsMax, EMPTY_MAX);
  }
};

struct RefusalCase {
  const char* name;
  Setup setup;
  std::vector<std::string> reasonParts;  // one entry: the whole reason
};

class Refusals : public Driver, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NoMeshAndAReasonNamingTheCause) {
  BuildLimits limits;
  GetParam().setup(state, limits);
  auto generator = test::Generator(2);
  const BuildOutcome outcome = Build(generator.get(), limits);
  EXPECT_FALSE(outcome.built);
  const std::vector<std::string>& parts = GetParam().reasonParts;
  if (parts.size() == 1) {
    EXPECT_EQ(outcome.reason, parts[0]);
  }
  for (const std::string& part : parts) {
    EXPECT_NE(outcome.reason.find(part), std::string::npos) << outcome.reason;
  }
  ExpectNoOutput(*generator);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(RefusalCase{"Sides80",
                                [](GrowthState& s, BuildLimits&) { s.branch.sides = 80; },
                                {"BRANCH_SIDES is 80; at most 64"}},
                    RefusalCase{"NegativeLevels",
                                [](GrowthState& s, BuildLimits&) { s.branch.levels = -1; },
                                {"BRANCH_LEVELS is -1; at least 0"}},
                    RefusalCase{
                        "NegativeSegments",
                        [](GrowthState& s, BuildLimits&) { s.branch.segmentsPerLevel = -3; },
                        {"BRANCH_SEGMENTS is -3; at least 0"}},
                    RefusalCase{"PathBeyond1600",
                                [](GrowthState& s, BuildLimits&) {
                                  s.branch.levels = 41;
                                  s.branch.segmentsPerLevel = 40;
                                },
                                {"BRANCH_LEVELS", "BRANCH_SEGMENTS", "1640", "1600"}},
                    RefusalCase{"RootPathBeyond1600",
                                [](GrowthState& s, BuildLimits&) {
                                  s.root.enabled = true;
                                  s.root.levels = 1601;
                                  s.root.segmentsPerLevel = 1;
                                },
                                {"ROOT_LEVELS", "ROOT_SEGMENTS", "1601", "1600"}},
                    RefusalCase{"RootNegativeLevels",
                                [](GrowthState& s, BuildLimits&) {
                                  s.root.enabled = true;
                                  s.root.levels = -2;
                                },
                                {"ROOT_LEVELS is -2; at least 0"}},
                    RefusalCase{"RootNegativeSegments",
                                [](GrowthState& s, BuildLimits&) {
                                  s.root.enabled = true;
                                  s.root.segmentsPerLevel = -1;
                                },
                                {"ROOT_SEGMENTS is -1; at least 0"}},
                    RefusalCase{"TooManyPoints",
                                [](GrowthState&, BuildLimits& l) { l.maxPoints = 4543; },
                                {"4544 points", "4543"}},
                    RefusalCase{"TooManyPolygons",
                                [](GrowthState&, BuildLimits& l) { l.maxPolygons = 3903; },
                                {"3904 polygons", "3903"}},
                    RefusalCase{"TooManyInstances",
                                [](GrowthState&, BuildLimits& l) { l.maxInstances = 63; },
                                {"64 leaf instances", "63"}}),
    test::CaseName{});

struct AcceptedCase {
  const char* name;
  Setup setup;
};

class AtTheLimits : public Driver, public testing::WithParamInterface<AcceptedCase> {};

TEST_P(AtTheLimits, Builds) {
  BuildLimits limits;
  GetParam().setup(state, limits);
  auto generator = test::Generator(2);
  const BuildOutcome outcome = Build(generator.get(), limits);
  EXPECT_TRUE(outcome.built) << outcome.reason;
  EXPECT_TRUE(outcome.reason.empty());
  ASSERT_NE(state.branch.mesh, nullptr);
  EXPECT_EQ(PointCount(), state.branch.pointCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtTheLimits,
                         testing::Values(AcceptedCase{"Sides64",
                                                      [](GrowthState& s, BuildLimits&) {
                                                        s.branch.sides = 64;
                                                      }},
                                         AcceptedCase{"Path1600",
                                                      [](GrowthState& s, BuildLimits&) {
                                                        s.branch.levels = 400;
                                                        s.branch.segmentsPerLevel = 4;
                                                        s.branch.children = 0;
                                                      }},
                                         AcceptedCase{"ExactPointLimit",
                                                      [](GrowthState&, BuildLimits& l) {
                                                        l.maxPoints = 4544;
                                                        l.maxPolygons = 3904;
                                                        l.maxInstances = 64;
                                                      }},
                                         // Root settings are only checked when roots grow.
                                         AcceptedCase{"BadRootsDisabled",
                                                      [](GrowthState& s, BuildLimits&) {
                                                        s.root.levels = -5;
                                                        s.root.segmentsPerLevel = 5000;
                                                      }}),
                         test::CaseName{});

TEST_F(Driver, HostWithoutMeshLeavesNoOutput) {
  auto generator = test::Generator(2);
  host::InjectAllocationFailure(host::Allocation::PolygonObject);
  EXPECT_FALSE(Build(generator.get()).built);
  ExpectNoOutput(*generator);
}

TEST_F(Driver, MeshWithoutUvwTagIsReleased) {
  auto generator = test::Generator(2);
  host::InjectAllocationFailure(host::Allocation::Tag);
  EXPECT_FALSE(Build(generator.get()).built);
  ExpectNoOutput(*generator);
}

TEST_F(Driver, LeafSourcesAreTheFirstTwoChildren) {
  for (int children : {0, 1, 2, 3}) {
    auto generator = test::Generator(children);
    ASSERT_TRUE(Build(generator.get()).built);
    host::BaseObject* first = generator->FirstChild();
    EXPECT_EQ(state.leafSlots[0].source, first) << children;
    EXPECT_EQ(state.leafSlots[1].source, first ? first->Next() : nullptr) << children;
  }
  ASSERT_TRUE(Build(nullptr).built);
  EXPECT_EQ(state.leafSlots[0].source, nullptr);
  EXPECT_EQ(state.leafSlots[1].source, nullptr);
}

TEST_F(Driver, NoLevelsEmptyMeshAndEmptyBox) {
  state.branch.levels = 0;
  ASSERT_TRUE(Build().built);
  EXPECT_EQ(PointCount(), 0);
  EXPECT_EQ(PolygonCount(), 0);
  EXPECT_EQ(static_cast<host::UVWTag*>(state.branch.uvwTag)->Count(), 0);
  EXPECT_EQ(state.branch.boundsMin, EMPTY_MIN);
  EXPECT_EQ(state.branch.boundsMax, EMPTY_MAX);
}

// The driver empties the lists but does not free what they listed: the caller owns that.
TEST_F(Driver, EachBuildStartsWithEmptyInstanceLists) {
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).built);
  const std::vector<host::BaseObject*> earlier = state.leafSlots[0].instances;
  ASSERT_EQ(earlier.size(), 64u);
  host::FreeObject(state.branch.mesh);
  state.branch.mesh = nullptr;
  test::PrepareBuild(state);
  ASSERT_TRUE(BuildGeometry(state, generator.get()).built);
  EXPECT_EQ(state.leafSlots[0].instances.size(), 64u);
  for (host::BaseObject* old : earlier) {
    EXPECT_EQ(
        std::count(state.leafSlots[0].instances.begin(), state.leafSlots[0].instances.end(), old),
        0);
    host::FreeObject(old);
  }
}

TEST_F(Driver, SameSettingsSameTree) {
  state.root.enabled = true;
  ASSERT_TRUE(Build().built);
  const std::vector<host::Vector> first(Points(), Points() + PointCount());
  ASSERT_TRUE(Build().built);
  EXPECT_EQ(std::vector<host::Vector>(Points(), Points() + PointCount()), first);
}

// Counting takes each kind of subtree from a memo; filling walks every call. Both must agree
// on every count, with and without a plan of subtrees for threads.
TEST_F(Driver, CountingAgreesWithFilling) {
  const std::function<void(GrowthState&)> table[] = {
      [](GrowthState&) {},
      [](GrowthState& s) { s.branch.limitDepth = false; },
      [](GrowthState& s) {
        s.branch.minRadius = 1.5f;  // thin ends are left out
        s.root.minRadius = 2;
      },
      [](GrowthState& s) {
        s.branch.leafRatio = 99;  // the second source takes exactly one leaf
        s.branch.leafSegments = 3;
        s.branch.leafCount = 4;
      },
      [](GrowthState& s) {
        s.branch.leafRatio = 40;
        s.branch.leafCount = 7;
        s.branch.leafSegments = 5;
        s.variation.leafSkip = 0.3f;
        s.variation.branchSkip = 0.25f;
        s.root.limitDepth = false;
      },
      [](GrowthState& s) {
        s.branch.levels = 7;  // big enough to be filled on threads
        s.branch.children = 5;
        s.branch.maxDepth = 5;
        s.branch.bareLevels = 1;
        s.branch.leafRatio = 70;
      },
  };
  for (size_t i = 0; i < std::size(table); ++i) {
    for (const auto& [threads, sources] : {std::pair{1, 2}, std::pair{8, 2}, std::pair{8, 0}}) {
      auto generator = test::Generator(sources);
      test::ReleaseResults(state);
      state = {};
      test::LoadInitialValues(state);
      state.root.enabled = true;
      table[i](state);
      BuildLimits limits;
      limits.threads = threads;
      ASSERT_TRUE(Build(generator.get(), limits).built) << i;
      EXPECT_EQ(state.branch.pointCount, PointCount()) << i;
      EXPECT_EQ(state.branch.polygonCount, PolygonCount()) << i;
      if (i + 1 == std::size(table)) {
        EXPECT_GT(PointCount(), 65536) << "too small for threads";
      }
      for (size_t slot = 0; slot < 2 && sources == 2; ++slot) {
        EXPECT_EQ(state.leavesPerSlot[slot],
                  static_cast<int64_t>(state.leafSlots[slot].instances.size()))
            << i << " slot " << slot;
      }
    }
  }
}

struct DeepResult {
  BuildOutcome outcome;
  int64_t points = -1, polygons = -1, rootPoints = -1, rootPolygons = -1;
};

// 40 levels of 40 segments without children, trunk and roots, on whatever thread runs it.
void* BuildDeepestPath(void* out) {
  auto state = std::make_unique<GrowthState>();
  test::LoadInitialValues(*state);
  for (int32_t* levels : {&state->branch.levels, &state->root.levels}) *levels = 40;
  state->branch.segmentsPerLevel = state->root.segmentsPerLevel = 40;
  state->branch.children = state->root.children = 0;
  state->root.enabled = state->root.limitDepth = true;
  auto& result = *static_cast<DeepResult*>(out);
  result.outcome = test::Rebuild(*state);
  if (state->branch.mesh) {
    result.points = state->branch.mesh->PointCount();
    result.polygons = state->branch.mesh->PolygonCount();
    result.rootPoints = state->root.pointCount;
    result.rootPolygons = state->root.polygonCount;
  }
  test::ReleaseResults(*state);
  return nullptr;
}

TEST(DeepestPath, BuildsOnA512KiBStack) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  DeepResult result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, BuildDeepestPath, &result), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_TRUE(result.outcome.built) << result.outcome.reason;
  const int64_t n = 16, N = 1600, S = 40;
  EXPECT_EQ(result.rootPoints, n * (N - S + 1));
  EXPECT_EQ(result.rootPolygons, n * (N - S));
  EXPECT_EQ(result.points, n * (N + 1) + result.rootPoints);
  EXPECT_EQ(result.polygons, n * N + result.rootPolygons);
}

}  // namespace
}  // namespace sylvek
