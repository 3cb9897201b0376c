// Tests of leaf placement: which segments carry leaves, their orientation, source, scale and
// what happens when a source or an instance is missing.
#include "source/growth/leaves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "host/ids.h"
#include "source/growth/branch.h"
#include "source/growth/frame.h"
#include "source/growth/profile.h"
#include "source/growth/variation.h"
#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

constexpr double PI = std::numbers::pi;
constexpr int32_t N = 16;        // 4 levels of 4 segments
constexpr double E = 115.0 / 4;  // segment length of the trunk

void ExpectAxis(const host::Vector& got, double x, double y, double z, const std::string& what) {
  EXPECT_NEAR(got.x, x, 1e-5) << what;
  EXPECT_NEAR(got.y, y, 1e-5) << what;
  EXPECT_NEAR(got.z, z, 1e-5) << what;
}

void ExpectAxes(const host::Matrix& got, const host::Matrix& want, const std::string& what) {
  ExpectAxis(got.v1, want.v1.x, want.v1.y, want.v1.z, what + " axis 0");
  ExpectAxis(got.v2, want.v2.x, want.v2.y, want.v2.z, what + " axis 1");
  ExpectAxis(got.v3, want.v3.x, want.v3.y, want.v3.z, what + " axis 2");
}

// A straight trunk of equal segments without children, every segment carrying one leaf.
class Leaves : public test::GrowthTest {
 protected:
  void SetUp() override {
    GrowthTest::SetUp();
    test::NoVariation(input);
    input.branch.children = 0;
    input.branch.lengthRatio = 1;
    input.branch.leafSegments = N - 1;
  }
  // The segment a leaf of the straight trunk sits on, from its height.
  static int32_t SegmentOf(const host::BaseObject* leaf) {
    return static_cast<int32_t>(std::lround(leaf->Position().y / E)) - 1;
  }
  std::vector<int32_t> SegmentsOf(int slot) const {
    std::vector<int32_t> segments;
    for (const host::BaseObject* leaf : tree.instances[slot]) {
      segments.push_back(SegmentOf(leaf));
    }
    return segments;
  }
  size_t Made() const { return tree.instances[0].size() + tree.instances[1].size(); }
};

// Only the tip segment carries leaves; without pitch, variation and align a leaf's axes are
// the tip segment's bent frame.
TEST_F(Leaves, TipLeafTakesTheBentFrame) {
  input.branch.leafSegments = 0;
  input.branch.leafRoll = 0.7f;  // neither roll nor spin turns a tip leaf
  input.branch.leafSpin = 0.4f;
  input.branch.bendX = 0.3f;
  input.branch.bendZ = -0.2f;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), 1u);
  Frame tip;
  for (int32_t k = 0; k < N; ++k) {
    RotateAxes(tip, Pair::ZY, 0.3f / static_cast<float>(N));
    RotateAxes(tip, Pair::XY, -0.2f / static_cast<float>(N));
  }
  const host::BaseObject& leaf = *tree.instances[0][0];
  auto widen = [](const Vec3f& v) { return host::Vector{v.x, v.y, v.z}; };
  ExpectAxes(leaf.Axes(), {{}, widen(tip.axis[0]), widen(tip.axis[1]), widen(tip.axis[2])},
             "tip leaf");
  EXPECT_EQ(leaf.Position(), Points()[N * 16]);  // the collapsed tip ring
}

// Pitch turns a leaf about the branch's axis, from axis 2 toward axis 0.
TEST_F(Leaves, PitchTurnsAboutTheBranchAxis) {
  input.branch.leafSegments = 0;
  input.branch.leafPitch = 0.5f;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), 1u);
  const host::Matrix& axes = tree.instances[0][0]->Axes();
  const double c = std::cos(0.5), s = std::sin(0.5);
  ExpectAxes(axes, {{}, {c, 0, -s}, {0, 1, 0}, {s, 0, c}}, "pitched tip leaf");
}

