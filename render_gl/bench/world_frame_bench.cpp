// The OpenGL world of the demo's hall under llvmpipe: the mesh build alone
// (CPU, with the game's textures and things) in a 640 x 480 window, and whole
// frames as the platform runs them (software views, world pass, 2D layers,
// compositor) in windows of 640 x 480 and 1280 x 1024, without and with SSAO.
#include <benchmark/benchmark.h>

#include "render_gl/tests/game/demo_run.h"
#include "render_gl/world_mesh.h"

namespace {

using GlFinishFn = void(APIENTRY*)();

// Waits until the frame was drawn: llvmpipe draws on its own threads.
void finish() {
  static GlFinishFn fn = reinterpret_cast<GlFinishFn>(SDL_GL_GetProcAddress("glFinish"));
  if (fn) fn();
}

bool start(benchmark::State& state, DemoRun* run, int w = 640, int h = 480) {
  std::string why = demo_start(run, w, h);
  if (why.empty()) return true;
  state.SkipWithError(why.c_str());
  demo_stop(run);
  return false;
}

void BM_BuildWorldDemoGame(benchmark::State& state) {
  DemoRun run;
  if (!start(state, &run)) return;
  demo_frame(kDemoCameras[0], nullptr, nullptr, false);  // the camera and views of a frame
  int64_t vertices = 0;
  for (auto _ : state) {
    vertices = gl_build_world();
    benchmark::DoNotOptimize(vertices);
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["batches"] = gl_batch_count;
  demo_stop(&run);
}
BENCHMARK(BM_BuildWorldDemoGame)->Unit(benchmark::kMicrosecond);

// Arguments: the window's width and height, -SSAO off (0) or on (1).
void BM_WholeFrame(benchmark::State& state) {
  DemoRun run;
  if (!start(state, &run, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) return;
  opt.ssao = static_cast<int32_t>(state.range(2));
  size_t camera = 0;
  for (auto _ : state) {
    demo_frame(kDemoCameras[camera], nullptr, nullptr, false);
    finish();
    camera = (camera + 1) % (sizeof kDemoCameras / sizeof kDemoCameras[0]);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  demo_stop(&run);
}
BENCHMARK(BM_WholeFrame)
    ->ArgsProduct({{640}, {480}, {0, 1}})
    ->Args({1280, 1024, 0})
    ->Args({1280, 1024, 1})
    ->ArgNames({"w", "h", "ssao"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
