// One simulation tick of the demo's hall (its map as the demo ships it, the
// guard walking its way and a hound following the player): the object and
// region update and the player's tick.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/vm.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/world.h"
#include "world/sim/level.h"
#include "world/sim/move.h"
#include "world/sim/release.h"
#include "world/sim/tick.h"

namespace {

std::vector<char> text_of(const std::string& s) {
  std::vector<char> text(s.begin(), s.end());
  text.push_back(0);
  text.push_back(0);
  return text;
}

bool build_tick_hall() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  qsc_init_char_classes();
  world_release(WORLD_RELEASE_ALL);
  if (vm_register_predefined_skills() != 0) return false;
  std::filesystem::path hall = std::filesystem::path(__FILE__).parent_path() / "../../../demo/src/HALL.QLV";
  std::ifstream in(hall);
  std::stringstream map;
  map << in.rdbuf();
  // A hound joins the guard, so that both steering paths are measured.
  std::vector<char> map_text = text_of(map.str() + "\nACTOR hound 40 40 0 hall;\n");
  world_has_map = 1;
  if (map_read_text(map_text.data(), static_cast<int32_t>(map_text.size() - 2)) != 0) return false;
  std::vector<char> script = text_of(
      "BMAP pic, <PIC.PCX>; TEXTURE plain { BMAPS pic; }\n"
      "SKILL laps { VAL 0; }\n"
      "ACTION lap { ADD laps, 1; }\n"
      "ACTOR guard { TEXTURE plain; WAY patrol; SPEED 0.5; FLAGS LIBER, CAREFULLY; IF_ARRIVED lap; }\n"
      "ACTOR hound { TEXTURE plain; TARGET FOLLOW; SPEED 0.25; ASPEED 0.1; FLAGS LIBER, CAREFULLY; }\n"
      "THING lamp { TEXTURE plain; FLAGS GROUND; }\n"
      // Without its pictures the statue is wide enough to cover a way point.
      "THING statue { TEXTURE plain; FLAGS PASSABLE; }\n");
  world_load_mode = WORLD_LOAD_SKIP_DATA;  // the textures need no pictures here
  int parsed = qsc_parse_text(script.data(), static_cast<int32_t>(script.size() - 2));
  world_load_mode = 0;
  if (parsed != 0) return false;
  level_link_world();
  level_start_player();
  ready = msg_error_count == 0 ? 1 : 0;
  return ready == 1;
}

void BM_TickDemoHall(benchmark::State& state) {
  if (!build_tick_hall()) {
    state.SkipWithError("the hall did not load");
    return;
  }
  Fixed* vx = vm_skill_cell("PLAYER_VX");
  Fixed* vrot = vm_skill_cell("PLAYER_VROT");
  int64_t tick = 0;
  for (auto _ : state) {
    // The player walks in a circle round the lamp.
    if (vx) *vx = (tick / 64) % 2 ? 512 : -512;
    if (vrot) *vrot = 40;
    world_tick_objects();
    world_tick_player();
    ++tick;
  }
  // The guard's way points reached: shows that the actors did walk.
  if (Fixed* laps = vm_skill_cell("laps")) state.counters["way_points"] = *laps / 1024.0;
}
BENCHMARK(BM_TickDemoHall);

}  // namespace
