// One open panel frame at 1920 x 1080 on the SDL-renderer path.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/platform/plat_video.h"
#include "frontend/panel/panel.h"

// Setup stays outside the timed loop, so only drawing and presenting count.
static void BM_PanelFrameSdlRenderer(benchmark::State& state) {
  // The last argument 0 keeps a driver already set in the environment.
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  if (!plat_video_init()) {
    state.SkipWithError("no video");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("panel", 1920, 1080, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
  // Short-circuits, so panel_setup never gets a null renderer.
  if (!renderer || !panel_setup(window, renderer, nullptr)) {
    state.SkipWithError("no renderer");
    return;
  }
  panel_set_open(1);
  for (auto _ : state) {
    panel_draw_frame();
    SDL_RenderPresent(renderer);
  }
  // Goes first, while the renderer and window given to panel_setup still exist.
  panel_shutdown();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
}
BENCHMARK(BM_PanelFrameSdlRenderer)->Unit(benchmark::kMicrosecond);
