/*
 * Times one fix_sin or fix_atan2 call per iteration, with opt.deterministic taken from the
 * argument and set back to 0 afterwards, because opt is shared.
 */
#include <benchmark/benchmark.h>

#include "core/fixmath.h"
#include "core/options.h"

namespace {

// Arg 0: the maths library; arg 1: the deterministic CORDIC path.
void BM_FixSin(benchmark::State& state) {
  opt.deterministic = static_cast<int32_t>(state.range(0));
  Fixed a = -20000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fix_sin(a));
    a = a < 20000 ? a + 37 : -20000;
  }
  opt.deterministic = 0;
}
BENCHMARK(BM_FixSin)->Arg(0)->Arg(1);

void BM_FixAtan2(benchmark::State& state) {
  opt.deterministic = static_cast<int32_t>(state.range(0));
  Fixed x = -70000, y = 50000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fix_atan2(x, y, 0));
    x = x < 70000 ? x + 91 : -70000;
    // x and y wrap after different numbers of steps, so the pairs keep changing across all four
    // quadrants.
    y = y > -50000 ? y - 53 : 50000;
  }
  opt.deterministic = 0;
}
BENCHMARK(BM_FixAtan2)->Arg(0)->Arg(1);

}  // namespace
