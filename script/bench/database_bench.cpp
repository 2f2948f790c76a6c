// The data-file reader over 10,000 lines without BUILDING, and BUILD and
// UNBUILD of a view of 100 pieces, in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "script/dbpiece.h"
#include "script/parser.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

void write(const char* name, const std::string& text) {
  if (std::FILE* f = std::fopen(name, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// Runs once per process and moves into the temporary folder, because the benchmarks open their
// files by bare name.
void prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  char folder[] = "/tmp/velmor_db_bench_XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return;
  qsc_init_char_classes();
  // Row 7 reads "7,14,name 7,": the two positions, the label and, after the last comma, an empty
  // note.
  std::string rows;
  for (int i = 0; i < 10000; ++i)
    rows += std::to_string(i) + "," + std::to_string(i * 2) + ",name " + std::to_string(i) + ",\n";
  write("ROWS.TXT", rows);
  // The piece's script comes first, then its position, so the pieces stand at x 0 to 99 with y 10.
  std::string pieces;
  for (int i = 0; i < 100; ++i) pieces += "P.QSC," + std::to_string(i) + ",10\n";
  write("PIECES.TXT", pieces);
  write("ROOM.QLV", "VERTEX 0 0; VERTEX 256 0; VERTEX 256 256; VERTEX 0 256; REGION room 0 64;"
                    "WALL edge 0 1 room outside; WALL edge 2 3 room outside;");
  write("P.QSC", "MAPFILE <P.QLV>;");
  write("P.QLV", "VERTEX 0 0; VERTEX 1 0; REGION hall 0 32; WALL fence 0 1 hall hall; THING chair 0 1 0 hall;");
  write("W.TX", "w\n2 2\nABCD");
  write("TABLE.QSC", "DATABASE db { DATAFILE ROWS.TXT; POS_X; POS_Y; STRING label; STRING note; }\n");
  write("STREET.QSC",
        "BMAP wood, <W.TX>; TEXTURE oak { BMAPS wood; } WALL fence { TEXTURE oak; } THING chair { TEXTURE oak; }\n"
        "DATABASE db { DATAFILE PIECES.TXT; BUILDING; POS_X; POS_Y; }\nDATAVIEW dv { DATABASE db; }\n");
}

void BM_ReadTenThousandLines(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    msg_error_count = 0;
    qsc_parse_file("TABLE.QSC");
    benchmark::DoNotOptimize(world_databases);
    // The next round must parse into an emptied world, but the release is not part of the measured
    // time.
    state.PauseTiming();
    world_release(WORLD_RELEASE_ALL);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReadTenThousandLines)->Unit(benchmark::kMillisecond);

void BM_BuildAndUnbuildHundredPieces(benchmark::State& state) {
  prepare();
  msg_error_count = 0;
  // The room is loaded and linked before the script that defines the view, and all of it stays
  // outside the timed loop.
  map_load("ROOM.QLV");
  level_link_world();
  qsc_parse_file("STREET.QSC");
  Symbol* s = sym_lookup_typed("dv", SYM_DATAVIEW);
  auto* view = s ? static_cast<DataView*>(s->object) : nullptr;
  // A missing view or any reported error ends the benchmark here, so no time is given for a street
  // that is only partly there.
  if (!view || msg_error_count) {
    state.SkipWithError("the street did not load");
    return;
  }
  for (auto _ : state) {
    // Each build is undone in the same round, so the next one does not pile its pieces on top; the
    // time covers both calls.
    db_build(view);
    db_unbuild(view);
  }
  world_release(WORLD_RELEASE_ALL);
}
BENCHMARK(BM_BuildAndUnbuildHundredPieces)->Unit(benchmark::kMillisecond);

}  // namespace
