// Cost of a full palette switch (shade tables and blend table) and of a fade.
#include <benchmark/benchmark.h>

#include "render_sw/palette.h"

namespace {

// Times palette selection, blend table building and fading on a synthetic palette, whose
// components stay within 0 to 63.
void fill(Palette& p) {
  for (int k = 0; k < 768; ++k) p.rgb[k] = static_cast<uint8_t>((k * 37 + k / 3) & 63);
  pal_add_range(&p, 16, 64);
  pal_add_range(&p, 96, 96);
}

void BM_SwitchRebuildingShades(benchmark::State& state) {
  Palette p{};
  fill(p);
  p.flags = PAL_AUTORANGE;
  pal_shade_area_alloc();
  for (auto _ : state) pal_select(&p, 2048);
  // Forgotten before the shade area is freed and before p leaves scope.
  pal_forget_palettes();
  pal_shade_area_free();
}
BENCHMARK(BM_SwitchRebuildingShades)->Unit(benchmark::kMillisecond);

void BM_BlendTable(benchmark::State& state) {
  Palette p{};
  fill(p);
  for (auto _ : state) {
    // Forgetting first makes each pass build the table anew.
    pal_forget_palettes();
    pal_build_blend(&p);
  }
  pal_forget_palettes();
}
BENCHMARK(BM_BlendTable)->Unit(benchmark::kMillisecond);

void BM_Fade(benchmark::State& state) {
  Palette a{}, b{};
  fill(a);
  int factor = 0;
  for (auto _ : state) {
    pal_fade(&a, &b, factor);
    // The factor cycles through 0 to 1023, so the timing averages over the whole fade.
    factor = (factor + 1) & 1023;
  }
}
BENCHMARK(BM_Fade);

}  // namespace
