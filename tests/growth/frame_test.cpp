// Tests of the frame operations: turning component pairs, frames and frame products.
#include "source/growth/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "source/growth/frame_cache.h"

namespace sylvek {
namespace {

constexpr float EPS = 1e-6f;

void ExpectVec(const Vec3f& got, float x, float y, float z) {
  EXPECT_NEAR(got.x, x, EPS);
  EXPECT_NEAR(got.y, y, EPS);
  EXPECT_NEAR(got.z, z, EPS);
}

// An unremarkable frame: the identity turned by two angles.
Frame Tilted() {
  Frame f;
  RotateFrame(f, 0.4f, 1.1f);
  return f;
}

TEST(RotatePair, AngleZeroKeepsBoth) {
  float a = 0.3f, b = -2.5f;
  RotatePair(a, b, 0);
  EXPECT_EQ(a, 0.3f);
  EXPECT_EQ(b, -2.5f);
}

TEST(RotatePair, QuarterTurnTakesAToB) {
  float a = 1, b = 0;
  RotatePair(a, b, static_cast<float>(std::numbers::pi / 2));
  EXPECT_NEAR(a, 0, EPS);
  EXPECT_NEAR(b, 1, EPS);
}

TEST(RotatePair, UsesEntryValuesOnBothSides) {
  float a = 2, b = 3;
  const float angle = 0.7f;
  const float c = std::cos(angle), s = std::sin(angle);
  RotatePair(a, b, angle);
  EXPECT_EQ(a, 2 * c - 3 * s);
  EXPECT_EQ(b, 2 * s + 3 * c);
}

TEST(RotateFrame, ZeroAnglesKeepTheFrame) {
  Frame f = Tilted();
  const Frame before = f;
  RotateFrame(f, 0, 0);
  EXPECT_EQ(f, before);
}

TEST(RotateFrame, BetaAloneTurnsXZ) {
  const float beta = 0.9f;
  Frame f;
  RotateFrame(f, 0, beta);
  ExpectVec(f.axis[0], std::cos(beta), 0, std::sin(beta));
  ExpectVec(f.axis[1], 0, 1, 0);
  ExpectVec(f.axis[2], -std::sin(beta), 0, std::cos(beta));
}

TEST(RotateFrame, AlphaAloneTurnsYZ) {
  const float alpha = 0.6f;
  Frame f;
  RotateFrame(f, alpha, 0);
  ExpectVec(f.axis[0], 1, 0, 0);
  ExpectVec(f.axis[1], 0, std::cos(alpha), std::sin(alpha));
  ExpectVec(f.axis[2], 0, -std::sin(alpha), std::cos(alpha));
}

TEST(RotateFrame, BothAnglesOnAxisOne) {
  const float alpha = 0.6f, beta = -2.2f;
  Frame f;
  RotateFrame(f, alpha, beta);
  ExpectVec(f.axis[1], -std::sin(alpha) * std::sin(beta), std::cos(alpha),
            std::sin(alpha) * std::cos(beta));
}

TEST(ComposeFrame, IdentityOnEitherSide) {
  const Frame b = Tilted();
  Frame a = b;
  ComposeFrame(a, Frame{});
  EXPECT_EQ(a, b);  // identity b: a unchanged
  Frame copy;
  ComposeFrame(copy, b);
  EXPECT_EQ(copy, b);  // identity a: a copy of b
}

TEST(ComposeFrame, LeansAxisOneTowardAxisTwo) {
  const float alpha = 0.35f;
  const Frame b = Tilted();
  Frame a;
  RotateFrame(a, alpha, 0);
  ComposeFrame(a, b);
  const Vec3f& b1 = b.axis[1];
  const Vec3f& b2 = b.axis[2];
  ExpectVec(a.axis[1], std::cos(alpha) * b1.x + std::sin(alpha) * b2.x,
            std::cos(alpha) * b1.y + std::sin(alpha) * b2.y,
            std::cos(alpha) * b1.z + std::sin(alpha) * b2.z);
}

TEST(ComposeFrame, SumsInTheStatedOrder) {
  Frame a, b;
  a.axis[0] = {1, 1e8f, -1e8f};
  b.axis[0] = {1, 1, 1};
  b.axis[1] = {1, 1, 1};
  b.axis[2] = {1, 1, 1};
  ComposeFrame(a, b);
  // (1 + 1e8) rounds to 1e8 before the last term cancels it; 1 + (1e8 − 1e8) would give 1.
  EXPECT_EQ(a.axis[0].x, 0.0f);
}

struct PairCase {
  Pair pair;
  Vec3f axis0;  // (1, 0, 0) after a quarter turn
  Vec3f axis1;  // (0, 1, 0) after a quarter turn
};

class RotateAxesTest : public testing::TestWithParam<PairCase> {};

// Each pair turns every axis the same way; axis 1 shows which components moved.
TEST_P(RotateAxesTest, QuarterTurnOfEveryAxis) {
  Frame f;
  RotateAxes(f, GetParam().pair, static_cast<float>(std::numbers::pi / 2));
  const PairCase& c = GetParam();
  ExpectVec(f.axis[0], c.axis0.x, c.axis0.y, c.axis0.z);
  ExpectVec(f.axis[1], c.axis1.x, c.axis1.y, c.axis1.z);
  Frame g;
  RotateAxes(g, GetParam().pair, 0);
  EXPECT_EQ(g, Frame{});
}

INSTANTIATE_TEST_SUITE_P(Pairs, RotateAxesTest,
                         testing::Values(PairCase{Pair::ZY, {1, 0, 0}, {0, 0, -1}},
                                         PairCase{Pair::XY, {0, 1, 0}, {-1, 0, 0}},
                                         PairCase{Pair::ZX, {0, 0, -1}, {0, 1, 0}}));

// A cached frame is the one `make` gives for its place, made once; places past the kept
// entries are made every time they are asked for.
TEST(FrameCacheTest, GivesWhatMakeGivesForEveryPlace) {
  struct Case {
    int64_t first, rows, perRow;
    int expectedMakes;  // over two rounds of nine distinct places
  };
  const Case table[] = {
      {0, 8, 5, 9},             // all kept
      {7, 3, 3, 9},             // rows from 7
      {0, 1600, 600, 3 + 12},   // only row 0 is within the kept entries
      {0, 4, 1 << 30, 2 + 14},  // a row longer than the cache: its first columns only
  };
  for (const Case& c : table) {
    FrameCache cache;
    PrepareFrameCache(cache, c.first, c.rows, c.perRow);
    EXPECT_LE(static_cast<int64_t>(cache.frames.size()), CACHED_FRAMES);
    int makes = 0;
    const int64_t lastColumn = std::min<int64_t>(c.perRow - 1, 5000);
    for (int round = 0; round < 2; ++round) {
      for (int64_t row : {c.first, c.first + c.rows / 2, c.first + c.rows - 1}) {
        for (int64_t column : {int64_t{0}, int64_t{1}, lastColumn}) {
          const auto tag = static_cast<float>(row * 10000 + column);
          const Frame got = CachedFrame(cache, row, column, [&] {
            ++makes;
            Frame f;
            f.axis[0].x = tag;
            return f;
          });
          EXPECT_EQ(got.axis[0].x, tag) << c.perRow << " row " << row << " column " << column;
        }
      }
    }
    EXPECT_EQ(makes, c.expectedMakes) << c.first << " " << c.rows << " " << c.perRow;
  }
}

}  // namespace
}  // namespace sylvek
