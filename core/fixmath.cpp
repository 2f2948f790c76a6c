#include "core/fixmath.h"

#include <algorithm>
#include <cmath>

#include "core/options.h"

namespace {

// 16.16 constants of the CORDIC routines.
constexpr int32_t K = 39797;  // CORDIC gain, 65536 x 0.6072529
constexpr int32_t PI = 205887;
constexpr int32_t TWO_PI = 411775;
constexpr int32_t HALF_PI = 102944;
constexpr int32_t QUARTER_PI = 51472;
constexpr int32_t THREE_QUARTER_PI = 154415;
// atan(2^-i) for i = 1..15 (index 0 unused).
constexpr int32_t A[16] = {0,    30386, 16055, 8150, 4091, 2047, 1024, 512,
                           256,  128,   64,    32,   16,   8,    4,    2};

constexpr Fixed kHalfTurnUp = 1608;     // atan2 of (0, y > 0)
constexpr Fixed kHalfTurnDown = 4824;   // atan2 of (0, y < 0): kept positive, as the scripts expect
constexpr Fixed kLargeTangent = 2147483647;

// 16.16 to 10 fraction bits, rounding half away from zero.
constexpr int32_t round_to_fixed(int32_t v) { return v >= 0 ? (v + 32) >> 6 : -((32 - v) >> 6); }

// A double result truncated toward zero; values beyond the i32 range (and NaN)
// are held at its ends instead of being left undefined.
Fixed trunc_fixed(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return kLargeTangent;
  if (v <= -2147483647.0) return -kLargeTangent;
  return static_cast<Fixed>(v);
}

// Rotation mode: the cosine and sine of a in 16.16, before their rounding.
void cordic_rotate_16(Fixed a, int32_t* cos_out, int32_t* sin_out) {
  // a x 64 wraps as a 32-bit product would; the reduction below then needs
  // at most one subtraction or addition of a whole number of turns.
  int64_t z = static_cast<int32_t>(static_cast<uint32_t>(a) << 6);
  if (z > PI) z -= ((z - PI + TWO_PI - 1) / TWO_PI) * TWO_PI;
  if (z < -205886) z += ((-205886 - z + TWO_PI - 1) / TWO_PI) * TWO_PI;
  int32_t r = static_cast<int32_t>(z);
  int32_t x, y;
  if (r >= PI) {
    x = -K, y = -K, r -= PI + QUARTER_PI;
  } else if (r > HALF_PI) {
    x = -K, y = K, r -= THREE_QUARTER_PI;
  } else if (r < -HALF_PI) {
    x = -K, y = -K, r += THREE_QUARTER_PI;
  } else if (r < 0) {
    x = K, y = -K, r += QUARTER_PI;
  } else {
    x = K, y = K, r -= QUARTER_PI;
  }
  for (int i = 1; i <= 14; ++i) {
    int32_t nx, ny;
    if (r < 0) {
      nx = x + (y >> i), ny = y - (x >> i), r += A[i];
    } else {
      nx = x - (y >> i), ny = y + (x >> i), r -= A[i];
    }
    x = nx, y = ny;
  }
  int32_t nx, ny;
  if (r < 0) {
    nx = x + (y >> 15), ny = y - (x >> 15);
  } else {
    nx = x - (y >> 15), ny = y + (x >> 15);
  }
  *cos_out = nx;
  *sin_out = ny;
}

// Rotation mode: the rounded cosine and sine of a.
void cordic_rotate(Fixed a, int32_t* cos_out, int32_t* sin_out) {
  cordic_rotate_16(a, cos_out, sin_out);
  *cos_out = round_to_fixed(*cos_out);
  *sin_out = round_to_fixed(*sin_out);
}

}  // namespace

void fix_cordic_sin_cos_16(Fixed a, int32_t* sin_out, int32_t* cos_out) {
  int32_t c, s;
  cordic_rotate_16(a, &c, &s);
  if (sin_out) *sin_out = s;
  if (cos_out) *cos_out = c;
}

Fixed fix_cordic_sin(Fixed a) {
  int32_t c, s;
  cordic_rotate(a, &c, &s);
  return s;
}

Fixed fix_cordic_cos(Fixed a) {
  int32_t c, s;
  cordic_rotate(a, &c, &s);
  return c;
}

