// Uploading a level's worth of bitmaps: 200 of 256 x 256, with point-sampled
// mips only and with the -MIPMAPS pyramids too (llvmpipe through SDL's
// offscreen driver; skipped without a context).
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <vector>

#include "render_gl/gl.h"
#include "render_gl/texture.h"

namespace {

// Times filling the texture cache with 200 generated bitmaps. The hidden window and its OpenGL
// context are made once, at the first call of context(), and shared by both benchmarks. upload_all
// does the work for both, its flag adding the pyramid step to each upload.
struct Context {
  SDL_Window* window = nullptr;
  bool ready = false;
  Context() {
    if (!std::getenv("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    if (!SDL_Init(SDL_INIT_VIDEO)) return;
    gl_set_attributes();
    window = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ready = window && gl_init(window, 320, 200);
  }
};

Context& context() {
  static Context c;
  return c;
}

std::vector<std::vector<uint8_t>> bitmaps() {
  std::vector<std::vector<uint8_t>> all(200, std::vector<uint8_t>(256 * 256));
  uint32_t s = 12345;
  for (auto& b : all)
    for (uint8_t& p : b) {
      // The fixed seed gives the same noise in each run; the top byte is taken because the low
      // bits of such a generator repeat soon.
      s = s * 1664525u + 1013904223u;
      p = uint8_t(s >> 24);
    }
  return all;
}

void upload_all(benchmark::State& state, bool pyramids) {
  if (!context().ready) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  auto all = bitmaps();
  for (auto _ : state) {
    // Emptied inside the timed loop, so that each pass uploads all 200 again instead of finding
    // them cached; the clearing counts in the time.
    gl_texture_cache_clear();
    for (auto& b : all) {
      int32_t i = gl_texture_for_bitmap(b.data(), 256, 256);
      if (pyramids && i >= 0) gl_build_mip_pyramids(&gl_texture_cache[i]);
    }
    benchmark::DoNotOptimize(gl_texture_count);
  }
  gl_texture_cache_clear();
  state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}

void BM_Upload200Bitmaps(benchmark::State& state) { upload_all(state, false); }
void BM_Upload200BitmapsWithPyramids(benchmark::State& state) { upload_all(state, true); }

BENCHMARK(BM_Upload200Bitmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload200BitmapsWithPyramids)->Unit(benchmark::kMillisecond);

}  // namespace
