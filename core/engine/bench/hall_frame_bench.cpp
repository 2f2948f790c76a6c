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
#include "script/lexer.h"
#include "script/predefined.h"
#include "script/vm.h"
#include "world/bench/hall_game.h"
#include "world/level.h"
#include "world/release.h"

namespace {

uint64_t hall_clock = 1000000000;
uint64_t hall_clock_now() { return hall_clock; }

// Argument: the walls of the hall.
void BM_HallFrameAt240Hz(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  const int walls = static_cast<int>(state.range(0));
  std::filesystem::path folder = hall::folder_of(walls, hall::MapForm::Text);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || !hall::write_game(folder, hall::layout_of(walls), 100, hall::MapForm::Text) ||
      chdir(folder.c_str()) != 0) {
    state.SkipWithError("the hall's game folder cannot be written");
    return;
  }
  eng_option_defaults();
  opt.vsync = 0;  // -NVSYNC -MAXFPS0: the frames do not wait
  opt.max_fps = 0;
  qsc_init_char_classes();
  if (plat_video_init() != 1) {
    state.SkipWithError("no SDL video");
  } else if (level_load("HALL.QSC", nullptr, nullptr, LEVEL_LOAD_LEVEL) != 2) {
    state.SkipWithError("the hall did not load");
  } else {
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
  }
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  plat_video_shutdown();
  plat_free_plane();
  if (chdir(cwd) != 0) return;
}
BENCHMARK(BM_HallFrameAt240Hz)->Arg(4004)->Arg(40004)->ArgName("walls")->Unit(benchmark::kMillisecond);

}  // namespace
