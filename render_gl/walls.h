// Walls of the OpenGL world mesh: the height spans each side of a wall shows,
// their pairing into quads between the wall's two ends, FENCE spans against a
// region stack, and the textures attached to walls.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "render_gl/mesh.h"
#include "render_gl/world_mesh.h"

// A height span of one wall end, the unit the span functions exchange:
// low is its bottom, high its top, below and above the regions bounding it,
// low_kind and high_kind 1 when that bound is the region's ceiling.
using WallSpan = StackInterval;
static_assert(sizeof(WallSpan) == 32, "a wall span is 32 bytes");

// One quad of a wall side.
struct WallQuad {
  Fixed bottom0, top0;  // at vertex 1
  Fixed bottom1, top1;  // at vertex 2
  Region* inside;       // the open space the side faces
  Region* outside;      // the closed part behind it
};

constexpr int GL_WALL_MAX_SPANS = 32;     // per end of a wall
constexpr int GL_WALL_MAX_QUADS = 64;     // per side
constexpr int GL_WALL_MAX_STACK = 16;     // regions of one stack
constexpr int GL_WALL_MAX_CHAIN = 1025;   // attached textures of one wall
constexpr int32_t GL_WALL_MAX_OBJECTS = 262144;

// The spans of a FENCE wall in each region of the stack from `head` down, at
// the ends with height offsets a and b. With out1 a span open at either end
// goes to out0 with its end-a heights and to out1 with its end-b heights;
// without out1 it is written once with the end-a heights. Both arrays hold
// GL_WALL_MAX_SPANS entries; the span count.
int gl_wall_stack_spans(const WorldObject* wall, Region* head, Fixed a, Fixed b, WallSpan* out0, WallSpan* out1);

// Pairs the spans at vertex 1 (z0 its height offset) with those at vertex 2
// (z1) into at most GL_WALL_MAX_QUADS quads of the side facing `near`; a span
// without a partner takes the heights of its bounding surfaces at the other
// end. The quad count.
int gl_pair_wall_spans(const WallSpan* spans0, int count0, const WallSpan* spans1, int count1, Region* near,
                       Region* far, Fixed z0, Fixed z1, WallQuad* out);

// The size of one 24-bit depth step at eye distance d (map units) between
// the near and far planes of the world frame.
float gl_depth_step(float d);