// Initial values, one source: one leaf on the tip of each of the 64 tubes, set up as an
// instance of the source.
TEST_F(Leaves, InitialValuesOneLeafPerTubeTip) {
  test::LoadInitialValues(input);
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), 64u);
  EXPECT_TRUE(tree.instances[1].empty());
  EXPECT_EQ(work.leafCounter, 64);
  const std::vector<host::Vector> points(Points(), Points() + PointCount());
  std::vector<host::Vector> seen;
  for (const host::BaseObject* leaf : tree.instances[0]) {
    EXPECT_EQ(leaf->Type(), host::OBJECT_INSTANCE);
    EXPECT_EQ(leaf->Name(), "Instance1");
    EXPECT_EQ(leaf->ReferenceObject(), generator->FirstChild());
    EXPECT_EQ(leaf->Data().GetInt32(host::INSTANCE_MODE), 1);
    EXPECT_EQ(leaf->Parent(), nullptr);
    EXPECT_EQ(leaf->Scale(), (host::Vector{1, 1, 1}));
    EXPECT_EQ(leaf->Axes().offset, host::Vector{});
    EXPECT_NE(std::find(points.begin(), points.end(), leaf->Position()), points.end())
        << "a leaf off every tube tip";
    EXPECT_EQ(std::find(seen.begin(), seen.end(), leaf->Position()), seen.end()) << "two leaves";
    seen.push_back(leaf->Position());
  }
}

// leafSegments = N − 1: one leaf per segment call, that is per strip of quadrangles.
TEST_F(Leaves, EverySegmentCarriesLeavesWhenAllSegmentsAsked) {
  test::LoadInitialValues(input);
  input.branch.leafSegments = N - 1;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  EXPECT_EQ(tree.instances[0].size(), test::Strips(Mesh()).size());
}

// On the path, not on the wobbled ring centre; from segment 0 on.
TEST_F(Leaves, LeafPointIsTheSegmentEndOnThePath) {
  input.variation.branchWobble = 0.25f;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), static_cast<size_t>(N));
  for (int32_t k = 0; k < N; ++k) {
    const host::Vector& at = tree.instances[0][k]->Position();
    EXPECT_EQ(at.x, 0) << k;
    EXPECT_NEAR(at.y, (k + 1) * E, 1e-3) << k;
    EXPECT_EQ(at.z, 0) << k;
  }
}

// Leaves are placed whether or not their segment emitted geometry.
TEST_F(Leaves, PlacedOnSegmentsThinnerThanMinRadius) {
  test::LoadInitialValues(input);
  input.branch.minRadius = 20;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  EXPECT_EQ(PointCount(), 16);
  EXPECT_EQ(tree.instances[0].size(), 64u);
}

TEST_F(Leaves, LeafCountZeroPlacesNothing) {
  input.branch.leafCount = 0;
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  EXPECT_EQ(Made(), 0u);
  EXPECT_EQ(work.leafCounter, 0);
}

// Four leaves a segment: quarter turns around the branch, each segment below turned by
// leafSpin less; on the tip neither spin nor the quarter turn.
TEST_F(Leaves, FourLeavesAtQuarterTurnsSpunPerSegment) {
  const float spin = 0.3f;
  input.branch.leafSegments = 2;
  input.branch.leafCount = 4;
  input.branch.leafSpin = spin;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  const auto& leaves = tree.instances[0];
  ASSERT_EQ(leaves.size(), 12u);
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t k = N - 3 + s;
    for (int32_t j = 0; j < 4; ++j) {
      const host::BaseObject& leaf = *leaves[s * 4 + j];
      const std::string what = "segment " + std::to_string(k) + " leaf " + std::to_string(j);
      EXPECT_NEAR(leaf.Position().y, (k + 1) * E, 1e-3) << what;
      if (k == N - 1) {
        ExpectAxis(leaf.Axes().v2, 0, 1, 0, what);
        continue;
      }
      const double p3 = k * spin + j * PI / 2;
      ExpectAxis(leaf.Axes().v2, -std::sin(p3), 0, std::cos(p3), what);
    }
  }
}

