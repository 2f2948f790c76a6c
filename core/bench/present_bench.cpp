// Presenting a 1920 x 1080 plane: the 8-bit to XRGB8888 conversion through the
// palette table into the window's surface and the software renderer's frame
// (offscreen driver).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_video.h"

namespace {

void BM_PresentFullHdPlane(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  eng_display_flags = 0;
  opt.res_w = 1920;
  opt.res_h = 1080;
  opt.vsync = 0;
  opt.max_fps = 0;  // no frame cap: measure the presentation alone
  opt.show_fps = 0;
  if (!plat_video_init() || plat_set_resolution(1920, 1080) < 0 || !plat_video().renderer) {
    state.SkipWithError("no offscreen video");
    return;
  }
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i * 7) & 63);
  plat_palette_apply(palette);
  uint8_t* p = plat_plane_pixels();
  for (int i = 0; i < 1920 * 1080; ++i) p[i] = static_cast<uint8_t>(i * 31 + i / 1920);
  for (auto _ : state) plat_present();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  plat_video_shutdown();
  plat_free_plane();
}
BENCHMARK(BM_PresentFullHdPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
