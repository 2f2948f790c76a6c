// Whole frames of a level of 40,004 walls: a hall with 10,000 square pillars
// in a grid and no things, the player turning in its middle, one tick a frame.
// With -DETERMINISTIC each tick builds the views at its own camera besides the
// drawn view; the frame should cost no more than half as much again as the
// same frame without it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/engine/frame.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_sw/bench/bench_scenes.h"
#include "render_sw/sw.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/tests/game/world_builder.h"
#include "world/texture.h"

namespace {

constexpr int kGrid = 100;   // pillars along each side
constexpr int kPitch = 3;    // units from one pillar to the next

struct PillarHall : WorldBuilder {
  Region* hall = nullptr;
  void build() {
    const Fixed side = (kGrid * kPitch + 4) * U;
    hall = region("hall", 0, 8 * U);
    room({vertex(0, 0), vertex(side, 0), vertex(side, side), vertex(0, side)}, hall);
    for (int gx = 0; gx < kGrid; ++gx)
      for (int gy = 0; gy < kGrid; ++gy) {
        Fixed x = (gx * kPitch + 3) * U, y = (gy * kPitch + 3) * U;
        room({vertex(x, y), vertex(x + U, y), vertex(x + U, y + U), vertex(x, y + U)}, hall);
      }
    level_link_world();
  }
};

uint64_t clock_now = 1000000000;
uint64_t bench_clock() { return clock_now; }

bool open_hall() {
  static bool open = false;
  if (open) return true;
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (!bench::open_empty_world()) return false;
  static PillarHall level;
  level.build();
  Texture* texture = bench::brick_texture();
  for (WorldObject* o = world_objects; o; o = o->next) obj_set_texture(o, texture, 0);
  obj_region_set_floor_texture(level.hall, texture, 0);
  obj_region_set_ceil_texture(level.hall, texture, 0);
  qsc_screen_width = 640;
  qsc_screen_height = 480;
  bench::fill_screen(640, 480);
  if (!sw_init(640, 480)) return false;
  world_player_region = level.hall;
  *vm_skill_player_x = (kGrid * kPitch / 2 + 1) * U + U / 2;
  *vm_skill_player_y = (kGrid * kPitch / 2 + 1) * U + U / 2;
  *vm_skill_player_z = 3 * U;
  *vm_skill_player_vrot = 200;  // a turn every tick: every view is built anew
  world_update_floor_ceil(level.hall);
  opt.sim_hz = 32;
  snd_timer_on = 0;
  eng_set_clock_ns_source(bench_clock);
  eng_run_state |= ENG_RUNNING;
  open = true;
  return true;
}

// Argument 1: -DETERMINISTIC, 0: without it.
void BM_PillarHallFrame(benchmark::State& state) {
  if (!open_hall()) return state.SkipWithError("no plane");
  opt.deterministic = static_cast<int32_t>(state.range(0));
  eng_tick_state = TickState{};
  int64_t walls = 0;
  for (const WorldObject* o = world_objects; o; o = o->next) walls += (o->flags & OBJ_THING) ? 0 : 1;
  for (auto _ : state) {
    clock_now += 31250000;  // one tick of 1/32 s
    eng_frame();
  }
  state.counters["walls"] = static_cast<double>(walls);
}
BENCHMARK(BM_PillarHallFrame)->Arg(0)->Arg(1)->ArgName("deterministic")->Unit(benchmark::kMillisecond);

}  // namespace
