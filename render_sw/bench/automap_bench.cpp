// The automap of a level of 10,000 slanted walls on a 640 x 480 plane: the
// whole level at MAP_SCALE 0.9, and zoomed 50 times so that most lines run
// far beyond the screen.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/platform/plat_video.h"
#include "render_sw/automap.h"
#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/world.h"
#include "world/tests/game/world_builder.h"

namespace {

// 100 x 50 cells of one unit, each with two slanted walls from its corner.
bool open_level() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  ready = 0;
  if (plat_video_init() != 1 || vm_register_predefined_skills() != 0 || plat_set_resolution(640, 480) != 0)
    return false;
  qsc_init_char_classes();
  WorldBuilder b;
  Region* open = b.region("hall", 0, 8 * U);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 50; ++j) {
      Vertex* corner = b.vertex(i * U, j * U);
      b.wall(corner, b.vertex(i * U + U, j * U + 410), open, open);
      b.wall(corner, b.vertex(i * U + 307, j * U + U), open, open);
    }
  sw_screen_width = 640;
  sw_screen_height = 480;
  automap_wall_levels = 8;
  *vm_skill_map_mode = U;
  *vm_skill_map_minx = 0;
  *vm_skill_map_maxx = 100 * U;
  *vm_skill_map_miny = 0;
  *vm_skill_map_maxy = 50 * U;
  *vm_skill_player_x = 50 * U;
  *vm_skill_player_y = 25 * U;
  ready = 1;
  return true;
}

void draw_map(benchmark::State& state, Fixed scale) {
  if (!open_level()) {
    state.SkipWithError("no plane");
    return;
  }
  *vm_skill_map_scale = scale;
  for (auto _ : state) {
    automap_draw(AUTOMAP_DRAW);
    benchmark::DoNotOptimize(plat_plane_pixels()[0]);
  }
}

void BM_AutomapWholeLevel(benchmark::State& state) { draw_map(state, 922); }
void BM_AutomapZoomed50(benchmark::State& state) { draw_map(state, 50 * 922); }

}  // namespace

BENCHMARK(BM_AutomapWholeLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutomapZoomed50)->Unit(benchmark::kMillisecond);
