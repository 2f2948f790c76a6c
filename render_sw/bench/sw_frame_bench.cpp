// The game's whole frames, as its main loop runs them (the event pump, then
// the engine's frame: its ticks, the drawing and the presentation), in a
// window of 640 x 480 and of 1280 x 1024 (the plane scaled and letterboxed)
// under -DETERMINISTIC, the launcher's default: the demo's hall as the demo
// runs (an 800 x 600 plane), past its title screen, its camera placed before
// each frame, and fields
// of 404 walls and 100 things and of 3,604 walls and 900 things on a 640 x 480
// plane, started from game folders written beside this program
// (field-404/FIELD.QSC, field-3604/FIELD.QSC), whose player turns every tick,
// and a room of 404 or 4,004 walls whose floor is flat, lifted to a plane or
// lifted to a ridge (field-4004-flat, field-4004-lifted, field-4004-ridged and
// the same for 404).
// The program run on the same folder with the same words
// (-WND -NVSYNC -RESW=640 -RESH=480 -SW -DETERMINISTIC -MAXFPS0) plays the
// same frames. Each run reports the frame's split: "tick_ms" (the ticks and
// counting them), "draw_ms" (render interpolation, the views and the 2D
// layers), "present_ms" (the conversion and presentation of the plane on the
// main thread), the share of the frame the presentation takes, and "sent_ms",
// what a frame cost the thread that converts and sends frames off the main
// thread where there is one.
//
// Presentation is only measured where it happens: run it on a display (an X
// server, or Xvfb with Mesa) with --benchmark_filter=Frame; without one SDL's
// offscreen driver is used. The frame cap and vsync are off.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/engine/frame.h"
#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "frontend/panel/panel.h"
#include "render_sw/bench/bench_scenes.h"
#include "script/base/symbols.h"
#include "world/records/world.h"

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

// The demo opens on its title screen: ENTER on its first line, New game,
// begins the game in the hall, as a player begins it.
void past_demo_title() {
  auto skill = [](const char* name) {
    Symbol* s = sym_lookup_typed(name, SYM_SKILL);
    return s && s->object ? static_cast<Skill*>(s->object)->val : 0;
  };
  auto frame = [] {
    while (plat_pump_events() > 0) {
    }
    eng_frame();
  };
  frame();
  for (bool down : {true, false}) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = SDL_GetWindowID(plat_video().window);
    e.key.scancode = SDL_SCANCODE_RETURN;
    e.key.down = down;
    SDL_PushEvent(&e);
    frame();
  }
  for (int frames = 0; frames < 1000 && (skill("visits") < 2048 || skill("menu_page") != 0); ++frames) frame();
}

// Frames not timed before the timed ones, as a frame rate is read from the
// 60th frame on.
constexpr int kWarmFrames = 60;

