// Basic number types shared by the runtime.
#pragma once
#include <cstdint>

// Signed 22.10 fixed-point number: 1.0 is 1024.
using Fixed = int32_t;

constexpr Fixed FIXED_ONE = 1024;
constexpr int FIXED_SHIFT = 10;

// A full turn in Fixed radians, and half of it.
constexpr Fixed ANGLE_FULL_TURN = 6433;
constexpr Fixed ANGLE_HALF_TURN = 3216;

// Engine time runs in units of 1/16384 s; TIME_CORR 1024 is 1/16 s.
constexpr int32_t ENGINE_UNITS_PER_SECOND = 16384;
