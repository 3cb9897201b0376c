// Tests of the variation table and the keep test.
#include "source/growth/variation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sylvek {
namespace {

TEST(VariationTable, HundredThreeDecimalValuesInRange) {
  ASSERT_EQ(g_variation.size(), 100u);
  for (size_t k = 0; k < g_variation.size(); ++k) {
    // Widened to double because a float need not equal the decimal it was written as; the bounds
    // therefore reach 0.0001 past the extremes -0.972 and 0.995.
    const double v = g_variation[k];
    EXPECT_GE(v, -0.9721) << k;
    EXPECT_LE(v, 0.9951) << k;
    // Rounding to whole thousandths and back means an entry passes only if it is exactly the float
    // nearest a three-decimal value: 0.234f gives 234, then 0.234f again.
    const double thousandths = std::round(v * 1000);
    EXPECT_EQ(g_variation[k], static_cast<float>(thousandths / 1000)) << k;
  }
}

TEST(VariationTable, SpotValues) {
  EXPECT_EQ(g_variation[0], -0.821f);
  EXPECT_EQ(g_variation[1], 0.234f);
  EXPECT_EQ(g_variation[35], 0.020f);
  EXPECT_EQ(g_variation[71], -0.006f);
  EXPECT_EQ(g_variation[89], -0.972f);
  EXPECT_EQ(g_variation[91], 0.995f);
  EXPECT_EQ(g_variation[99], 0.932f);
}

TEST(VariationTable, IndexWrapsModuloHundred) {
  // Index 100 comes back to entry 0 and 173 to entry 73, so an index may run past the end of the
  // table.
  EXPECT_EQ(Variation(g_variation, 100), -0.821f);
  EXPECT_EQ(Variation(g_variation, 173), 0.993f);
  EXPECT_EQ(Variation(g_variation, 173), Variation(g_variation, 73));
}

TEST(VariationTable, SeedZeroIsTheTableAsItStands) {
  EXPECT_EQ(VariationTableFor(0), g_variation);
}

// The generator is documented, so its orders are pinned: a seed names the same tree for good.
TEST(VariationTable, SeedsReorderTheSameValuesInTheirPinnedOrder) {
  struct Case {
    int32_t seed;
    float first[4];
    float last;
  };
  for (const Case& c : {Case{1, {0.817f, 0.321f, 0.020f, 0.392f}, 0.826f},
                        Case{-1, {0.296f, -0.486f, 0.619f, -0.653f}, -0.017f},
                        Case{123456789, {0.929f, -0.440f, 0.567f, -0.967f}, 0.548f}}) {
    const VariationTable table = VariationTableFor(c.seed);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(table[k], c.first[k]) << c.seed << " " << k;
    EXPECT_EQ(table[99], c.last) << c.seed;
    // Sorting both copies takes the order out of the comparison, so equality means the seed only
    // moved values: none lost, doubled or altered.
    VariationTable sorted = table, original = g_variation;
    std::sort(sorted.begin(), sorted.end());
    std::sort(original.begin(), original.end());
    EXPECT_EQ(sorted, original) << c.seed;
  }
  // Both ends of the seed range have to work and must not fall together on one order.
  EXPECT_NE(VariationTableFor(INT32_MIN), VariationTableFor(INT32_MAX));
}

TEST(KeepTest, AmountZeroKeepsEveryEntry) {
  // Even the smallest entry, -0.972, has to pass here.
  for (int k = 0; k < 100; ++k) EXPECT_TRUE(KeepTest(g_variation, k, 0)) << k;
}

TEST(KeepTest, AmountHalfKeepsOnlyEntriesAboveMinusOneHundredth) {
  EXPECT_TRUE(KeepTest(g_variation, 71, 0.5f));   // -0.006
  EXPECT_FALSE(KeepTest(g_variation, 80, 0.5f));  // -0.017
  // The two entries above lie just either side of the limit; the loop then holds the whole table
  // to it.
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(KeepTest(g_variation, k, 0.5f), g_variation[k] > -0.01f) << k;
  }
}

TEST(KeepTest, AmountOneKeepsTheTwoLargest) {
  // Entries 73 and 91 hold 0.993 and 0.995.
  for (int k = 0; k < 100; ++k) EXPECT_EQ(KeepTest(g_variation, k, 1.0f), k == 73 || k == 91) << k;
}

TEST(KeepTest, AmountAboveOneHundredthOverOneKeepsNothing) {
  for (float amount : {1.01f, 2.0f}) {
    for (int k = 0; k < 100; ++k) EXPECT_FALSE(KeepTest(g_variation, k, amount)) << k;
  }
}

}  // namespace
}  // namespace sylvek
