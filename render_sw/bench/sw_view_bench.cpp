// Textured frames of the renderer tests' level at 640x480 and 800x600: a
// turning camera rebuilds the lists every view, a still one draws again from them.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "render_sw/bench/bench_scenes.h"
#include "render_sw/pick.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/sw_level.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// A 64 x 64 texture on every wall and thing, floor and ceiling.
void dress(SwLevel& level) {
  Texture* texture = bench::brick_texture();
  for (WorldObject* o = world_objects; o; o = o->next) obj_set_texture(o, texture, 0);
  for (Region* r = world_regions; r; r = r->next) {
    obj_region_set_floor_texture(r, texture, 0);
    if (r != level.b && r != level.s) obj_region_set_ceil_texture(r, texture, 0);
  }
}

// The view fills the screen, whatever size the previous benchmark drew.
void fill_screen(int w, int h) {
  *input_skill_screen_x = *input_skill_screen_y = 0;
  *input_skill_screen_width = w * U;
  *input_skill_screen_hgt = h * U;
}

bool sw_view_open_level(int w = 640, int h = 480) {
  static bool ready = false;
  static int width = 0;
  if (ready && width == w) return true;
  if (ready) {
    qsc_screen_width = w;
    qsc_screen_height = h;
    width = w;
    fill_screen(w, h);
    return sw_init(w, h) != nullptr;
  }
  width = w;
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (!bench::open_empty_world()) return false;
  static SwLevel level;
  level.build_level();
  dress(level);
  qsc_screen_width = w;
  qsc_screen_height = h;
  fill_screen(w, h);
  if (!sw_init(w, h)) return false;
  *vm_skill_player_x = 3 * U;
  *vm_skill_player_y = 8 * U;
  *vm_skill_player_z = 3 * U;
  world_player_region = level.a;
  world_update_floor_ceil(level.a);
  ready = true;
  return true;
}

void BM_ViewTurning(benchmark::State& state) {
  if (!sw_view_open_level(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))))
    return state.SkipWithError("no plane");
  Fixed angle = 0;
  for (auto _ : state) {
    *input_skill_player_angle = angle;
    angle = (angle + 37) % 6433;
    sw_render_frame();
    sw_end_views();
  }
}
BENCHMARK(BM_ViewTurning)->Args({640, 480})->Args({800, 600})->Unit(benchmark::kMillisecond);

void BM_ViewStill(benchmark::State& state) {
  if (!sw_view_open_level(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))))
    return state.SkipWithError("no plane");
  *input_skill_player_angle = 300;
  sw_render_frame();
  sw_end_views();
  for (auto _ : state) {
    sw_render_frame();
    sw_end_views();
  }
}
BENCHMARK(BM_ViewStill)->Args({640, 480})->Args({800, 600})->Unit(benchmark::kMillisecond);

// One pick down a column of the last view, at points across the view.
void BM_PickWorldAt(benchmark::State& state) {
  if (!sw_view_open_level()) return state.SkipWithError("no plane");
  *input_skill_player_angle = 300;
  sw_render_frame();
  sw_end_views();
  int32_t x = 0;
  for (auto _ : state) {
    x = (x + 97) % 640;
    benchmark::DoNotOptimize(pick_world_at(x, (x * 3) % 480, 100 * U));
  }
}
BENCHMARK(BM_PickWorldAt)->Unit(benchmark::kMicrosecond);

}  // namespace
