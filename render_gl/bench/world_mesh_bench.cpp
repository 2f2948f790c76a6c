// Building the OpenGL world mesh of one frame on the CPU (no context: every
// surface goes in untextured): a grid of 16 x 16 rooms of two floor heights
// inside an outside region, seen from its southern edge. (The demo's hall
// gives no floors here: its outer walls have the hall on both sides.)
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "render_gl/mesh.h"
#include "render_gl/world_mesh.h"
#include "render_sw/view.h"
#include "script/base/lexer.h"
#include "script/predefined.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/tests/game/world_builder.h"

namespace {

bool fresh_world() {
  gl_flats_free();
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  world_has_map = 1;
  return vm_register_predefined_skills() == 0;
}

void camera(Fixed x, Fixed y, Fixed eye, int32_t cos, int32_t sin) {
  sw_setup.cam_x = x;
  sw_setup.cam_y = y;
  sw_setup.eye_z = eye;
  sw_setup.cos = cos;
  sw_setup.sin = sin;
  sw_setup.cam_tilt = 0;
  sw_setup.vert_tan = 2048;
  sw_setup.tan_half_arc = 1024;
  sw_setup.light.base = 640;
}

bool load_grid() {
  if (!fresh_world()) return false;
  WorldBuilder b;
  constexpr int N = 16, SIDE = 8;
  Region* out = b.region("out", 0, 64 * U);
  Region* none = b.region("void", 100 * U, -100 * U);
  Fixed far = (N * SIDE + 8) * U;
  b.room({b.vertex(-8 * U, -8 * U), b.vertex(far, -8 * U), b.vertex(far, far), b.vertex(-8 * U, far)}, none, out);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      std::string name = "cell" + std::to_string(j * N + i);
      Region* r = b.region(name.c_str(), ((i + j) % 2) * U, 12 * U);
      Fixed x0 = i * SIDE * U, y0 = j * SIDE * U, x1 = x0 + (SIDE - 2) * U, y1 = y0 + (SIDE - 2) * U;
      b.room({b.vertex(x0, y0), b.vertex(x1, y0), b.vertex(x1, y1), b.vertex(x0, y1)}, r, out);
    }
  level_link_world();
  camera(N * SIDE / 2 * U, -4 * U, 6 * U, 0, 1024);
  return true;
}

void build_frames(benchmark::State& state, bool (*load)()) {
  if (!load()) {
    state.SkipWithError("the level did not load");
    return;
  }
  // The outlines are made once per world, before the first frame.
  int64_t vertices = gl_build_world();
  for (auto _ : state) {
    vertices = gl_build_world();
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["batches"] = gl_batch_count;
  gl_flats_free();
}

void BM_BuildWorldRoomGrid(benchmark::State& state) { build_frames(state, load_grid); }
BENCHMARK(BM_BuildWorldRoomGrid);

// A hall of square pillars on a grid, 2 units square and 8 apart, of
// `pillar_walls` / 4 pillars, seen from its middle along a row of them.
int pillar_walls = 0;
bool load_pillar_hall() {
  if (!fresh_world()) return false;
  WorldBuilder b;
  int pillars = pillar_walls / 4, side = 1;
  while (side * side < pillars) ++side;
  Fixed far = side * 8 * U;
  Region* hall = b.region("hall", 0, 12 * U);
  Region* outside = b.region("outside", 0, 0);
  Region* solid = b.region("pillar", 100 * U, -100 * U);
  b.room({b.vertex(0, 0), b.vertex(far, 0), b.vertex(far, far), b.vertex(0, far)}, hall, outside);
  for (int k = 0; k < pillars; ++k) {
    Fixed x = (k % side * 8 + 3) * U, y = (k / side * 8 + 3) * U;
    b.room({b.vertex(x, y), b.vertex(x + 2 * U, y), b.vertex(x + 2 * U, y + 2 * U), b.vertex(x, y + 2 * U)}, solid,
           hall);
  }
  level_link_world();
  camera(side * 4 * U + 3 * U, side * 4 * U + 7 * U, 6 * U, 1024, 0);
  return true;
}

void BM_BuildWorldPillarHall(benchmark::State& state) {
  pillar_walls = static_cast<int>(state.range(0));
  build_frames(state, load_pillar_hall);
}
BENCHMARK(BM_BuildWorldPillarHall)->Arg(1200)->Arg(12000)->ArgName("walls")->Unit(benchmark::kMillisecond);

}  // namespace
