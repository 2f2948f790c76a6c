// The hand-built level of the renderer tests and benchmarks: two rooms joined
// by an opening with a step and a lintel, a region stack (a bridge), a lifted
// floor, a sky, a FENCE grille, things and an actor.
#pragma once
#include <string>
#include <vector>

#include "world/records/world.h"
#include "world/tests/game/world_builder.h"

struct SwLevel : WorldBuilder {
  // Room A: 0..16 x 0..16, floor 0, ceiling 8. Room B: 16..32 x 0..16, floor
  // 1, ceiling 6 under a sky. The opening in x = 16 runs from y 6 to 10; the
  // rest of that line is solid. In B a bridge (stack head S, floor 3, ceiling
  // 6, over S1, floor 1, ceiling 2) spans x 24..28. In A: a lifted floor L at
  // 4..8 x 10..14 (rising from 0 to 1 unit), a FENCE grille from (4, 3) to
  // (8, 3), a thing and an actor.
  void build_level() {
    a = region("roomA", 0, 8 * U);
    b = region("roomB", 1 * U, 6 * U, REGION_CEIL_SKY);
    s = region("bridge", 3 * U, 6 * U, REGION_CEIL_SKY);
    s1 = region("under", 1 * U, 2 * U);
    s->below = s1;
    l = region("ramp", 0, 8 * U, REGION_FLOOR_ASCEND);
    Vertex* o00 = vertex(0, 0);
    Vertex* o16 = vertex(16 * U, 0);
    Vertex* o16_6 = vertex(16 * U, 6 * U);
    Vertex* o16_10 = vertex(16 * U, 10 * U);
    Vertex* o16_16 = vertex(16 * U, 16 * U);
    Vertex* o0_16 = vertex(0, 16 * U);
    // Room A's outline; the solid parts of x = 16 have A on both sides.
    wall(o00, o16, a, a);
    wall(o16, o16_6, a, a);
    wall(o16_6, o16_10, a, b);
    wall(o16_10, o16_16, a, a);
    wall(o16_16, o0_16, a, a);
    wall(o0_16, o00, a, a);
    // Room B, with the bridge's edges at x = 24 and x = 28.
    Vertex* o24 = vertex(24 * U, 0);
    Vertex* o28 = vertex(28 * U, 0);
    Vertex* o32 = vertex(32 * U, 0);
    Vertex* o32_16 = vertex(32 * U, 16 * U);
    Vertex* o28_16 = vertex(28 * U, 16 * U);
    Vertex* o24_16 = vertex(24 * U, 16 * U);
    wall(o16, o24, b, b);
    wall(o24, o28, s, s);
    wall(o28, o32, b, b);
    wall(o32, o32_16, b, b);
    wall(o32_16, o28_16, b, b);
    wall(o28_16, o24_16, s, s);
    wall(o24_16, o16_16, b, b);
    wall(o16_16, o16_10, b, b);
    wall(o16_6, o16, b, b);
    wall(o24, o24_16, b, s);
    wall(o28_16, o28, b, s);
    // The ramp: its far edge lifted by one unit.
    Vertex* r1 = vertex(4 * U, 10 * U, 0);
    Vertex* r2 = vertex(8 * U, 10 * U, 0);
    Vertex* r3 = vertex(8 * U, 14 * U, 1 * U);
    Vertex* r4 = vertex(4 * U, 14 * U, 1 * U);
    room({r1, r2, r3, r4}, l, a);
    fence = wall(vertex(4 * U, 3 * U), vertex(8 * U, 3 * U), a, a, OBJ_FENCE);
    fence->size_y = 2 * U;
    post = thing(10 * U, 8 * U, a, 2 * U, 3 * U);
    actor = thing(12 * U, 4 * U, a, 1 * U, 4 * U, OBJ_ACTOR);
    level_link_world();
  }

  Region *a = nullptr, *b = nullptr, *s = nullptr, *s1 = nullptr, *l = nullptr;
  WorldObject *fence = nullptr, *post = nullptr, *actor = nullptr;
};
