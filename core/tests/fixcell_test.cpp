/*
 * Checks fixed-point helpers that work in units of 1/1024, so a product of two values carries 20
 * fraction bits and must be rounded back by 10. The tests start with the rounding rules on small
 * products, move to products wider than 64 bits and the clamping limits, and end with access
 * through pointers that may be null. They share no state and can run in any order.
 */
#include "core/fixcell.h"

#include <gtest/gtest.h>

namespace {

// The rounding rules differ only at the halves and for negative values, so
// every case sits on or next to a half.
TEST(FixCell, RoundingRulesAtTheHalves) {
  struct Case {
    int64_t a, b;
    int64_t half_up, half_away;
  };
  // Products are in 1/1048576 units: -3 x 512 = -1536, which is -1.5 results; adding 512 and
  // shifting gives -1024 >> 10 = -1, while rounding away gives -2.
  const Case cases[] = {
      {1, 512, 1, 1},        // +0.5
      {-1, 512, 0, -1},      // -0.5: up goes to 0, away to -1
      {-1, 513, -1, -1},     // just below -0.5
      {1, 511, 0, 0},        // just below +0.5
      {3, 512, 2, 2},        // +1.5
      {-3, 512, -1, -2},     // -1.5
      {-2048, 1536, -3072, -3072},  // -2 x 1.5, exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b);
    EXPECT_EQ(fix_mul_round_half_up(c.a, c.b), c.half_up);
    EXPECT_EQ(fix_round_half_up(c.a * c.b), c.half_up);
    EXPECT_EQ(fix_mul_round_half_up_wide(c.a, c.b), c.half_up);
    EXPECT_EQ(fix_mul_round_half_up_sat32(c.a, c.b), c.half_up);
    EXPECT_EQ(fix_mul_round_half_away(c.a, c.b), c.half_away);
  }
}

// "Bit 9 of x added to x >> 10" is the same rule as adding 512 first.
TEST(FixCell, HalfUpIsBitNineAddedToTheShift) {
  for (int64_t x = -5000; x <= 5000; ++x) ASSERT_EQ(fix_round_half_up(x), (x >> 10) + ((x >> 9) & 1)) << x;
  // Halving the limits leaves room to add 512 without overflowing int64_t.
  for (int64_t x : {INT64_MIN / 2, INT64_MIN / 2 + 511, INT64_MAX / 2 - 511, INT64_MAX / 2})
    EXPECT_EQ(fix_round_half_up(x), (x >> 10) + ((x >> 9) & 1)) << x;
}

TEST(FixCell, WideProductsKeepTheirHighBitsAndSaturate) {
  const int64_t big = int64_t{1} << 33;
  // The product is 2^66, whose low 64 bits are all zero, so a 64-bit multiply would give 0 here.
  EXPECT_EQ(fix_mul_round_half_up_wide(big, big), int64_t{1} << 56);
  EXPECT_EQ(fix_mul_round_half_up_wide(-big, big + 1), -(int64_t{1} << 56) - (big >> 10));
  EXPECT_EQ(fix_mul_round_half_up_wide(INT64_MAX, INT64_MAX), INT64_MAX);
  EXPECT_EQ(fix_mul_round_half_up_wide(INT64_MIN, INT64_MAX), INT64_MIN);
  EXPECT_EQ(fix_mul_round_half_up_sat32(big, big), INT32_MAX);
  EXPECT_EQ(fix_mul_round_half_up_sat32(-big, big), INT32_MIN);
}

TEST(FixCell, SaturationLimits) {
  EXPECT_EQ(fix_saturate32(int64_t{INT32_MAX} + 1), INT32_MAX);
  EXPECT_EQ(fix_saturate32(int64_t{INT32_MIN} - 1), INT32_MIN);
  EXPECT_EQ(fix_saturate32(-7), -7);
  // The cast comes before the multiply, so the product is formed in 128 bits and cannot overflow.
  EXPECT_EQ(fix_saturate32_wide(static_cast<__int128>(INT64_MAX) * 4), INT32_MAX);
  // The symmetric form stops at -INT32_MAX, so its result can always be negated within 32 bits.
  EXPECT_EQ(fix_saturate32_symmetric(INT32_MIN), -INT32_MAX);
  EXPECT_EQ(fix_saturate32_symmetric(int64_t{INT32_MAX} + 5), INT32_MAX);
  EXPECT_EQ(fix_saturate64(static_cast<__int128>(INT64_MIN) - 1), INT64_MIN);
}

TEST(FixCell, MissingCellsReadAsTheirDefaultAndIgnoreStores) {
  Fixed v = 77;
  EXPECT_EQ(fix_cell(&v), 77);
  EXPECT_EQ(fix_cell(nullptr), 0);
  EXPECT_EQ(fix_cell(nullptr, 1024), 1024);
  fix_cell_set(nullptr, 5);
  fix_cell_set_saturated(nullptr, 5);
  // 2^40 does not fit the cell, so the store clamps it.
  fix_cell_set_saturated(&v, int64_t{1} << 40);
  EXPECT_EQ(v, INT32_MAX);
  fix_cell_set(&v, -3);
  EXPECT_EQ(v, -3);
}

}  // namespace
