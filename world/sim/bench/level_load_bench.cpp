// A whole level load of a hall of 10,000 and of 100,000 walls, its map as
// text and as a binary map, as the script's LEVEL statement has it done: the
// world released, the map read, the script compiled, the renderer set up for
// its screen, the level linked and its first view drawn. The halls are games
// written beside the program (hall-10000, hall-100000-bin, ...).
//
// Shapes: every wall of one name in two regions; every wall, thing and actor
// a name of its own with a block for each, the pillars in a region per ten
// walls and a thing per hundred walls; and a floor lifted to a plane under a
// thing per hundred walls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/engine/options.h"
#include "core/platform/plat_video.h"
#include "script/base/lexer.h"
#include "world/records/world.h"
#include "world/sim/bench/hall_game.h"
#include "world/sim/level.h"
#include "world/sim/release.h"

namespace {

// Loads the level once, then times each pass of `step`, which must give `done`.
template <typename Step>
void time_levels(benchmark::State& state, hall::Shape shape, int walls, Step step, int done) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  std::filesystem::path folder = hall::folder_of(shape, walls);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || !hall::write_game(folder, shape) || chdir(folder.c_str()) != 0) {
    state.SkipWithError("the hall's game folder cannot be written");
    return;
  }
  eng_option_defaults();
  qsc_init_char_classes();
  if (plat_video_init() != 1) {
    state.SkipWithError("no SDL video");
  } else {
    int result = level_load("HALL.QSC", nullptr, nullptr, LEVEL_LOAD_LEVEL);
    if (result == 2)
      for (auto _ : state) {
        result = step();
        if (result != done) break;
      }
    if (result != done) state.SkipWithError(("the level did not load: " + std::to_string(result)).c_str());
    int64_t count = 0, regions = 0;
    for (const WorldObject* o = world_objects; o; o = o->next) count += !(o->flags & OBJ_THING);
    for (const Region* r = world_regions; r; r = r->next) ++regions;
    state.counters["walls"] = static_cast<double>(count);
    state.counters["regions"] = static_cast<double>(regions);
    world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
    plat_video_shutdown();
    plat_free_plane();
  }
  if (chdir(cwd) != 0) return;
}

void load_levels(benchmark::State& state, const hall::Shape& shape, int walls) {
  time_levels(state, shape, walls, [] { return level_load("HALL.QSC", nullptr, nullptr, LEVEL_LOAD_LEVEL); }, 2);
}

// Arguments: about how many walls, and 0 for a text map or 1 for a binary one.
void BM_LevelLoad(benchmark::State& state) {
  const int walls = static_cast<int>(state.range(0));
  hall::Shape shape;
  shape.layout = hall::layout_of(walls);
  shape.form = state.range(1) ? hall::MapForm::Binary : hall::MapForm::Text;
  load_levels(state, shape, walls);
}
BENCHMARK(BM_LevelLoad)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"walls", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every name its own: a WALL, THING or ACTOR block for each object and a
// REGION block for each of walls / 10 regions, walls / 100 things.
void BM_LevelLoadUniqueNames(benchmark::State& state) {
  const int walls = static_cast<int>(state.range(0));
  hall::Shape shape;
  shape.layout = hall::layout_of(walls);
  shape.form = state.range(1) ? hall::MapForm::Binary : hall::MapForm::Text;
  shape.unique_names = true;
  shape.regions = walls / 10;
  shape.things = walls / 100;
  load_levels(state, shape, walls);
}
BENCHMARK(BM_LevelLoadUniqueNames)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"walls", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same level reloaded in place, as a script's RELOAD has it: the script
// compiled again over the kept records, its templates and region values
// found again by name, and the level linked.
void BM_LevelReloadUniqueNames(benchmark::State& state) {
  const int walls = static_cast<int>(state.range(0));
  hall::Shape shape;
  shape.layout = hall::layout_of(walls);
  shape.unique_names = true;
  shape.regions = walls / 10;
  shape.things = walls / 100;
  time_levels(state, shape, walls, [] { return level_reload_world("HALL.QSC"); }, 1);
}
BENCHMARK(BM_LevelReloadUniqueNames)->Arg(10000)->Arg(100000)->ArgName("walls")->Unit(benchmark::kMillisecond)->UseRealTime();

// The field's floor lifted to a plane, with walls / 100 things standing on it.
void BM_LevelLoadLifted(benchmark::State& state) {
  const int walls = static_cast<int>(state.range(0));
  hall::Shape shape;
  shape.layout = hall::layout_of(walls);
  shape.lifted = true;
  shape.things = walls / 100;
  load_levels(state, shape, walls);
}
BENCHMARK(BM_LevelLoadLifted)->Arg(10000)->Arg(100000)->ArgName("walls")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
