// Whole frames of the world benchmarks' hall (4,004 and 40,004 walls, 100
// careful actors following the player, who turns every tick), loaded as the
// program loads it and run at 240 ticks a second under -DETERMINISTIC with
// render interpolation on: each frame runs one tick (the scheduler, the
// objects' update with the actors' moves, the tick's views) and draws the
// blended picture, with vsync and the frame cap off. Real time at that rate is 4.17 ms a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/engine/frame.h"
#include "core/engine/options.h"
#include "core/engine_state.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "script/base/lexer.h"
#include "script/predefined.h"
#include "script/vm.h"
#include "world/sim/bench/hall_game.h"
#include "world/sim/bench/hall_play.h"
#include "world/sim/level.h"
#include "world/sim/release.h"

namespace {

uint64_t hall_clock = 1000000000;
uint64_t hall_clock_now() { return hall_clock; }

// Argument: the walls of the hall.
void BM_HallFrameAt240Hz(benchmark::State& state) {
  hall::Shape shape;
  shape.layout = hall::layout_of(static_cast<int>(state.range(0)));
  hall::play(state, hall::folder_of(shape, static_cast<int>(state.range(0))), shape, [] {
    opt.vsync = 0;  // -NVSYNC -MAXFPS0: the frames do not wait
    opt.max_fps = 0;
  }, [&] {
    opt.deterministic = 1;
    opt.interp = 1;
    opt.sim_hz = 240;
    snd_timer_on = 0;
    eng_set_clock_ns_source(hall_clock_now);
    eng_tick_state = TickState{};
    eng_run_state |= ENG_RUNNING;
    Fixed* vrot = vm_skill_cell("PLAYER_VROT");
    for (auto _ : state) {
      if (vrot) *vrot = 200;
      hall_clock += 1000000000 / 240;
      eng_frame();
    }
    eng_set_clock_ns_source(nullptr);
    opt.sim_hz = 0;
  });
}
BENCHMARK(BM_HallFrameAt240Hz)->Arg(4004)->Arg(40004)->ArgName("walls")->Unit(benchmark::kMillisecond);

}  // namespace