int32_t fix_cordic_atan2(int32_t x, int32_t y) {
  int32_t m = std::max(x < 0 ? -x : x, y < 0 ? -y : y);
  if (m != 0) {
    while (m < 0x4000) x *= 2, y *= 2, m *= 2;
    while (m > 0x8000) x >>= 1, y >>= 1, m >>= 1;
  }
  if (x < 0) {
    int32_t d = fix_cordic_atan2(-x, -y);
    return y < 0 ? d - PI : d + PI;
  }
  int32_t z;
  if (y <= 0) {
    int32_t nx = x - y, ny = y + x;
    x = nx, y = ny, z = -QUARTER_PI;
  } else {
    int32_t nx = x + y, ny = y - x;
    x = nx, y = ny, z = QUARTER_PI;
  }
  for (int i = 1; i <= 14; ++i) {
    int32_t nx, ny;
    if (y <= 0) {
      z -= A[i], nx = x - (y >> i), ny = y + (x >> i);
    } else {
      z += A[i], nx = x + (y >> i), ny = y - (x >> i);
    }
    x = nx, y = ny;
  }
  z += y <= 0 ? -A[15] : A[15];
  return z;
}

uint32_t fix_cordic_core(uint32_t n) {
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  for (int step = 0; step < 16; ++step) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

Fixed fix_det_atan2(Fixed x, Fixed y, Fixed default_angle) {
  if (x == 0) return y > 0 ? kHalfTurnUp : y < 0 ? kHalfTurnDown : default_angle;
  // Halving first keeps the normalisation's doubling and |x| inside 32 bits.
  while (x < -67108863 || x > 67108863 || y < -67108863 || y > 67108863) x /= 2, y /= 2;
  return round_to_fixed(fix_cordic_atan2(x, y));
}

Fixed fix_det_asin(Fixed a) {
  if (a >= 1024) return 1608;
  if (a <= -1024) return -1608;
  return fix_det_atan2(static_cast<Fixed>(fix_cordic_core(static_cast<uint32_t>(1048576 - a * a))), a, 0);
}

Fixed fix_det_acos(Fixed a) { return 1608 - fix_det_asin(a); }

Fixed fix_det_tan(Fixed a) {
  int32_t c, s;
  cordic_rotate(a, &c, &s);
  if (c == 0) return s >= 0 ? kLargeTangent : -kLargeTangent;
  return static_cast<Fixed>(static_cast<int64_t>(s) * 1024 / c);
}

Fixed fix_det_atan(Fixed a) { return fix_det_atan2(1024, a, 0); }

Fixed fix_sin(Fixed a) {
  if (opt.deterministic) return fix_cordic_sin(a);
  return trunc_fixed(std::sin(a / 1024.0) * 1024.0);
}

Fixed fix_cos(Fixed a) {
  if (opt.deterministic) return fix_cordic_cos(a);
  return trunc_fixed(std::cos(a / 1024.0) * 1024.0);
}

Fixed fix_tan(Fixed a) {
  if (opt.deterministic) return fix_det_tan(a);
  return trunc_fixed(std::tan(a / 1024.0) * 1024.0);
}

// Outside -1..1 the library gives NaN; both paths then give the end of the range.
Fixed fix_asin(Fixed a) {
  if (opt.deterministic) return fix_det_asin(a);
  if (a >= 1024) return trunc_fixed(std::asin(1.0) * 1024.0);
  if (a <= -1024) return trunc_fixed(std::asin(-1.0) * 1024.0);
  return trunc_fixed(std::asin(a / 1024.0) * 1024.0);
}

Fixed fix_acos(Fixed a) {
  if (opt.deterministic) return fix_det_acos(a);
  if (a >= 1024) return 0;
  if (a <= -1024) return trunc_fixed(std::acos(-1.0) * 1024.0);
  return trunc_fixed(std::acos(a / 1024.0) * 1024.0);
}

Fixed fix_atan(Fixed a) {
  if (opt.deterministic) return fix_det_atan(a);
  return trunc_fixed(std::atan(a / 1024.0) * 1024.0);
}

Fixed fix_atan2(Fixed x, Fixed y, Fixed default_angle) {
  if (opt.deterministic) return fix_det_atan2(x, y, default_angle);
  if (x == 0) return y > 0 ? kHalfTurnUp : y < 0 ? kHalfTurnDown : default_angle;
  return static_cast<Fixed>(std::nearbyint(std::atan2(y / 1024.0, x / 1024.0) * 1024.0));
}
