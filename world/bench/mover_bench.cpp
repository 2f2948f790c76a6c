// The collision mover and the region lookup in a hall
// of 2,000 walls: 500 square pillars in a grid inside one region, so that
// every pass meets them all.
#include <benchmark/benchmark.h>

#include <string>

#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "world/define.h"
#include "world/link.h"
#include "world/map.h"
#include "world/mover.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

constexpr Fixed U = 1024;
constexpr int kColumns = 25, kRows = 20;  // 500 pillars, 4 walls each
constexpr Fixed kPitch = 4 * U;
Region* hall = nullptr;

Vertex* vertex(Fixed x, Fixed y) {
  Vertex* v;
  obj_vertex_new(&v);
  v->x = x;
  v->y = y;
  return v;
}

void wall(Vertex* a, Vertex* b, Region* r) {
  static int n = 0;
  WorldObject* o;
  obj_new_object(("w" + std::to_string(++n)).c_str(), SYM_WALL, &o);
  o->vertex1 = a;
  o->vertex2 = b;
  o->region = o->left = r;
  o->length = map_wall_length(a->x, a->y, b->x, b->y);
}

void build_hall() {
  if (hall) return;
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL);
  world_has_map = 1;
  obj_add_region_part("hall");
  hall = world_last_region_part;
  hall->ceil_hgt = 8 * U;
  for (int i = 0; i < kColumns; ++i)
    for (int j = 0; j < kRows; ++j) {
      // Pillars one unit square, on a four-unit grid (a square walked counter-clockwise).
      Fixed x = (i + 1) * kPitch, y = (j + 1) * kPitch;
      Vertex* c[4] = {vertex(x, y), vertex(x + U, y), vertex(x + U, y + U), vertex(x, y + U)};
      for (int k = 0; k < 4; ++k) wall(c[k], c[(k + 1) % 4], hall);
    }
  level_link_world();
}

// The player walks in the lanes between the pillars, one step a call, turning
// through eight directions; some steps run into a pillar.
void BM_MoveBodyAmong2000Walls(benchmark::State& state) {
  build_hall();
  constexpr Fixed dirs[8][2] = {{300, 0}, {212, 212}, {0, 300}, {-212, 212}, {-300, 0}, {-212, -212}, {0, -300}, {212, -212}};
  int k = 0;
  for (auto _ : state) {
    Fixed x = (1 + k % kColumns) * kPitch + 2 * U + 512, y = (1 + (k / 7) % kRows) * kPitch - 1536;
    const Fixed* d = dirs[k & 7];
    benchmark::DoNotOptimize(move_body(x, y, d[0] * 4, d[1] * 4, hall, 3584, 1228, 3584, 2048));
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveBodyAmong2000Walls);

void BM_RegionAtPoint(benchmark::State& state) {
  build_hall();
  int k = 0;
  for (auto _ : state) {
    Fixed x = (1 + k % kColumns) * kPitch + 2 * U, y = (1 + (k / 7) % kRows) * kPitch + 2 * U;
    benchmark::DoNotOptimize(world_region_at_point(x, y));
    ++k;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegionAtPoint);

}  // namespace
