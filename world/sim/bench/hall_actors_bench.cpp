// One tick of 100 careful actors following the player through a hall of
// 1,000 and of 10,000 square pillars (4,004 and 40,004 walls), loaded as the
// program loads it: the scheduler, the objects' update with every actor's
// moves through the collision mover, and the player's tick. Every 320 ticks
// (ten game seconds) the actors start again from their places in the lanes,
// so that the ticks measured are those of actors on their way and of actors
// crowding round the player. The halls are games written beside the program
// (hall-4004, hall-40004).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/platform/plat_video.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/sim/bench/hall_game.h"
#include "world/sim/bench/hall_play.h"
#include "world/sim/move.h"
#include "world/sim/release.h"
#include "world/sim/tick.h"

namespace {

struct ActorStart {
  WorldObject* actor;
  Fixed x, y;
  Region* region;
};

// Argument: the walls of the hall.
void BM_HallActorsTick(benchmark::State& state) {
  hall::Shape shape;
  shape.layout = hall::layout_of(static_cast<int>(state.range(0)));
  hall::play(state, hall::folder_of(shape, static_cast<int>(state.range(0))), shape, [] {}, [&] {
    std::vector<ActorStart> starts;
    for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i)
      starts.push_back({world_actors[i], world_actors[i]->vertex1->x, world_actors[i]->vertex1->y, world_actors[i]->region});
    Fixed* vrot = vm_skill_cell("PLAYER_VROT");
    int64_t tick = 0;
    double walked = 0;
    for (auto _ : state) {
      if (tick % 320 == 0)
        for (const ActorStart& s : starts) {
          s.actor->vertex1->x = s.x;
          s.actor->vertex1->y = s.y;
          s.actor->region = s.region;
        }
      fix_cell_set(input_skill_time_corr, 512);  // a tick of 1/32 s
      if (vrot) *vrot = 200;
      std::vector<Fixed> before;
      for (const ActorStart& s : starts) before.push_back(s.actor->vertex1->x + s.actor->vertex1->y);
      sched_run_frame();
      world_tick_objects();
      world_tick_player();
      for (size_t i = 0; i < starts.size(); ++i)
        walked += std::abs(starts[i].actor->vertex1->x + starts[i].actor->vertex1->y - before[i]) / 1024.0;
      ++tick;
    }
    state.counters["actors"] = static_cast<double>(starts.size());
    // How far the actors went along x + y each tick, in units: shows that they walk.
    state.counters["walked_per_tick"] = tick ? walked / static_cast<double>(tick) : 0;
  });
}
BENCHMARK(BM_HallActorsTick)->Arg(4004)->Arg(40004)->ArgName("walls")->Unit(benchmark::kMicrosecond);

}  // namespace
