// Save and load of a level of 5,000 objects (walls and things), in a
// temporary folder; the file size is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/msg.h"
#include "core/options.h"
#include "script/base/lexer.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/sim/save.h"

namespace {

// Times writing and reading a full save over one global world that both benchmarks share. The
// first call to build_level makes the world from generated map text and moves the process into a
// fresh folder, where the save file is then found by its bare name.
constexpr int kObjects = 5000;

void build_level() {
  // The library may run a benchmark function several times, so the world is built on the first
  // call only.
  static bool ready = false;
  if (ready) return;
  ready = true;
  qsc_init_char_classes();
  char templ[] = "/tmp/velmor_save_bench_XXXXXX";
  if (!mkdtemp(templ) || chdir(templ) != 0) return;
  std::string map;
  for (int i = 0; i < 100; ++i) map += "REGION r" + std::to_string(i) + " 0 8;\n";
  // Wall i owns vertices 2i and 2i+1 and joins two neighbouring regions: i = 3 gives vertices 6
  // and 7 between r3 and r4, and i = 99 wraps to r99 and r0.
  for (int i = 0; i < kObjects / 2; ++i) {
    map += "VERTEX " + std::to_string(i) + " 0; VERTEX " + std::to_string(i) + " 1;\n";
    map += "WALL w" + std::to_string(i) + " " + std::to_string(2 * i) + " " + std::to_string(2 * i + 1) +
           " r" + std::to_string(i % 100) + " r" + std::to_string((i + 1) % 100) + ";\n";
    map += "THING t" + std::to_string(i) + " " + std::to_string(i) + " 2 0 r" + std::to_string(i % 100) + ";\n";
  }
  std::vector<char> text(map.begin(), map.end());
  text.push_back(0);
  text.push_back(0);
  world_has_map = 1;
  // The length leaves out the two closing zero bytes.
  map_read_text(text.data(), static_cast<int32_t>(map.size()));
  level_link_world();
  for (WorldObject* o = world_objects; o; o = o->next) o->flags |= OBJ_SAVE;
  for (Region* r = world_regions; r; r = r->next) r->flags |= REGION_SAVE;
  std::snprintf(eng_script_name, sizeof eng_script_name, "bench.qsc");
  std::snprintf(level_map_name, sizeof level_map_name, "bench.qlv");
}

void BM_SaveFull5000(benchmark::State& state) {
  build_level();
  for (auto _ : state) benchmark::DoNotOptimize(save_game_full("bench", 0));
  struct stat st{};
  stat("bench0.SAV", &st);
  state.counters["file_bytes"] = static_cast<double>(st.st_size);
}
BENCHMARK(BM_SaveFull5000)->Unit(benchmark::kMillisecond);

void BM_LoadFull5000(benchmark::State& state) {
  build_level();
  // Saved before the timed loop, so this benchmark also works when run alone.
  save_game_full("bench", 0);
  for (auto _ : state) {
    int r = save_load_full("bench", 0);
    if (r != 3) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadFull5000)->Unit(benchmark::kMillisecond);

}  // namespace
