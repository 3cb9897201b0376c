// Tests of the variation table and the keep test.
#include "source/growth/variation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sylvek {
namespace {

TEST(VariationTable, HundredThreeDecimalValuesInRange) {
  ASSERT_EQ(g_variation.size(), 100u);
  for (size_t k = 0; k < g_variation.size(); ++k) {
    const double v = g_variation[k];
    EXPECT_GE(v, -0.9721) << k;
    EXPECT_LE(v, 0.9951) << k;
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
  EXPECT_EQ(Variation(100), -0.821f);
  EXPECT_EQ(Variation(173), 0.993f);
  EXPECT_EQ(Variation(173), Variation(73));
}

TEST(KeepTest, AmountZeroKeepsEveryEntry) {
  for (int k = 0; k < 100; ++k) EXPECT_TRUE(KeepTest(k, 0)) << k;
}

TEST(KeepTest, AmountHalfKeepsOnlyEntriesAboveMinusOneHundredth) {
  EXPECT_TRUE(KeepTest(71, 0.5f));   // -0.006
  EXPECT_FALSE(KeepTest(80, 0.5f));  // -0.017
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(KeepTest(k, 0.5f), g_variation[k] > -0.01f) << k;
  }
}

TEST(KeepTest, AmountOneKeepsTheTwoLargest) {
  for (int k = 0; k < 100; ++k) EXPECT_EQ(KeepTest(k, 1.0f), k == 73 || k == 91) << k;
}

TEST(KeepTest, AmountAboveOneHundredthOverOneKeepsNothing) {
  for (float amount : {1.01f, 2.0f}) {
    for (int k = 0; k < 100; ++k) EXPECT_FALSE(KeepTest(k, amount)) << k;
  }
}

}  // namespace
}  // namespace sylvek
