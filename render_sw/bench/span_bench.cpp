// Each drawer against a plain fill of the same pixels: a memset of the span,
// one-value stores at the pitch for a column.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "render_sw/span.h"
#include "world/records/world.h"

namespace {

constexpr int kPitch = 640, kRows = 480;

struct Plane {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kPitch * kRows, 3);
  std::vector<uint8_t> texels = std::vector<uint8_t>(256 * 256, 7);
  alignas(256) uint8_t shades[512] = {};
  Plane() {
    span_select_column_table(kPitch);
    sw_tex_mask = 63;
    sw_col_mask = 1023;
    sw_draw_top = pixels.data();
    for (int i = 0; i < 64 * 64; ++i) texels[i] = static_cast<uint8_t>(i & 0xFF);
  }
};

void BM_ColumnFillBaseline(benchmark::State& state) {
  Plane p;
  for (auto _ : state) {
    uint8_t* q = &p.pixels[(kRows - 1) * kPitch + 100];
    for (int i = 0; i < kRows; ++i, q -= kPitch) *q = 5;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ColumnFillBaseline);

void BM_ColumnDrawer(benchmark::State& state) {
  Plane p;
  int slot = static_cast<int>(state.range(0));
  sw_light = 5 * 1024;
  for (auto _ : state) {
    span_column_table.slot[slot](kRows, 1 << 15, p.shades, 0, p.texels.data(), &p.pixels[(kRows - 1) * kPitch + 100]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ColumnDrawer)->DenseRange(0, COLUMN_SLOTS - 1);

void BM_SpanFillBaseline(benchmark::State& state) {
  Plane p;
  for (auto _ : state) {
    std::memset(&p.pixels[200 * kPitch], 5, kPitch);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPitch);
}
BENCHMARK(BM_SpanFillBaseline);

void BM_SpanDrawer(benchmark::State& state) {
  Plane p;
  sw_flat_size = static_cast<int32_t>(state.range(0));
  SpanDrawerPair pair = span_flat_select(sw_flat_size);
  SpanDrawer d = state.range(1) ? pair.lit : pair.plain;
  sw_span_u_step = 1 << 15;
  sw_span_v_step = 1 << 13;
  sw_light = 5 * 1024 + 512;
  for (auto _ : state) {
    d(0, 0, p.shades, &p.pixels[200 * kPitch], &p.pixels[201 * kPitch], p.texels.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPitch);
}
// Sizes with a drawer of their own, and the general drawer of the others.
BENCHMARK(BM_SpanDrawer)->ArgsProduct({{32, 64, 100, 256}, {0, 1}});

// A lifted floor's column of 240 rows in perspective, against one-value
// stores at the pitch (BM_ColumnFillBaseline) for the same pixel count.
void BM_PerspectiveLoop(benchmark::State& state) {
  Plane p;
  PerspectiveRun run{};
  run.count = kRows / 2;
  run.bottom = &p.pixels[(kRows - 1) * kPitch + 100];
  run.pitch = kPitch;
  // Depths from 2 units near the bottom to 200 at the top.
  run.numer = int64_t{1} << 40;
  run.denom = run.numer / 2048;
  run.denom_step = -(run.denom - run.numer / (200 * 1024)) / run.count;
  run.du = 1 << 16;
  run.dv = 1 << 14;
  run.size = 64;
  run.texels = p.texels.data();
  for (auto _ : state) {
    span_loop(run);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * run.count);
}
BENCHMARK(BM_PerspectiveLoop);

}  // namespace
