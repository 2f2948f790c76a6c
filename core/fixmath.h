// Trigonometry on Fixed values (1.0 = 1024, angles in Fixed radians, a full
// turn 6433). With the deterministic option on, every function runs on integer
// CORDIC only, so that two machines, or a recording and its replay, compute
// bit-identical results; otherwise the C maths library is used.
#pragma once
#include <cstdint>

#include "core/types.h"

Fixed fix_sin(Fixed a);
Fixed fix_cos(Fixed a);
Fixed fix_tan(Fixed a);
Fixed fix_asin(Fixed a);
Fixed fix_acos(Fixed a);
Fixed fix_atan(Fixed a);
// The angle of the vector (x, y). With x = 0: 1608 for y > 0, 4824 for y < 0
// and the default for y = 0, on both paths.
Fixed fix_atan2(Fixed x, Fixed y, Fixed default_angle);

// The integer paths themselves, whatever the option says.
Fixed fix_cordic_sin(Fixed a);
Fixed fix_cordic_cos(Fixed a);
// The sine and cosine of the CORDIC rotation in 16.16 (65536 = 1.0), before
// they are rounded to Fixed: for products that need more than 10 bits.
void fix_cordic_sin_cos_16(Fixed a, int32_t* sin_out, int32_t* cos_out);
// Vectoring mode; the result is a 16.16 angle.
int32_t fix_cordic_atan2(int32_t x, int32_t y);
// floor(sqrt(n)).
uint32_t fix_cordic_core(uint32_t n);
Fixed fix_det_atan2(Fixed x, Fixed y, Fixed default_angle);
Fixed fix_det_asin(Fixed a);
Fixed fix_det_acos(Fixed a);
Fixed fix_det_tan(Fixed a);
Fixed fix_det_atan(Fixed a);
