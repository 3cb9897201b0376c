// Tests of the growth's own sine, cosine and arc tangent: pinned bits where C libraries disagree
// with each other, the special cases, and a tree that once depended on the processor.
#include "source/growth/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

uint32_t Bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

// Where glibc's sinf/cosf built without fused steps differ from the ones built with them (the
// growth's reference): input, sine and cosine as the reference gives them.
struct Pinned {
  uint32_t input;
  uint32_t sine;
  uint32_t cosine;
};

constexpr Pinned DISAGREEING[] = {
    {0x418a3adb, 0xbf800000, 0xb7b4f770},  // 17.278738
    {0x418a3adc, 0xbf800000, 0xb7a4f770},  // 17.2787399
    {0x418a3add, 0xbf800000, 0xb794f770},  // 17.2787418
    {0x418a3ade, 0xbf800000, 0xb784f770},  // 17.2787437
    {0x41bc76d9, 0xbf7fff80, 0xbb803f6b},  // 23.5580311
    {0x4202eb4b, 0x3f779884, 0x3e821ce2},  // 32.7297783
    {0x4255b0a9, 0xbc7d08a9, 0xbf7ff82f},  // 53.4225197
    {0x42687a55, 0x3f800000, 0xb552257c},  // 58.1194649
    {0x4280ce28, 0x3f800000, 0x34fdd672},  // 64.4026489
    {0x42870e40, 0xbf7ff72d, 0xbc866cc4},  // 67.527832
    {0x42a35c07, 0xbadaa3b4, 0x3f7fffe9},  // 81.6797409
    {0x42a35d44, 0x3a44b889, 0x3f7ffffb},  // 81.6821594
    {0x42a97360, 0x3dc7b08a, 0xbf7ec7ba},  // 84.7253418
    {0x42c55faa, 0xbf767f39, 0xbe8a34d1},  // 98.6868439
    {0x42cf5854, 0x382ee64e, 0xbf800000},  // 103.672516
    {0x42d8d23e, 0x3f7fea63, 0xbcd25ea8},  // 108.410629
    {0x42e87a55, 0xb5d2257c, 0xbf800000},  // 116.23893
    {0xc18a3adb, 0x3f800000, 0xb7b4f770},  // -17.278738
    {0xc18a3adc, 0x3f800000, 0xb7a4f770},  // -17.2787399
    {0xc18a3add, 0x3f800000, 0xb794f770},  // -17.2787418
    {0xc18a3ade, 0x3f800000, 0xb784f770},  // -17.2787437
    {0xc1bc76d9, 0x3f7fff80, 0xbb803f6b},  // -23.5580311
    {0xc202eb4b, 0xbf779884, 0x3e821ce2},  // -32.7297783
    {0xc255b0a9, 0x3c7d08a9, 0xbf7ff82f},  // -53.4225197
    {0xc2687a55, 0xbf800000, 0xb552257c},  // -58.1194649
    {0xc280ce28, 0xbf800000, 0x34fdd672},  // -64.4026489
    {0xc2870e40, 0x3f7ff72d, 0xbc866cc4},  // -67.527832
    {0xc2a35c07, 0x3adaa3b4, 0x3f7fffe9},  // -81.6797409
    {0xc2a35d44, 0xba44b889, 0x3f7ffffb},  // -81.6821594
    {0xc2a97360, 0xbdc7b08a, 0xbf7ec7ba},  // -84.7253418
    {0xc2c55faa, 0x3f767f39, 0xbe8a34d1},  // -98.6868439
    {0xc2cf5854, 0xb82ee64e, 0xbf800000},  // -103.672516
    {0xc2d8d23e, 0xbf7fea63, 0xbcd25ea8},  // -108.410629
    {0xc2e87a55, 0x35d2257c, 0xbf800000},  // -116.23893
};

TEST(Trig, InputsWhereLibrariesDisagreeGiveTheReferenceBits) {
  for (const Pinned& p : DISAGREEING) {
    const float x = std::bit_cast<float>(p.input);
    float s = 0;
    float c = 0;
    SineCosine(x, s, c);
    EXPECT_EQ(Bits(Sine(x)), p.sine) << std::hexfloat << x;
    EXPECT_EQ(Bits(Cosine(x)), p.cosine) << std::hexfloat << x;
    EXPECT_EQ(Bits(s), p.sine) << std::hexfloat << x;
    EXPECT_EQ(Bits(c), p.cosine) << std::hexfloat << x;
  }
}