struct RatioCase {
  const char* name;
  int32_t ratio;
  size_t slot0, slot1;
};

class LeafRatio : public test::GrowthTest, public testing::WithParamInterface<RatioCase> {};

TEST_P(LeafRatio, SharesOfTheTwoSources) {
  input.branch.leafRatio = GetParam().ratio;
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), GetParam().slot0);
  ASSERT_EQ(tree.instances[1].size(), GetParam().slot1);
  for (int s = 0; s < 2; ++s) {
    for (const host::BaseObject* leaf : tree.instances[s]) {
      EXPECT_EQ(leaf->Name(), s == 0 ? "Instance1" : "Instance2");
      EXPECT_EQ(leaf->ReferenceObject(),
                s == 0 ? generator->FirstChild() : generator->FirstChild()->Next());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeafRatio,
                         testing::Values(RatioCase{"All100", 100, 64, 0},
                                         RatioCase{"None0", 0, 0, 64}),
                         test::CaseName{});

// 99: the one leaf counted leafSegments × leafCount, the first on the trunk's tip segment,
// comes from slot 1 at size 1; all others from slot 0 at their gradient size.
TEST_F(Leaves, Ratio99OneSecondSourceLeafOnTheTrunkTip) {
  test::LoadInitialValues(input);
  input.branch.leafRatio = 99;
  input.branch.leafSegments = 1;
  input.branch.leafCount = 2;
  input.branch.leafScaleGradient = 50;
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[1].size(), 1u);
  EXPECT_EQ(tree.instances[0].size(), 64u * 2 * 2 - 1);
  const host::BaseObject& second = *tree.instances[1][0];
  EXPECT_EQ(second.Name(), "Instance2");
  EXPECT_EQ(second.Position(), Points()[N * 16]);  // the trunk's tip ring
  EXPECT_EQ(second.Scale(), (host::Vector{1, 1, 1}));
  for (const host::BaseObject* leaf : tree.instances[0]) {
    EXPECT_LT(leaf->Scale().x, 0.5);
  }
}

// The slot of leaf m follows V(m); a missing source leaves its leaves out but they still
// count, so the choice of every later leaf stays where it was.
TEST_F(Leaves, NullSourceStillAdvancesTheCounter) {
  input.branch.leafRatio = 50;
  auto both = test::Generator(2);
  ASSERT_TRUE(Build(both.get()).Built());
  const std::vector<int32_t> first = SegmentsOf(0);
  std::vector<int32_t> expected0, expected1;
  for (int32_t m = 0; m < N; ++m) {
    const bool second = 0.5f <= (Variation(g_variation, m) + 1.0f) / 2.0f;
    (second ? expected1 : expected0).push_back(m);
  }
  EXPECT_EQ(first, expected0);
  EXPECT_EQ(SegmentsOf(1), expected1);
  ASSERT_FALSE(expected0.empty());
  ASSERT_FALSE(expected1.empty());

  auto one = test::Generator(1);
  ASSERT_TRUE(Build(one.get()).Built());
  EXPECT_EQ(SegmentsOf(0), expected0);
  EXPECT_TRUE(tree.instances[1].empty());
  EXPECT_EQ(work.leafCounter, N);
}

// (V(35) + 1) / 2 is 0.51 in float: a ratio of 51 sends that leaf to slot 1.
TEST_F(Leaves, DrawEqualToTheRatioChoosesTheSecondSource) {
  ASSERT_EQ((Variation(g_variation, 35) + 1.0f) / 2.0f, 0.51f);
  input.branch.levels = 10;
  input.branch.leafSegments = 39;
  input.branch.leafRatio = 51;
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  std::vector<int32_t> expected[2];
  for (int32_t m = 0; m < 40; ++m) {
    expected[0.51f <= (Variation(g_variation, m) + 1.0f) / 2.0f ? 1 : 0].push_back(m);
  }
  EXPECT_NE(std::find(expected[1].begin(), expected[1].end(), 35), expected[1].end());
  EXPECT_EQ(SegmentsOf(0), expected[0]);
  EXPECT_EQ(SegmentsOf(1), expected[1]);
}

