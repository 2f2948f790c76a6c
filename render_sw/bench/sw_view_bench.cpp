// One 640x480 view of the renderer tests' level: a turning camera rebuilds the
// lists every view, a still one draws again from them.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "render_sw/sw.h"
#include "render_sw/tests/sw_level.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/release.h"

namespace {

bool open_level() {
  static bool ready = false;
  if (ready) return true;
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (plat_video_init() != 1) return false;
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  if (vm_register_predefined_skills() != 0) return false;
  world_has_map = 1;
  static SwLevel level;
  level.build_level();
  qsc_screen_width = 640;
  qsc_screen_height = 480;
  if (!sw_init(640, 480)) return false;
  *vm_skill_player_x = 3 * U;
  *vm_skill_player_y = 8 * U;
  *vm_skill_player_z = 3 * U;
  world_player_region = level.a;
  world_update_floor_ceil(level.a);
  ready = true;
  return true;
}

void BM_ViewTurning(benchmark::State& state) {
  if (!open_level()) return state.SkipWithError("no plane");
  Fixed angle = 0;
  for (auto _ : state) {
    *input_skill_player_angle = angle;
    angle = (angle + 37) % 6433;
    sw_render_frame();
    sw_end_views();
  }
}
BENCHMARK(BM_ViewTurning)->Unit(benchmark::kMillisecond);

void BM_ViewStill(benchmark::State& state) {
  if (!open_level()) return state.SkipWithError("no plane");
  *input_skill_player_angle = 300;
  sw_render_frame();
  sw_end_views();
  for (auto _ : state) {
    sw_render_frame();
    sw_end_views();
  }
}
BENCHMARK(BM_ViewStill)->Unit(benchmark::kMillisecond);

}  // namespace
