// Whole software frames, drawn and presented, in a window of 640 x 480 and of
// 1280 x 1024 (the plane scaled and letterboxed): the demo's hall as the demo
// runs (a 320 x 200 plane), and fields of 404 walls and 100 things and of
// 3,604 walls and 900 things on a 640 x 480 plane. The camera turns every
// frame. Each run reports the frame's split: "draw_ms" (the views and the 2D
// layers) and "present_ms" (the conversion and presentation of the plane on
// the main thread), the share of the frame the presentation takes, and
// "sent_ms", what a frame cost the thread that converts and sends frames off
// the main thread where there is one.
//
// Presentation is only measured where it happens: run it on a display (an X
// server, or Xvfb with Mesa) with --benchmark_filter=Frame; without one SDL's
// offscreen driver is used. The frame cap and vsync are off.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "render_sw/bench/bench_scenes.h"
#include "render_sw/screen.h"

namespace {

// A real display when there is one, else the offscreen driver.
void choose_video_driver() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
}

// The window at w x h, its size settled before the first timed frame.
void size_window(int w, int h) {
  opt.res_w = w;
  opt.res_h = h;
  plat_apply_window_size();
  if (plat_video().window) SDL_SyncWindow(plat_video().window);
  plat_pump_events();
}

// Frames not timed before the timed ones, as a frame rate is read from the
// 60th frame on.
constexpr int kWarmFrames = 60;

// Draws and presents frames, camera(frame) placing the camera of each.
template <typename Camera>
void run_frames(benchmark::State& state, Camera camera) {
  int64_t frame = 0;
  auto one = [&](uint64_t* draw_ns, uint64_t* present_ns) {
    plat_pump_events();
    camera(frame++);
    uint64_t t0 = clock_ns();
    sw_render_frame();
    sw_end_views();
    scr_draw_panels();
    scr_draw_layers();
    uint64_t t1 = clock_ns();
    plat_present();
    uint64_t t2 = clock_ns();
    *draw_ns += t1 - t0;
    *present_ns += t2 - t1;
  };
  uint64_t draw = 0, present = 0;
  for (int i = 0; i < kWarmFrames; ++i) one(&draw, &present);
  draw = present = 0;
  const uint64_t sent_before = plat_present_thread_ns();
  for (auto _ : state) one(&draw, &present);
  const uint64_t sent = plat_present_thread_ns() - sent_before;
  double frames = static_cast<double>(state.iterations());
  if (frames < 1) return;
  state.counters["draw_ms"] = static_cast<double>(draw) / 1e6 / frames;
  state.counters["present_ms"] = static_cast<double>(present) / 1e6 / frames;
  state.counters["sent_ms"] = static_cast<double>(sent) / 1e6 / frames;
  state.counters["present_pct"] = draw + present ? 100.0 * static_cast<double>(present) / static_cast<double>(draw + present) : 0;
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void no_frame_cap() {
  opt.vsync = 0;
  opt.max_fps = 0;
  opt.show_fps = 0;
}

// Arguments: the window's width and height.
void BM_FrameDemo(benchmark::State& state) {
  choose_video_driver();
  bench::DemoRun run;
  std::string size = "-RESW=" + std::to_string(state.range(0)), height = "-RESH=" + std::to_string(state.range(1));
  std::string why = bench::start_demo(&run, {"-SW", "-MAXFPS0", size, height});
  if (why.empty()) {
    no_frame_cap();
    size_window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    run_frames(state, bench::demo_hall_camera);
  } else {
    state.SkipWithError(why.c_str());
  }
  bench::stop_demo(&run);
}

void field_frames(benchmark::State& state, int cells, int pillars, int things) {
  choose_video_driver();
  opt.opengl = 0;
  eng_display_flags &= ~0x01;
  no_frame_cap();
  opt.res_w = static_cast<int>(state.range(0));
  opt.res_h = static_cast<int>(state.range(1));
  static bench::Field field;
  if (!bench::open_field(&field, cells, pillars, things, 640, 480)) return state.SkipWithError("no plane");
  size_window(opt.res_w, opt.res_h);
  run_frames(state, [](int64_t frame) { *input_skill_player_angle = static_cast<Fixed>(frame * 37 % 6433); });
  int64_t walls, objects;
  bench::count_objects(&walls, &objects);
  state.counters["walls"] = static_cast<double>(walls);
  state.counters["things"] = static_cast<double>(objects);
}

void BM_FrameField404Walls(benchmark::State& state) { field_frames(state, 10, 100, 100); }
void BM_FrameField3604Walls(benchmark::State& state) { field_frames(state, 30, 900, 900); }

// The two window sizes; the time is the wall clock's, as presenting waits on
// the display server and on the threads that draw for it.
void window_sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1280, 1024})->ArgNames({"w", "h"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FrameDemo)->Apply(window_sizes);
BENCHMARK(BM_FrameField404Walls)->Apply(window_sizes);
BENCHMARK(BM_FrameField3604Walls)->Apply(window_sizes);

}  // namespace