// The game's frames as its main loop runs them: a frame after a pump that
// found no event. camera(frame) may place the camera before each.
template <typename Camera>
void run_frames(benchmark::State& state, Camera camera) {
  FrameSplit split{};
  eng_set_frame_split(&split);
  int64_t frame = 0;
  auto one = [&] {
    while (plat_pump_events() > 0) {
    }
    camera(frame++);
    eng_frame();
  };
  for (int i = 0; i < kWarmFrames; ++i) one();
  // The title banner, drawn over a game's first eleven seconds, keeps the
  // presentation on the main thread: the timed frames are those of a game
  // played for longer, its banner over, as its clock runs twelve seconds a
  // reading (whenever the window's focus started it).
  uint64_t (*banner_clock)() = panel_clock_ms;
  panel_clock_ms = [] {
    static uint64_t ms = 0;
    return ms += 12000;
  };
  one();
  split = {};
  const uint64_t sent_before = plat_present_thread_ns();
  for (auto _ : state) {
    if (!(eng_run_state & ENG_RUNNING)) {
      state.SkipWithError("the game ended");
      break;
    }
    one();
  }
  const uint64_t sent = plat_present_thread_ns() - sent_before;
  eng_set_frame_split(nullptr);
  panel_clock_ms = banner_clock;
  double frames = static_cast<double>(state.iterations());
  if (frames < 1) return;
  auto ms = [&](uint64_t ns) { return static_cast<double>(ns) / 1e6 / frames; };
  state.counters["tick_ms"] = ms(split.ticks_ns);
  state.counters["draw_ms"] = ms(split.draw_ns);
  state.counters["present_ms"] = ms(split.present_ns);
  state.counters["sent_ms"] = ms(sent);
  uint64_t timed = split.ticks_ns + split.draw_ns + split.present_ns;
  state.counters["present_pct"] = timed ? 100.0 * static_cast<double>(split.present_ns) / static_cast<double>(timed) : 0;
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void no_frame_cap() {
  opt.vsync = 0;
  opt.max_fps = 0;
  opt.show_fps = 0;
}

std::vector<std::string> window_words(const benchmark::State& state) {
  return {"-SW", "-DETERMINISTIC", "-MAXFPS0", "-RESW=" + std::to_string(state.range(0)),
          "-RESH=" + std::to_string(state.range(1))};
}

// Arguments: the window's width and height.
void BM_FrameDemo(benchmark::State& state) {
  choose_video_driver();
  bench::GameRun run;
  std::string why = bench::start_demo(&run, window_words(state));
  if (why.empty()) {
    no_frame_cap();
    size_window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    past_demo_title();
    run_frames(state, bench::demo_hall_camera);
  } else {
    state.SkipWithError(why.c_str());
  }
  bench::stop_game(&run);
}

void field_frames(benchmark::State& state, const bench::FieldLayout& layout) {
  choose_video_driver();
  bench::GameRun run;
  const char* base = SDL_GetBasePath();
  std::string name = "field-" + std::to_string(4 + 4 * layout.pillar_count());
  if (layout.spread) name += layout.lift == bench::FieldLayout::Ridge ? "-ridged" : layout.lifted() ? "-lifted" : "-flat";
  run.folder = std::filesystem::path(base ? base : "./") / name;
  std::string why = bench::write_field_game(run.folder, layout) ? bench::start_game(&run, "FIELD.QSC", window_words(state))
                                                                 : "the field's game folder cannot be written";
  if (why.empty()) {
    no_frame_cap();
    size_window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    run_frames(state, [](int64_t) {});
    int64_t walls, objects;
    bench::count_objects(&walls, &objects);
    state.counters["walls"] = static_cast<double>(walls);
    state.counters["things"] = static_cast<double>(objects);
  } else {
    state.SkipWithError(why.c_str());
  }
  bench::stop_game(&run);
}

void BM_FrameField404Walls(benchmark::State& state) { field_frames(state, {10, 100, 100}); }
void BM_FrameField3604Walls(benchmark::State& state) { field_frames(state, {30, 900, 900}); }
// A room of 400 x 400 with 100 or 1,000 pillars spread over it and a thing
// for every tenth, its floor flat (lifted 0), lifted to a plane (z = y / 50,
// lifted 1) or to a ridge along its middle (lifted 2).
bench::FieldLayout room(int pillars, const benchmark::State& state) {
  return {50, pillars, pillars / 10, true, static_cast<bench::FieldLayout::Lift>(state.range(2))};
}
void BM_FrameRoom404Walls(benchmark::State& state) { field_frames(state, room(100, state)); }
void BM_FrameRoom4004Walls(benchmark::State& state) { field_frames(state, room(1000, state)); }

// The two window sizes; the time is the wall clock's, as presenting waits on
// the display server and on the threads that draw for it.
void window_sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1280, 1024})->ArgNames({"w", "h"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FrameDemo)->Apply(window_sizes);
BENCHMARK(BM_FrameField404Walls)->Apply(window_sizes);
BENCHMARK(BM_FrameField3604Walls)->Apply(window_sizes);
// Flat, lifted to a plane and to a ridge, in the smaller window.
void floors(benchmark::internal::Benchmark* b) {
  b->Args({640, 480, 0})->Args({640, 480, 1})->Args({640, 480, 2})->ArgNames({"w", "h", "lifted"});
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FrameRoom404Walls)->Apply(floors);
BENCHMARK(BM_FrameRoom4004Walls)->Apply(floors);

}  // namespace