// Leaf j ≥ 1 of segment k passes the keep test at index k + j; leaf 0 is never tested.
TEST_F(Leaves, SkipNeverDropsTheFirstLeaf) {
  input.branch.leafCount = 2;
  input.variation.leafSkip = 0.5f;  // keeps entries above -0.01
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  std::vector<int32_t> expected;
  for (int32_t k = 0; k < N; ++k) {
    expected.push_back(k);
    if (Variation(g_variation, k + 1) > -0.01f) expected.push_back(k);
  }
  EXPECT_EQ(SegmentsOf(0), expected);
  EXPECT_EQ(work.leafCounter, static_cast<int64_t>(expected.size()));
}

TEST_F(Leaves, HostWithoutInstanceSkipsThatLeafOnly) {
  input.branch.leafRatio = 50;
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  std::vector<int32_t> expected[2] = {SegmentsOf(0), SegmentsOf(1)};
  for (auto& segments : expected) std::erase(segments, 2);  // the third leaf made

  host::InjectAllocationFailure(host::Allocation::Instance, 2);
  ASSERT_TRUE(Build(generator.get()).Built());
  EXPECT_EQ(SegmentsOf(0), expected[0]);
  EXPECT_EQ(SegmentsOf(1), expected[1]);
  EXPECT_EQ(Made(), static_cast<size_t>(N - 1));
  EXPECT_EQ(work.leafCounter, N);
}

struct GradientCase {
  const char* name;
  int32_t gradient;
  double (*scale)(int32_t k);
};

class LeafScaleGradient : public Leaves, public testing::WithParamInterface<GradientCase> {};

TEST_P(LeafScaleGradient, SizeAlongThePath) {
  input.branch.leafScaleGradient = GetParam().gradient;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), static_cast<size_t>(N));
  for (int32_t k = 0; k < N; ++k) {
    const double s = GetParam().scale(k);
    const host::Vector& got = tree.instances[0][k]->Scale();
    EXPECT_NEAR(got.x, s, 1e-6) << k;
    EXPECT_EQ(got.y, got.x) << k;
    EXPECT_EQ(got.z, got.x) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeafScaleGradient,
    testing::Values(GradientCase{"None", 0, [](int32_t) { return 1.0; }},
                    GradientCase{"GrowToTip", 100, [](int32_t k) { return k / 16.0; }},
                    GradientCase{"ShrinkToTip", -100, [](int32_t k) { return 1 - k / 16.0; }},
                    GradientCase{"HalfGrow", 50, [](int32_t k) { return 0.5 * k / 16.0; }}),
    test::CaseName{});

// p = |gradient| / 100 and the product are double, as instance scales are; only f is float.
TEST_F(Leaves, ScaleGradientIsFormedInDouble) {
  for (const int32_t gradient : {37, -37}) {
    input.branch.leafScaleGradient = gradient;
    auto generator = test::Generator(1);
    ASSERT_TRUE(Build(generator.get()).Built());
    ASSERT_EQ(tree.instances[0].size(), static_cast<size_t>(N));
    for (int32_t k = 0; k < N; ++k) {
      const float f = 1.0f - static_cast<float>(k) / static_cast<float>(N);
      const double p = 0.37;
      const double s = gradient < 0 ? p * f : p - p * f;
      EXPECT_EQ(tree.instances[0][k]->Scale().x, s) << gradient << " at " << k;
    }
  }
}

struct AlignCase {
  const char* name;
  int32_t align;
  float roll;          // turns the leaf below the tip straight down or up before aligning
  float spin;          // turns the heading of the leaf below the tip by 14 · spin
  host::Vector below;  // axis 1 of the leaf below the tip
  host::Vector tip;    // axis 1 of the tip leaf, straight up before aligning
};

