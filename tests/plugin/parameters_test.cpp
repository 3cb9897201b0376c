// The parameter set: initial values, reading defaults, conversions, the leaf segment clamp and
// the enabling rule over the records.
#include "source/plugin/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "host/container.h"
#include "source/growth/records.h"

namespace sylvek {
namespace {

using host::ParameterContainer;
using host::Value;

double F(double x) {
  return static_cast<float>(x);
}

// Every id a new object starts with, with the writer's type (int32, double, bool).
struct InitialCase {
  int32_t id;
  Value value;
};

const InitialCase kInitial[] = {
    {1000, int32_t{4}},
    {1001, int32_t{16}},
    {1002, int32_t{3}},
    {1003, 0.7330382858376184},
    {1004, 0.4363323129985824},
    {1005, 0.7},
    {1006, 0.8},
    {1007, 115.0},
    {1008, 10.0},
    {1009, 0.0},
    {1010, int32_t{16}},
    {1011, int32_t{4}},
    {1012, 0.06981317007977318},
    {1013, 0.06981317007977318},
    {1014, 0.25},
    {1015, int32_t{100}},
    {1016, 0.04},
    {1017, 0.0},
    {1018, true},
    {1019, 1.0},
    {1020, true},
    {1021, true},
    {1022, int32_t{0}},
    {1023, 0.0},
    {1024, 0.0},
    {1025, int32_t{0}},
    {1026, 0.0},
    {1028, int32_t{1}},
    {4000, 59.0},
    {4001, 10.0},
    {4002, int32_t{4}},
    {4003, int32_t{5}},
    {4004, 0.6108652381980153},
    {4005, 0.0},
    {4006, 0.73},
    {4007, 1.0},
    {4008, 1.48352986419518},
    {4009, int32_t{7}},
    {4010, 0.0},
    {4011, 0.0},
    {4012, 0.04},
    {4013, 0.15},
    {4014, int32_t{0}},
    {4015, int32_t{16}},
    {4016, 0.0},
    {4017, false},
    {4018, 0.0},
    {4019, false},
    {4021, 0.1},
    {4022, 0.02},
    {4023, 0.02},
    {4024, 0.0},
    {4025, 0.1},
    {4026, 0.1},
    {4027, 0.0},
    {4028, 0.1},
    {4029, 0.1},
    {4030, 0.02},
    {4031, 0.02},
    {4032, 0.0},
};

TEST(InitialValues, EveryIdWithItsValueAndWriterTypeAndNothingElse) {
  ParameterContainer c;
  WriteInitialValues(c);
  for (const InitialCase& want : kInitial) {
    const Value* got = c.Find(want.id);
    ASSERT_NE(got, nullptr) << want.id;
    EXPECT_EQ(*got, want.value) << want.id;
  }
  // 999, 3000, 3001 and 1027 are left out; 4020 is never used.
  EXPECT_EQ(c.Values().size(), std::size(kInitial));
  for (int32_t absent : {999, 1027, 3000, 3001, 4020}) EXPECT_FALSE(c.Has(absent)) << absent;
}

// A container holding every id with a value unlike any default, so a missing read shows.
ParameterContainer PoisonedContainer() {
  ParameterContainer c;
  WriteInitialValues(c);
  const auto initial = c.Values();
  for (const auto& [id, value] : initial) {
    if (std::holds_alternative<int32_t>(value)) c.SetInt32(id, 77);
    if (std::holds_alternative<double>(value)) c.SetFloat(id, 7.25);
  }
  for (int32_t id : {BRANCH_LIMIT_DEPTH, OUTPUT_MESH, OUTPUT_LEAVES, ROOT_LIMIT_DEPTH}) {
    c.SetBool(id, false);
  }
  c.SetBool(ROOT_ENABLE, true);
  c.SetInt32(LEAF_SCALE_GRADIENT, 77);
  return c;
}

// BRANCH_LEVELS falls back to the previous load's levels; tested on its own below.
struct DefaultCase {
  int32_t id;
  std::function<double(const BuildInput&)> field;
  double expected;
};

const DefaultCase kDefaults[] = {
    {1001, [](auto& s) { return s.branch.maxDepth; }, 16},
    {1002, [](auto& s) { return s.branch.children; }, 3},
    {1003, [](auto& s) { return s.branch.tilt; }, F(0.5759586531581287)},
    {1004, [](auto& s) { return s.branch.twist; }, F(0.17453292519943295)},
    {1005, [](auto& s) { return s.branch.lengthRatio; }, F(0.71)},
    {1006, [](auto& s) { return s.branch.childScale; }, F(0.64)},
    {1007, [](auto& s) { return s.branch.length; }, 500},
    {1008, [](auto& s) { return s.branch.radius; }, 45},
    {1009, [](auto& s) { return s.branch.minRadius; }, 0},
    {1010, [](auto& s) { return s.branch.sides; }, 16},
    {1011, [](auto& s) { return s.branch.segmentsPerLevel; }, 4},
    {1012, [](auto& s) { return s.branch.bendX; }, F(0.06981317007977318)},
    {1013, [](auto& s) { return s.branch.bendZ; }, F(0.06981317007977318)},
    {1014, [](auto& s) { return s.variation.branchWobble; }, F(0.8)},
    {1015, [](auto& s) { return s.branch.leafRatio; }, 100},
    {1016, [](auto& s) { return s.branch.gravity; }, F(0.04)},
    {1017, [](auto& s) { return s.branch.leafAlign; }, 0},
    {1018, [](auto& s) { return s.branch.limitDepth; }, 1},
    {1020, [](auto& s) { return s.branch.outputMesh; }, 1},
    {1021, [](auto& s) { return s.branch.outputLeaves; }, 1},
    {1022, [](auto& s) { return s.branch.bareLevels; }, 0},
    {1023, [](auto& s) { return s.branch.leafRoll; }, 0},
    {1024, [](auto& s) { return s.branch.leafPitch; }, 0},
    {1025, [](auto& s) { return s.branch.leafSegments; }, 0},
    {1026, [](auto& s) { return s.branch.leafSpin; }, 0},
    {1027, [](auto& s) { return s.branch.leafScaleGradient; }, 0},
    {1028, [](auto& s) { return s.branch.leafCount; }, 1},
    {4000, [](auto& s) { return s.root.length; }, 500},
    {4001, [](auto& s) { return s.root.radius; }, 45},
    {4002, [](auto& s) { return s.root.levels; }, 4},
    {4003, [](auto& s) { return s.root.children; }, 3},
    {4004, [](auto& s) { return s.root.tilt; }, F(0.5759586531581287)},
    {4005, [](auto& s) { return s.root.twist; }, F(0.17453292519943295)},
    {4006, [](auto& s) { return s.root.lengthRatio; }, F(0.71)},
    {4007, [](auto& s) { return s.root.childScale; }, F(0.64)},
    {4008, [](auto& s) { return s.root.firstTilt; }, F(0.5759586531581287)},
    {4009, [](auto& s) { return s.root.segmentsPerLevel; }, 4},
    {4010, [](auto& s) { return s.root.bendX; }, F(0.06981317007977318)},
    {4011, [](auto& s) { return s.root.bendZ; }, F(0.06981317007977318)},
    {4012, [](auto& s) { return s.root.gravity; }, -F(0.04)},
    {4013, [](auto& s) { return s.variation.rootWobble; }, 0},
    {4014, [](auto& s) { return s.root.bareLevels; }, 0},
    {4015, [](auto& s) { return s.root.maxDepth; }, 16},
    {4016, [](auto& s) { return s.root.minRadius; }, 0},
    {4017, [](auto& s) { return s.root.limitDepth; }, 1},
    {4018, [](auto& s) { return s.root.offset; }, 0},
    {4019, [](auto& s) { return s.root.enabled; }, 0},
    {4021, [](auto& s) { return s.variation.branchLengthVariation; }, 0},
    {4022, [](auto& s) { return s.variation.branchTiltVariation; }, 0},
    {4023, [](auto& s) { return s.variation.branchTwistVariation; }, 0},
    {4024, [](auto& s) { return s.variation.branchSkip; }, 0},
    {4025, [](auto& s) { return s.variation.leafRollVariation; }, 0},
    {4026, [](auto& s) { return s.variation.leafPitchVariation; }, 0},
    {4027, [](auto& s) { return s.variation.leafSkip; }, 0},
    {4028, [](auto& s) { return s.variation.leafSpinVariation; }, 0},
    {4029, [](auto& s) { return s.variation.rootLengthVariation; }, 0},
    {4030, [](auto& s) { return s.variation.rootTiltVariation; }, 0},
    {4031, [](auto& s) { return s.variation.rootTwistVariation; }, 0},
    {4032, [](auto& s) { return s.variation.rootSkip; }, 0},
};

TEST(LoadParameters, EachMissingIdTakesItsReadingDefault) {
  const ParameterContainer poisoned = PoisonedContainer();
  for (const DefaultCase& want : kDefaults) {
    BuildInput s;
    LoadParameters(poisoned, s);
    ASSERT_NE(want.field(s), want.expected) << want.id << " poison equals the default";
    ParameterContainer c = poisoned;
    c.Remove(want.id);
    LoadParameters(c, s);
    EXPECT_EQ(want.field(s), want.expected) << want.id;
  }
}

TEST(LoadParameters, DefaultsDifferFromInitialsWhereTheTableSaysSo) {
  ParameterContainer c;
  WriteInitialValues(c);
  c.Remove(BRANCH_WOBBLE);
  c.Remove(ROOT_WOBBLE);
  BuildInput s;
  s.branch.leafScaleGradient = 9;
  LoadParameters(c, s);
  EXPECT_EQ(s.variation.branchWobble, 0.8f);
  EXPECT_EQ(s.variation.rootWobble, 0.0f);
  EXPECT_EQ(s.branch.leafScaleGradient, 0);  // a new object has no 1027
}

TEST(LoadParameters, LevelsFallBackToFourBeforeAnyLoadAndToThePreviousLoadAfter) {
  const ParameterContainer empty;
  BuildInput s;
  LoadParameters(empty, s);
  EXPECT_EQ(s.branch.levels, 4);
  ParameterContainer three;
  three.SetInt32(BRANCH_LEVELS, 3);
  LoadParameters(three, s);
  LoadParameters(empty, s);
  EXPECT_EQ(s.branch.levels, 3);
}

TEST(LoadParameters, InitialFloatsLoadAsTheNearestFloat) {
  ParameterContainer c;
  WriteInitialValues(c);
  // Just above the midpoint between 1 and the next float: rounds up, truncation would not.
  c.SetFloat(BRANCH_RADIUS, 1.0 + 0x1p-24 + 0x1p-40);
  BuildInput s;
  LoadParameters(c, s);
  EXPECT_EQ(s.branch.tilt, static_cast<float>(0.7330382858376184));
  EXPECT_EQ(s.root.firstTilt, static_cast<float>(1.48352986419518));
  EXPECT_EQ(s.branch.lengthRatio, 0.7f);
  EXPECT_EQ(s.branch.radius, 1.0f + 0x1p-23f);
}

TEST(LoadParameters, LengthsBelowTheFloorLoadAsOneHundredThousandth) {
  struct Case {
    double value;
    float expected;
  };
  const Case cases[] = {
      {0.0, 1e-5f},   {-3.0, 1e-5f}, {5e-6, 1e-5f}, {1e-5, 1e-5f}, {2e-5, static_cast<float>(2e-5)},
      {115.0, 115.0f}};
  for (const Case& k : cases) {
    ParameterContainer c;
    c.SetFloat(BRANCH_LENGTH, k.value);
    c.SetFloat(ROOT_LENGTH, k.value);
    BuildInput s;
    LoadParameters(c, s);
    EXPECT_EQ(s.branch.length, k.expected) << k.value;
    EXPECT_EQ(s.root.length, k.expected) << k.value;
  }
}

TEST(LoadParameters, LeafAlignIsHundredthsTruncatedTowardZero) {
  const std::pair<double, int32_t> cases[] = {{0.555, 55},  {-0.555, -55}, {0.009, 0},
                                              {-0.019, -1}, {1.0, 100},    {-1.0, -100}};
  for (const auto& [value, expected] : cases) {
    ParameterContainer c;
    c.SetFloat(LEAF_ALIGN, value);
    BuildInput s;
    LoadParameters(c, s);
    EXPECT_EQ(s.branch.leafAlign, expected) << value;
  }
}

TEST(LoadParameters, RootGravityLoadsNegated) {
  const std::pair<double, float> cases[] = {
      {0.04, -static_cast<float>(0.04)}, {-0.25, 0.25f}, {0.0, -0.0f}};
  for (const auto& [value, expected] : cases) {
    ParameterContainer c;
    c.SetFloat(ROOT_GRAVITY, value);
    c.SetFloat(BRANCH_GRAVITY, value);
    BuildInput s;
    LoadParameters(c, s);
    EXPECT_EQ(s.root.gravity, expected) << value;
    EXPECT_EQ(s.branch.gravity, static_cast<float>(value)) << value;
  }
}

TEST(ClampLeafSegments, KeepsBelowThePathLengthAndWritesOnlyAChange) {
  struct Case {
    int32_t levels, segments, leafSegments, expected;
    bool written;
  };
  const Case cases[] = {
      {4, 4, 20, 15, true},  {4, 4, 16, 15, true}, {4, 4, 15, 15, false}, {4, 4, 0, 0, false},
      {4, 4, -3, -3, false}, {0, 4, 0, -1, true},  {4, 0, 0, -1, true},   {0, 4, -1, -1, false},
  };
  for (const Case& k : cases) {
    ParameterContainer c;
    c.SetInt32(LEAF_SEGMENTS, 1234);  // the clamp writes the bound, not what it read
    const uint64_t before = c.ChangeCount();
    BranchSystem b;
    b.levels = k.levels;
    b.segmentsPerLevel = k.segments;
    b.leafSegments = k.leafSegments;
    ClampLeafSegments(c, b);
    const std::string what = std::to_string(k.levels) + "x" + std::to_string(k.segments) + " " +
                             std::to_string(k.leafSegments);
    EXPECT_EQ(b.leafSegments, k.expected) << what;
    EXPECT_EQ(c.ChangeCount() != before, k.written) << what;
    EXPECT_EQ(c.GetInt32(LEAF_SEGMENTS), k.written ? k.expected : 1234) << what;
  }
}

TEST(IsParameterEnabled, FollowsTheRecordsPerId) {
  struct Case {
    bool branchLimit, rootLimit;
    int32_t leafSegments;
  };
  const Case cases[] = {{true, true, 0}, {false, true, 3}, {true, false, -1}, {false, false, 1}};
  for (const Case& k : cases) {
    BuildInput s;
    s.branch.limitDepth = k.branchLimit;
    s.root.limitDepth = k.rootLimit;
    s.branch.leafSegments = k.leafSegments;
    const bool leaves = k.leafSegments != 0;
    const std::pair<int32_t, bool> answers[] = {
        {1001, k.branchLimit}, {1022, k.branchLimit}, {4014, k.rootLimit}, {4015, k.rootLimit},
        {1023, leaves},        {1026, leaves},        {1027, leaves},      {1000, true},
        {1018, true},          {1024, true},          {1025, true},        {4017, true},
        {999, true},           {4020, true},          {3000, true}};
    for (const auto& [id, enabled] : answers) {
      EXPECT_EQ(IsParameterEnabled(s, id), enabled)
          << id << " limits " << k.branchLimit << k.rootLimit << " leafSegments " << k.leafSegments;
    }
  }
}

TEST(IsParameterEnabled, ModuleLoadRecordsEnableDepthsAndDisableLeafAngles) {
  const BuildInput s;
  for (int32_t id : {1001, 1022, 4014, 4015}) EXPECT_TRUE(IsParameterEnabled(s, id)) << id;
  for (int32_t id : {1023, 1026, 1027}) EXPECT_FALSE(IsParameterEnabled(s, id)) << id;
}

}  // namespace
}  // namespace sylvek
