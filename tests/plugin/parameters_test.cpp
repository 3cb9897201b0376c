// The parameter set at work: every row of the table written as its initial value and read with
// its reading default and conversion, the leaf segment clamp and the enabling rule.
#include "source/plugin/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>

#include "host/container.h"
#include "source/growth/records.h"
#include "source/plugin/parameter_table.h"

namespace sylvek {
namespace {

using host::ParameterContainer;
using host::Value;

// The value after a trip through float, widened again. Fields stored as floats have to be compared
// with this: F(0.1) is not equal to 0.1.
double F(double x) {
  return static_cast<float>(x);
}

// The value the table gives a row, as the writer of its type stores it.
Value AsWritten(const Parameter& row, double value) {
  // Value is a variant, and two variants are equal when they hold the same type as well as the
  // same value. The integer 1, true and 1.0 all differ, so comparing with this result also checks
  // which setter was used.
  switch (row.type) {
    case host::ValueType::Int32:
      return static_cast<int32_t>(value);
    case host::ValueType::Bool:
      return value != 0;
    default:
      return value;
  }
}

TEST(InitialValues, EveryRowWithOneWithItsValueAndWriterTypeAndNothingElse) {
  ParameterContainer c;
  WriteInitialValues(c);
  size_t written = 0;
  for (const Parameter& row : PARAMETERS) {
    if (!row.initialValue.IsNumber()) continue;
    ++written;
    const Value* got = c.Find(row.id);
    ASSERT_NE(got, nullptr) << row.identifier;
    EXPECT_EQ(*got, AsWritten(row, row.initialValue.number)) << row.identifier;
  }
  // 999, 3000, 3001 and 1027 are left out; 4020 is never used.
  EXPECT_EQ(c.Values().size(), written);
  for (int32_t absent : {999, 1027, 3000, 3001, 4020}) EXPECT_FALSE(c.Has(absent)) << absent;
}

// A container holding every id with a value unlike any default, so a missing read shows.
ParameterContainer PoisonedContainer() {
  ParameterContainer c;
  WriteInitialValues(c);
  // This has to be a copy, since the loop below writes to the container whose values it walks.
  const auto initial = c.Values();
  for (const auto& [id, value] : initial) {
    if (std::holds_alternative<int32_t>(value)) c.SetInt32(id, 77);
    if (std::holds_alternative<double>(value)) c.SetFloat(id, 7.25);
  }
  // Booleans have just two values, so each is set by hand to the opposite of its reading default.
  // The gradient is also added by hand, because a new object has no such entry and the loop above
  // would miss it.
  for (int32_t id : {BRANCH_LIMIT_DEPTH, OUTPUT_MESH, OUTPUT_LEAVES, ROOT_LIMIT_DEPTH}) {
    c.SetBool(id, false);
  }
  c.SetBool(ROOT_ENABLE, true);
  c.SetInt32(LEAF_SCALE_GRADIENT, 77);
  return c;
}

// What a row's field holds after loading `read` from the container, by the conversions the
// build promises: a float to the nearest float, lengths at least 1e-5, LEAF_ALIGN in hundredths
// truncated toward zero, ROOT_GRAVITY negated.
double Loaded(const Parameter& row, double read) {
  switch (row.conversion) {
    case Conversion::Length:
      // The value is narrowed to float before the comparison, so a length of exactly 1e-5 meets
      // the floor as an equal and is not changed by it.
      return std::max(static_cast<float>(read), 1e-5f);
    case Conversion::PercentOfFloat:
      return std::trunc(read * 100);
    case Conversion::Negated:
      return -static_cast<float>(read);
    case Conversion::None:
      break;
  }
  // Integers and booleans pass unchanged; just float rows without a conversion are rounded here.
  return row.type == host::ValueType::Float ? F(read) : read;
}

TEST(LoadParameters, EachMissingIdTakesItsReadingDefault) {
  const ParameterContainer poisoned = PoisonedContainer();
  for (const Parameter& row : PARAMETERS) {
    if (row.field.empty()) continue;
    if (!row.readingDefault.IsNumber()) {
      // Only the levels fall back to the previous load's; tested on their own below.
      EXPECT_EQ(row.id, BRANCH_LEVELS);
      continue;
    }
    const double expected = Loaded(row, row.readingDefault.number);
    BuildInput s;
    LoadParameters(poisoned, s);
    // The first load puts the poison into the field, and this assertion makes sure it differs from
    // the default. The second load uses the same records, so a field that it skipped would still
    // show the poison and fail.
    ASSERT_NE(FieldValue(s, row), expected) << row.identifier << " poison equals the default";
    ParameterContainer c = poisoned;
    c.Remove(row.id);
    LoadParameters(c, s);
    EXPECT_EQ(FieldValue(s, row), expected) << row.identifier;
  }
}

TEST(LoadParameters, DefaultsDifferFromInitialsWhereTheTableSaysSo) {
  ParameterContainer c;
  WriteInitialValues(c);
  c.Remove(BRANCH_WOBBLE);
  c.Remove(ROOT_WOBBLE);
  BuildInput s;
  // Preset to 9 so that the 0 checked below proves that the load wrote the field and did not
  // merely leave it alone.
  s.branch.leafScaleGradient = 9;
  LoadParameters(c, s);
  // The two wobbles have different reading defaults, 0.8 for branches and 0 for roots, so one
  // cannot stand in for the other.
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
  // The records themselves are the memory: the load of 3 stays in the field, and a container
  // without the id leaves it there. Fresh records would give 4 again.
  LoadParameters(empty, s);
  EXPECT_EQ(s.branch.levels, 3);
}

TEST(LoadParameters, InitialValuesLoadConvertedAndFloatsAsTheNearestFloat) {
  ParameterContainer c;
  WriteInitialValues(c);
  BuildInput s;
  LoadParameters(c, s);
  for (const Parameter& row : PARAMETERS) {
    if (row.field.empty()) continue;
    // A row without an initial value is absent from the container, so its reading default is what
    // gets loaded.
    const double expected =
        row.initialValue.IsNumber() ? row.initialValue.number : row.readingDefault.number;
    EXPECT_EQ(FieldValue(s, row), Loaded(row, expected)) << row.identifier;
  }
  // Just above the midpoint between 1 and the next float: rounds up, truncation would not.
  c.SetFloat(BRANCH_RADIUS, 1.0 + 0x1p-24 + 0x1p-40);
  LoadParameters(c, s);
  // Without the 2^-40 the value would be an exact tie, and ties round to the even neighbour, which
  // is 1. The small excess is what makes rounding up the right answer.
  EXPECT_EQ(s.branch.radius, 1.0f + 0x1p-23f);
}

TEST(LoadParameters, LengthsBelowTheFloorLoadAsOneHundredThousandth) {
  struct Case {
    double value;
    float expected;
  };
  // Zero, negative and tiny lengths are raised to the floor, the floor itself stays, and 2e-5
  // passes through as a float.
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
  // 0.555 becomes 55.5 and then 55, where rounding would give 56. -0.019 becomes -1.9 and then -1,
  // where rounding down would give -2.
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
  // The bound is levels times segments minus one, so 4 by 4 allows at most 15: 20 and 16 are
  // lowered, 15 stays. There is no lower bound, so -3 is kept. With no levels or no segments the
  // bound is -1, which lowers 0 but leaves -1 alone.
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
    // The change count has to stay still when nothing is clamped, so that a build with a valid
    // setting does not mark its own container as changed.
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
    // Any value but 0 counts as having leaves, including the -1 that the clamp produces for a path
    // without segments.
    const bool leaves = k.leafSegments != 0;
    // The depth rows follow their own limit flag and three leaf rows follow the segments. Every
    // other id listed is enabled in all four cases, even 4020, which no row uses.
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
  // Fresh records have both depth limits on and leaf segments of 0; this is the state a host query
  // meets before the first build.
  const BuildInput s;
  for (int32_t id : {1001, 1022, 4014, 4015}) EXPECT_TRUE(IsParameterEnabled(s, id)) << id;
  for (int32_t id : {1023, 1026, 1027}) EXPECT_FALSE(IsParameterEnabled(s, id)) << id;
}

}  // namespace
}  // namespace sylvek
