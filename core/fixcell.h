// Small helpers on Fixed values: reading and writing script cells that may be
// missing, saturating to 32 bits, and the engine's rounding rules for a value
// or product taken back to Fixed (a shift by 10). Each rounding helper says in
// its name how it rounds; a caller picks the one its rule asks for.
#pragma once
#include <cstdint>

#include "core/types.h"

// The value of a script cell, or `absent` when the cell does not exist.
constexpr Fixed fix_cell(const Fixed* cell, Fixed absent = 0) { return cell ? *cell : absent; }

// Stores v in a cell that may not exist.
constexpr void fix_cell_set(Fixed* cell, Fixed v) {
  if (cell) *cell = v;
}

// v limited to INT32_MIN..INT32_MAX (the wide form for 128-bit intermediates).
constexpr int32_t fix_saturate32(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
constexpr int32_t fix_saturate32_wide(__int128 v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
// v limited to -INT32_MAX..INT32_MAX, so that the result can always be negated.
constexpr int32_t fix_saturate32_symmetric(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < -INT32_MAX ? -INT32_MAX : v);
}
constexpr int64_t fix_saturate64(__int128 v) {
  return static_cast<int64_t>(v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : v);
}

// Stores v, saturated to 32 bits, in a cell that may not exist.
constexpr void fix_cell_set_saturated(Fixed* cell, int64_t v) {
  if (cell) *cell = fix_saturate32(v);
}

// Adds v to a cell that may not exist, saturating the sum to 32 bits.
constexpr void fix_cell_add_saturated(Fixed* cell, int64_t v) {
  if (cell) *cell = fix_saturate32(int64_t{*cell} + v);
}

constexpr int64_t fix_abs64(int64_t v) { return v < 0 ? -v : v; }

// x / 1024 rounded half up (toward plus infinity at the half): bit 9 of x is
// added to x >> 10.
constexpr int64_t fix_round_half_up(int64_t x) { return (x + 512) >> 10; }
// n / d truncated toward zero, as integer division gives it (d not 0).
// Below 2^52 both are exact doubles, and the correctly rounded quotient lies
// nearer to the true one than to the next whole number past it, so
// truncating it gives the integer quotient; the floating-point unit divides
// faster.
inline int64_t fix_div_trunc(int64_t n, int64_t d) {
  constexpr int64_t kExact = int64_t{1} << 52;
  if (n > -kExact && n < kExact && d > -kExact && d < kExact)
    return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
  return n / d;
}

// a x b / 1024 rounded half up, with a 64-bit product: for factors whose
// product stays within 63 bits.
constexpr int64_t fix_mul_round_half_up(int64_t a, int64_t b) { return (a * b + 512) >> 10; }

// a x b / 1024 rounded half up for factors of up to 33 bits or more, whose
// product can pass 64 bits; the result saturates to 64 bits.
constexpr int64_t fix_mul_round_half_up_wide(int64_t a, int64_t b) {
  constexpr int64_t kSmall = int64_t{1} << 31;
  if (a > -kSmall && a < kSmall && b > -kSmall && b < kSmall) return (a * b + 512) >> 10;
  return fix_saturate64((static_cast<__int128>(a) * b + 512) >> 10);
}

// The same, saturated to 32 bits: a product rounded to Fixed.
constexpr int32_t fix_mul_round_half_up_sat32(int64_t a, int64_t b) {
  return fix_saturate32(fix_mul_round_half_up_wide(a, b));
}

// a x b / 1024 rounded to the nearest, halves away from zero, with a 64-bit
// product.
constexpr int64_t fix_mul_round_half_away(int64_t a, int64_t b) {
  int64_t p = a * b;
  return p >= 0 ? (p + 512) >> 10 : -((-p + 512) >> 10);
}
