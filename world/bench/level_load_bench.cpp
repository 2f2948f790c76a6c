// A whole level load of a hall of 10,000 and of 100,000 walls, its map as
// text and as a binary map, as the script's LEVEL statement has it done: the
// world released, the map read, the script compiled, the renderer set up for
// its screen, the level linked and its first view drawn. The halls are games
// written beside the program (hall-10000, hall-100000-bin, ...).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/engine/options.h"
#include "core/platform/plat_video.h"
#include "script/lexer.h"
#include "world/bench/hall_game.h"
#include "world/level.h"
#include "world/release.h"

namespace {

// Arguments: about how many walls, and 0 for a text map or 1 for a binary one.
void BM_LevelLoad(benchmark::State& state) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  const int walls = static_cast<int>(state.range(0));
  const hall::MapForm form = state.range(1) ? hall::MapForm::Binary : hall::MapForm::Text;
  std::filesystem::path folder = hall::folder_of(walls, form);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || !hall::write_game(folder, hall::layout_of(walls), 100, form) ||
      chdir(folder.c_str()) != 0) {
    state.SkipWithError("the hall's game folder cannot be written");
    return;
  }
  eng_option_defaults();
  qsc_init_char_classes();
  if (plat_video_init() != 1) {
    state.SkipWithError("no SDL video");
  } else {
    int result = 0;
    for (auto _ : state) {
      result = level_load("HALL.QSC", nullptr, nullptr, LEVEL_LOAD_LEVEL);
      if (result != 2) break;
    }
    if (result != 2) state.SkipWithError(("the level did not load: " + std::to_string(result)).c_str());
    int64_t count = 0;
    for (const WorldObject* o = world_objects; o; o = o->next) count += !(o->flags & OBJ_THING);
    state.counters["walls"] = static_cast<double>(count);
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    plat_video_shutdown();
    plat_free_plane();
  }
  if (chdir(cwd) != 0) return;
}
BENCHMARK(BM_LevelLoad)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"walls", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
