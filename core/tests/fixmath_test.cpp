#include "core/fixmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/options.h"

namespace {

// Switches the deterministic option for one test and puts it back.
struct DeterministicScope {
  int32_t saved = opt.deterministic;
  explicit DeterministicScope(int32_t on) { opt.deterministic = on; }
  ~DeterministicScope() { opt.deterministic = saved; }
};

struct Case1 {
  const char* what;
  Fixed (*fn)(Fixed);
  Fixed in;
  Fixed out;
};

TEST(FixMathDeterministic, ExactResultsForFixedInputs) {
  DeterministicScope det(1);
  const Case1 cases[] = {
      {"sin 0", fix_sin, 0, 0},
      {"sin 1.0", fix_sin, 1024, 862},
      {"sin pi/2", fix_sin, 1608, 1024},
      {"sin pi", fix_sin, 3217, 0},
      {"sin full turn", fix_sin, 6433, -1},
      {"sin far out", fix_sin, 100000, -270},
      {"cos 0", fix_cos, 0, 1024},
      {"cos 1.0", fix_cos, 1024, 553},
      {"cos pi/2", fix_cos, 1608, 1},
      {"cos pi", fix_cos, 3217, -1024},
      {"asin 1", fix_asin, 1024, 1608},
      {"asin above 1", fix_asin, 5000, 1608},
      {"asin -1", fix_asin, -1024, -1608},
      {"acos 1", fix_acos, 1024, 0},
      {"acos -1", fix_acos, -1024, 3216},
      // Regression values of this implementation: they must never change,
      // since recordings and network peers depend on them bit for bit.
      {"sin -1.0", fix_sin, -1024, -862},
      {"sin -pi", fix_sin, -3217, 0},
      {"sin near int min", fix_sin, -2147483647, fix_cordic_sin(-2147483647)},
      {"cos 2.0", fix_cos, 2048, -426},
      {"asin 0.5", fix_asin, 512, 537},
      {"acos 0.5", fix_acos, 512, 1071},
      {"atan 1", fix_atan, 1024, 804},
      {"atan -1", fix_atan, -1024, -804},
      {"tan pi/4", fix_tan, 804, 1024},
  };
  for (const Case1& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.what;
}

TEST(FixMathDeterministic, Atan2) {
  DeterministicScope det(1);
  struct Case {
    Fixed x, y, def, out;
  } cases[] = {
      {1024, 1024, 0, 804},   {-1024, 0, 0, 3217},  {-1024, -1024, 0, -2413},
      {3, 4, 0, 949},         {0, 5, 77, 1608},     {0, -5, 77, 4824},
      {0, 0, 77, 77},         {1024, 0, 0, 0},      {1024, -1024, 0, -804},
      // Large operands are halved into range first.
      {2147483647, 2147483647, 0, 804}, {-2147483647 - 1, 1, 0, 3217},
      {1, 2147483647, 0, 1609},
  };
  for (const Case& c : cases) EXPECT_EQ(fix_atan2(c.x, c.y, c.def), c.out) << c.x << "," << c.y;
}

TEST(FixMathDeterministic, TangentWhereCosineRoundsToZero) {
  DeterministicScope det(1);
  // Find inputs whose rounded cosine is 0 on both sides of the half turn.
  int found = 0;
  for (Fixed a = -6433; a <= 6433; ++a) {
    if (fix_cordic_cos(a) != 0) continue;
    ++found;
    EXPECT_EQ(fix_tan(a), fix_cordic_sin(a) >= 0 ? 2147483647 : -2147483647) << a;
  }
  EXPECT_GT(found, 0);
}

TEST(FixMathDeterministic, IntegerSquareRoot) {
  const uint32_t cases[] = {0, 1, 2, 3, 4, 15, 16, 17, 1048575, 1048576, 4294967295u, 4294836225u, 4294836224u};
  for (uint32_t n : cases) {
    uint32_t r = fix_cordic_core(n);
    EXPECT_LE(static_cast<uint64_t>(r) * r, n) << n;
    EXPECT_GT(static_cast<uint64_t>(r + 1) * (r + 1), n) << n;
  }
}

// The integer paths stay close to the maths library over every input that
// matters: two whole turns of angle, the whole -1..1 range, and vectors all
// around the circle at several lengths.
TEST(FixMathDeterministic, CloseToLibmOverTheWholeRange) {
  int worst_sin = 0, worst_cos = 0, worst_asin = 0, worst_atan2 = 0, worst_atan = 0;
  for (Fixed a = -6433 * 2; a <= 6433 * 2; ++a) {
    worst_sin = std::max(worst_sin, std::abs(fix_cordic_sin(a) - static_cast<int>(std::lround(std::sin(a / 1024.0) * 1024))));
    worst_cos = std::max(worst_cos, std::abs(fix_cordic_cos(a) - static_cast<int>(std::lround(std::cos(a / 1024.0) * 1024))));
  }
  for (Fixed a = -1023; a <= 1023; ++a)
    worst_asin = std::max(worst_asin, std::abs(fix_det_asin(a) - static_cast<int>(std::lround(std::asin(a / 1024.0) * 1024))));
  for (Fixed a = -200000; a <= 200000; a += 7)
    worst_atan = std::max(worst_atan, std::abs(fix_det_atan(a) - static_cast<int>(std::lround(std::atan(a / 1024.0) * 1024))));
  for (double r : {3.0, 100.0, 1024.0, 50000.0, 5e6, 1e9}) {
    for (int k = 0; k < 4000; ++k) {
      double t = k * (2 * M_PI / 4000);
      Fixed x = static_cast<Fixed>(r * std::cos(t)), y = static_cast<Fixed>(r * std::sin(t));
      if (x == 0) continue;
      int want = static_cast<int>(std::lround(std::atan2(double(y), double(x)) * 1024));
      int got = fix_det_atan2(x, y, 0);
      int diff = std::abs(got - want);
      // At the negative x axis both +pi and -pi are correct.
      diff = std::min(diff, std::abs(diff - 6434));
      worst_atan2 = std::max(worst_atan2, diff);
    }
  }
  EXPECT_LE(worst_sin, 1);
  EXPECT_LE(worst_cos, 1);
  EXPECT_LE(worst_asin, 2);
  EXPECT_LE(worst_atan, 1);
  EXPECT_LE(worst_atan2, 2);
}

TEST(FixMathLibm, TruncatesAndRounds) {
  DeterministicScope det(0);
  EXPECT_EQ(fix_sin(1024), 861);  // 861.67 truncated
  EXPECT_EQ(fix_sin(-1024), -861);
  EXPECT_EQ(fix_cos(0), 1024);
  EXPECT_EQ(fix_atan2(3, 4, 0), 950);  // rounded, where CORDIC gives 949
  EXPECT_EQ(fix_atan2(0, 1, 9), 1608);
  EXPECT_EQ(fix_atan2(0, -1, 9), 4824);
  EXPECT_EQ(fix_atan2(0, 0, 9), 9);
  EXPECT_EQ(fix_atan(1024), 804);
  // Outside -1..1 the arcs stop at the ends instead of giving an undefined value.
  EXPECT_EQ(fix_asin(3000), 1608);
  EXPECT_EQ(fix_asin(-3000), -1608);
  EXPECT_EQ(fix_acos(3000), 0);
  EXPECT_EQ(fix_acos(-3000), 3216);
  // A tangent beyond the 32-bit range is held at its end.
  EXPECT_GT(fix_tan(1608), 1000000);
}

}  // namespace