class LeafAlign : public Leaves, public testing::WithParamInterface<AlignCase> {};

TEST_P(LeafAlign, AxisOneTurnedTowardDownOrUp) {
  const AlignCase& c = GetParam();
  input.branch.leafSegments = 1;
  input.branch.leafRoll = c.roll;
  input.branch.leafSpin = c.spin;
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  ASSERT_EQ(tree.instances[0].size(), 2u);
  const host::Matrix unaligned[2] = {tree.instances[0][0]->Axes(), tree.instances[0][1]->Axes()};
  input.branch.leafAlign = c.align;
  ASSERT_TRUE(Build(generator.get()).Built());
  const host::BaseObject& below = *tree.instances[0][0];
  const host::BaseObject& tip = *tree.instances[0][1];
  ExpectAxis(below.Axes().v2, c.below.x, c.below.y, c.below.z, "below the tip");
  ExpectAxis(tip.Axes().v2, c.tip.x, c.tip.y, c.tip.z, "tip");
  // A leaf already where the align points is not turned at all.
  for (int i = 0; i < 2; ++i) {
    const host::Vector& want = i == 0 ? c.below : c.tip;
    const host::Vector& had = unaligned[i].v2;
    if (std::abs(want.y - had.y) < 1e-6) {
      ExpectAxes(tree.instances[0][i]->Axes(), unaligned[i], "unturned");
    }
  }
}

const float QUARTER = static_cast<float>(PI / 2);
const double HALF_SQRT2 = std::sqrt(0.5);

INSTANTIATE_TEST_SUITE_P(
    Cases, LeafAlign,
    testing::Values(AlignCase{"Off", 0, 0, 0, {0, 0, 1}, {0, 1, 0}},
                    AlignCase{"Down", 100, 0, 0, {0, -1, 0}, {0, -1, 0}},
                    AlignCase{"Up", -100, 0, 0, {0, 1, 0}, {0, 1, 0}},
                    AlignCase{"HalfDown", 50, 0, 0, {0, -HALF_SQRT2, HALF_SQRT2}, {0, 0, 1}},
                    AlignCase{"HalfUp", -50, 0, 0, {0, HALF_SQRT2, HALF_SQRT2}, {0, 1, 0}},
                    // The heading stays where it was.
                    AlignCase{
                        "HalfDownTurned",
                        50,
                        0,
                        0.05f,
                        {-std::sin(0.7) * HALF_SQRT2, -HALF_SQRT2, std::cos(0.7) * HALF_SQRT2},
                        {0, 0, 1}},
                    AlignCase{"AlreadyDown", 100, -QUARTER, 0, {0, -1, 0}, {0, -1, 0}},
                    AlignCase{"AlreadyUp", -100, QUARTER, 0, {0, 1, 0}, {0, 1, 0}}),
    test::CaseName{});

// The counting pass advances the counter but makes no instance and writes no point.
TEST_F(Leaves, CountingPassMakesNothing) {
  host::BaseObject source(host::OBJECT_NULL);
  input.leafSources[0] = &source;
  const BranchSystem& b = input.branch;
  work.input = &input;
  BuildRadiusProfile(work.branch.radiusProfile, b.levels, b.segmentsPerLevel, b.length,
                     b.lengthRatio, b.radius);
  Vec3f ring[RING_CAPACITY] = {};
  BuildFirstRing(ring, b.sides, b.radius);
  work.mesh = {};
  work.leafCounter = 0;
  GrowBranch(work, Pass::Count, {{Frame{}, {}, b.length, 1, b.sides, 0, 0, 0}, ring});
  EXPECT_EQ(work.leafCounter, N);
  EXPECT_TRUE(work.instances[0].empty());
  EXPECT_EQ(work.branch.pointCount, 16 * (N + 1));
}

}  // namespace
}  // namespace sylvek
