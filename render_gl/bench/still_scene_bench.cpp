// A still scene under -GL: a hall of square pillars on a grid (1,200 and
// 12,000 walls in all), every wall, floor and ceiling textured, drawn as the
// platform draws a frame (software views, world pass, compositor) in a 640 x
// 480 window, frame after frame from the middle of the hall along a row of
// pillars. Nothing moves, so the region meshes made before the first frame
// serve every later one. The time is the frame's (llvmpipe draws on threads
// of its own); the CPU time is the main thread's, which builds the frame's
// vertices and runs llvmpipe's vertex stage.
#include <benchmark/benchmark.h>

#include <cmath>

#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_gl/gl.h"
#include "render_gl/tests/game/demo_run.h"
#include "render_gl/world_mesh.h"
#include "render_sw/sw.h"
#include "render_sw/tests/game/texel_level.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

constexpr int kStillW = 320, kStillH = 200;

using StillFinishFn = void(APIENTRY*)();

// A hall of `pillars` square pillars, 2 units square, 8 apart, dressed.
struct PillarHall : TexelLevel {
  Region* hall = nullptr;
  int side = 0;
  bool build_hall(int pillars) {
    qsc_init_char_classes();
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    if (vm_register_predefined_skills() != 0) return false;
    world_has_map = 1;
    qsc_nexus = 14;
    side = int(std::ceil(std::sqrt(double(pillars))));
    Fixed far = side * 8 * U;
    hall = region("hall", 0, 12 * U);
    Region* outside = region("outside", 0, 0);
    Region* solid = region("pillar", 100 * U, -100 * U);
    room({vertex(0, 0), vertex(far, 0), vertex(far, far), vertex(0, far)}, hall, outside);
    for (int k = 0; k < pillars; ++k) {
      Fixed x = (k % side * 8 + 3) * U, y = (k / side * 8 + 3) * U;
      room({vertex(x, y), vertex(x + 2 * U, y), vertex(x + 2 * U, y + 2 * U), vertex(x, y + 2 * U)}, solid, hall);
    }
    level_link_world();
    dress_all();
    return true;
  }
};

void BM_StillSceneFrame(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  opt.widescreen = opt.stretch_hud = opt.ssao = opt.mipmaps = opt.smooth_fog = 0;
  gl_set_resolver(nullptr);
  gl_set_world_chosen(1);
  plat_set_gl_renderer(gl_renderer());
  if (!plat_video_init()) {
    state.SkipWithError("no SDL video");
    return;
  }
  PillarHall hall;
  Palette palette{};
  bool ready = hall.build_hall(int(state.range(0)) / 4);
  TexelLevel::fill_palette(&palette);
  qsc_screen_width = kStillW;
  qsc_screen_height = kStillH;
  ready = ready && sw_init(kStillW, kStillH) != nullptr && plat_gl_world_active();
  SDL_SetWindowSize(plat_video().window, 640, 480);
  if (ready) {
    pal_activate(&palette);
    hall.light_up();
    // In the middle, between pillars, looking along a row of them.
    *vm_skill_player_x = hall.side * 4 * U + 3 * U;
    *vm_skill_player_y = hall.side * 4 * U + 7 * U;
    *vm_skill_player_z = 6 * U;
    *input_skill_player_angle = 0;
    world_player_region = hall.hall;
    world_update_floor_ceil(hall.hall);
  }
  static StillFinishFn finish = reinterpret_cast<StillFinishFn>(SDL_GL_GetProcAddress("glFinish"));
  auto frame = [&] {
    sw_render_frame();
    demo_world_pass();
    sw_end_views();
    plat_present();
    if (finish) finish();
  };
  if (!ready) {
    state.SkipWithError("no OpenGL world here");
  } else {
    frame();  // the meshes and textures are made for the first frame
    for (auto _ : state) frame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["batches"] = gl_batch_count;
  }
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  world_has_map = 0;
  pal_forget_palettes();
  plat_video_shutdown();
  plat_free_plane();
  gl_set_world_chosen(0);
}
BENCHMARK(BM_StillSceneFrame)->Arg(1200)->Arg(12000)->ArgName("walls")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