TEST(Trig, SineAndCosineKeepTheirEdges) {
  const float inf = INFINITY;
  // Tiny arguments: the sine is the argument (keeping a zero's sign), the cosine one.
  for (float x : {0.0f, -0.0f, 0x1p-149f, -0x1p-126f, 0x1.fffffep-13f}) {
    EXPECT_EQ(Bits(Sine(x)), Bits(x)) << std::hexfloat << x;
    EXPECT_EQ(Bits(Cosine(x)), Bits(1.0f)) << std::hexfloat << x;
  }
  for (float x : {inf, -inf, std::nanf("")}) {
    EXPECT_TRUE(std::isnan(Sine(x))) << x;
    EXPECT_TRUE(std::isnan(Cosine(x))) << x;
  }
  // Either side of the fast reduction's limit and a huge argument, from the reference.
  struct Case {
    float x;
    uint32_t sine;
    uint32_t cosine;
  };
  const Case cases[] = {
      {0x1.921fb4p-1f, 0x3f3504f3, 0x3f3504f4}, {0x1.921fb6p-1f, 0x3f3504f3, 0x3f3504f3},
      {0x1.dffffep6f, 0x3f14a287, 0x3f506e74},  {120.0f, 0x3f14a2ef, 0x3f506e2a},
      {-120.0f, 0xbf14a2ef, 0x3f506e2a},        {0x1p30f, 0xbf1e091b, 0x3f4965a3},
      {-3.0e38f, 0xbf5ff9c4, 0xbef7f57c},       {0x1.fffffep127f, 0xbf0599b3, 0x3f5a5f96},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(Sine(c.x)), c.sine) << std::hexfloat << c.x;
    EXPECT_EQ(Bits(Cosine(c.x)), c.cosine) << std::hexfloat << c.x;
  }
}

TEST(Trig, Atan2KeepsZerosInfinitiesAndQuadrants) {
  const float inf = INFINITY;
  const float sub = 0x1p-149f;
  const float min = 0x1p-126f;
  struct Case {
    float y;
    float x;
    float want;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0x0p+0f},
      {-0.0f, 0.0f, -0x0p+0f},
      {0.0f, -0.0f, 0x1.921fb6p+1f},
      {-0.0f, -0.0f, -0x1.921fb6p+1f},
      {0.0f, -1.0f, 0x1.921fb6p+1f},
      {-0.0f, -1.0f, -0x1.921fb6p+1f},
      {0.0f, 1.0f, 0x0p+0f},
      {1.0f, 0.0f, 0x1.921fb6p+0f},
      {-1.0f, -0.0f, -0x1.921fb6p+0f},
      {inf, inf, 0x1.921fb6p-1f},
      {-inf, inf, -0x1.921fb6p-1f},
      {inf, -inf, 0x1.2d97c8p+1f},
      {-inf, -inf, -0x1.2d97c8p+1f},
      {1.0f, inf, 0x0p+0f},
      {-1.0f, inf, -0x0p+0f},
      {1.0f, -inf, 0x1.921fb6p+1f},
      {-1.0f, -inf, -0x1.921fb6p+1f},
      {inf, 1.0f, 0x1.921fb6p+0f},
      {-inf, -1.0f, -0x1.921fb6p+0f},
      {sub, 1.0f, 0x1p-149f},
      {sub, sub, 0x1.921fb6p-1f},
      {1.0f, sub, 0x1.921fb6p+0f},
      {sub, -1.0f, 0x1.921fb6p+1f},
      {-sub, -sub, -0x1.2d97c8p+1f},
      {min, sub, 0x1.921fb4p+0f},
      {1.0f, 1.0f, 0x1.921fb6p-1f},
      {1.0f, -1.0f, 0x1.2d97c8p+1f},
      {-1.0f, -1.0f, -0x1.2d97c8p+1f},
      {-1.0f, 1.0f, -0x1.921fb6p-1f},
      // Past 2^25 the arc tangent is π/2 rounded up; the breakpoints of its reduction.
      {0x1p25f, 1.0f, 0x1.921fb6p+0f},
      {0x1.fffffep24f, 1.0f, 0x1.921fb4p+0f},
      {0x1p-30f, -1.0f, 0x1.921fb6p+1f},
      {0.4375f, 1.0f, 0x1.a64eecp-2f},
      {2.4375f, -1.0f, 0x1.f5c9f8p+0f},
      {3.0f, -7.0f, 0x1.5e4c36p+1f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(Atan2(c.y, c.x)), Bits(c.want)) << std::hexfloat << c.y << ", " << c.x;
  }
  for (auto [y, x] : {std::pair{std::nanf(""), 1.0f}, std::pair{1.0f, std::nanf("")},
                      std::pair{inf, std::nanf("")}}) {
    EXPECT_TRUE(std::isnan(Atan2(y, x)));
  }
}

uint64_t Fnv1a(const std::vector<unsigned char>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// This twist turns branches by angles among the disagreeing inputs: with the C library's
// functions the tree depended on whether the processor had FMA.
TEST(Trig, TwistOnceDependentOnTheProcessorGrowsItsOwnTree) {
  BuildInput s;
  test::LoadInitialValues(s);
  test::NoVariation(s);
  s.branch.twist = 5.497776031494141f;
  BuiltTree tree;
  GrowthState work;
  ASSERT_TRUE(test::Rebuild(s, tree, nullptr, {}, &work).Built());
  EXPECT_EQ(Fnv1a(test::HostBytes(tree, work)), 0xbfd5ac00c700da87ull);
  test::ReleaseResults(tree);
}

}  // namespace
}  // namespace sylvek
