// The slope rule of lifted floors and ceilings (world_slope_offset_at) read
// through a stack's index of its walls in strips (WorldSlopeIndex), for the
// many points a view asks for along its columns' rays: the same walls, the
// same order among equals and the same roundings, with the divisions of
// small values done through the floating-point unit, which gives the same
// truncated quotients there, and the walls that run along x or keep one
// height read without any.
#pragma once
#include <cstdint>

#include "core/types.h"

struct WorldSlopeIndex;

// n / d truncated toward zero, as integer division gives it (d not 0).
int64_t sw_div_trunc(int64_t n, int64_t d);
// The lift of the index's stack at the map point: world_slope_offset_at for
// a lifted region of that stack.
Fixed sw_lift_rule_at(const WorldSlopeIndex& index, Fixed x, Fixed y);
