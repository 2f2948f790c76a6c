// A 64-bit quotient the views take tens of thousands of times each: the
// transform's slopes, the projection's scales and slopes.
#pragma once
#include <cstdint>

// n / d truncated toward zero, exactly as the integers divide, for d > 0.
// Where both lie below 2^52 a division of doubles gives it, in a fraction of
// the time of one of 64-bit integers: both are exact as doubles, and the
// rounded quotient of n / d = k - r / d cannot reach the whole number k, as
// that would take k x d of 2^53 or more; its whole part is the integers'.
inline int64_t sw_quotient(int64_t n, int64_t d) {
  constexpr int64_t kExact = int64_t{1} << 52;
  if (d <= 0 || d >= kExact || n >= kExact || n <= -kExact) return n / d;
  return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
}
