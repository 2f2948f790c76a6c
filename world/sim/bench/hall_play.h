// Plays the benchmarks' hall game as the program would.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/engine/options.h"
#include "core/platform/plat_video.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "world/sim/bench/hall_game.h"
#include "world/sim/level.h"
#include "world/sim/release.h"

namespace hall {

// The game of `shape` written into `folder`, that folder made current, the
// options at their defaults and then as `set_options` leaves them, the video
// up and HALL.QSC loaded: `body` runs on the loaded level. After it the world
// and the video are released and the folder before is current again.
template <typename Options, typename Body>
void play(benchmark::State& state, const std::filesystem::path& folder, const Shape& shape, Options set_options,
          Body body) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || !write_game(folder, shape) || chdir(folder.c_str()) != 0) {
    state.SkipWithError("the hall's game folder cannot be written");
    return;
  }
  eng_option_defaults();
  set_options();
  qsc_init_char_classes();
  if (plat_video_init() != 1) {
    state.SkipWithError("no SDL video");
  } else if (level_load("HALL.QSC", nullptr, nullptr, LEVEL_LOAD_LEVEL) != 2) {
    state.SkipWithError("the hall did not load");
  } else {
    body();
  }
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  plat_video_shutdown();
  plat_free_plane();
  if (chdir(cwd) != 0) return;
}

}  // namespace hall
