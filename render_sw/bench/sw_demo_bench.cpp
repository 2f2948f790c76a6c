// Software frames of the demo's hall (started in-process as the program starts
// it, in a hidden 640 x 480 window) at the demo's own 320 x 200 and with the
// renderer set up for a 640 x 480 plane, and of a large generated level:
// 2,000 walls and 200 things in a field of pillars, at 640 x 480. The camera
// turns every frame, so each frame builds its lists anew. And the tick's
// views of halls of 4,004 and 40,004 walls.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "render_sw/bench/bench_scenes.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"

namespace {

// Argument: the plane's width (320 as the demo runs, or 640 for 640 x 480).
void BM_DemoHall(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  bench::GameRun run;
  std::string why = bench::start_demo(&run);
  int w = static_cast<int>(state.range(0)), h = w == 320 ? 200 : 480;
  if (why.empty() && sw_screen_width != w) {
    bench::fill_screen(w, h);
    if (!sw_init(w, h)) why = "no plane";
  }
  if (why.empty()) {
    int64_t frame = 0;
    for (auto _ : state) {
      bench::demo_hall_camera(frame++);
      sw_render_frame();
      sw_end_views();
    }
  } else {
    state.SkipWithError(why.c_str());
  }
  bench::stop_game(&run);
}
BENCHMARK(BM_DemoHall)->Arg(320)->Arg(640)->ArgName("width")->Unit(benchmark::kMicrosecond);

// A field of 200 x 200 units: its four outer walls, 499 square pillars and
// 200 things in the lanes.
void BM_Field2000Walls200Things640x480(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  static bench::Field field;
  if (!bench::open_field(&field, 25, 499, 200, 640, 480)) return state.SkipWithError("no plane");
  Fixed angle = 0;
  for (auto _ : state) {
    *input_skill_player_angle = angle;
    angle = (angle + 37) % 6433;
    sw_render_frame();
    sw_end_views();
  }
  int64_t walls, things;
  bench::count_objects(&walls, &things);
  state.counters["walls"] = static_cast<double>(walls);
  state.counters["things"] = static_cast<double>(things);
}
BENCHMARK(BM_Field2000Walls200Things640x480)->Unit(benchmark::kMillisecond);

// The tick's views (built and marked, not drawn) of a hall of 1,000 or 10,000
// square pillars (4,004 or 40,004 walls) and 100 things, at 640 x 480, the
// camera turning between them as a tick turns the player. The pools are those
// of the world's hall game (NEXUS 200): the default's fill up after the first
// thousand walls, and the view would end there.
void BM_TickViews(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  static bench::Field field;
  int cells = static_cast<int>(state.range(0));
  int32_t nexus = qsc_nexus;
  qsc_nexus = 200;
  bool opened = bench::open_field(&field, cells, cells == 100 ? 10000 : 1000, 100, 640, 480);
  qsc_nexus = nexus;
  if (!opened) return state.SkipWithError("no plane");
  Fixed angle = 0;
  for (auto _ : state) {
    *input_skill_player_angle = angle;
    angle = (angle + 51) % 6433;
    sw_mark_views();
  }
  int64_t walls, things;
  bench::count_objects(&walls, &things);
  state.counters["walls"] = static_cast<double>(walls);
  state.counters["things"] = static_cast<double>(things);
}
BENCHMARK(BM_TickViews)->Arg(32)->Arg(100)->ArgName("cells")->Unit(benchmark::kMillisecond);

}  // namespace
