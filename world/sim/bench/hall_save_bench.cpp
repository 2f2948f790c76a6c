// A full save's load in a hall of 4,004 and of 40,004 walls with 100 careful
// actors, as F3 has it loaded in the running level: the file read, checked
// against the running game and applied, and the level linked again. Its
// regions are a tenth of its walls, each with a GENIUS from anywhere in the
// object list, and the actors follow the player, so that the load finds every
// region's GENIUS and every actor's target by number. The halls are games written beside the
// program (hall-4004-400-regions, ...).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/plat_video.h"
#include "script/base/lexer.h"
#include "world/records/world.h"
#include "world/sim/bench/hall_game.h"
#include "world/sim/bench/hall_play.h"
#include "world/sim/release.h"
#include "world/sim/save.h"

namespace {

// Argument: the walls of the hall.
void BM_HallSaveLoad(benchmark::State& state) {
  const int walls = static_cast<int>(state.range(0));
  hall::Shape shape;
  shape.layout = hall::layout_of(walls);
  shape.regions = walls / 10;
  hall::play(state, hall::folder_of(shape, walls), shape, [] {}, [&] {
    // The GENIUS of each region anywhere in the object list.
    std::vector<WorldObject*> objects;
    for (WorldObject* o = world_objects; o; o = o->next) objects.push_back(o);
    int regions = 0;
    for (Region* r = world_regions; r; r = r->next, ++regions) {
      r->flags |= REGION_SAVE;
      r->genius = objects[size_t(regions) * 7919 % objects.size()];
    }
    if (save_game_full("hall", 0) != 1) {
      state.SkipWithError("the hall was not saved");
    } else {
      int result = 0;
      for (auto _ : state) {
        result = save_load_full("hall", 0);
        if (result != 3) break;
      }
      if (result != 3) state.SkipWithError(("the save did not load: " + std::to_string(result)).c_str());
      struct stat st{};
      stat("hall0.SAV", &st);
      state.counters["file_bytes"] = static_cast<double>(st.st_size);
      state.counters["regions"] = regions;
    }
  });
}
BENCHMARK(BM_HallSaveLoad)->Arg(4004)->Arg(40004)->ArgName("walls")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
