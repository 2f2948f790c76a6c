// Feeds arbitrary bytes to the data-file reader as the DATAFILE of a database
// with every field type; BUILDING names that the folder holds load one fixed
// piece. The world is released after each input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/parser.h"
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

bool prepare() {
  char folder[] = "/tmp/velmor_dbfuzz_XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return false;
  qsc_init_char_classes();
  write("ROOM.QLV", "VERTEX 0 0; VERTEX 256 0; VERTEX 256 256; VERTEX 0 256; REGION room 0 64;"
                    "WALL edge 0 1 room outside; WALL edge 2 3 room outside; THING post 9 9 0 room;");
  write("P.QSC", "MAPFILE <P.QLV>;");
  write("P.QLV", "VERTEX 0 0; VERTEX 8 0; REGION hall 0 32; WALL fence 0 1 hall hall; THING chair 2 4 0 hall;");
  write("W.TX", "w\n2 2\nABCD");
  write("GAME.QSC",
        "BMAP wood, <W.TX>; TEXTURE oak { BMAPS wood; } WALL fence { TEXTURE oak; } THING chair { TEXTURE oak; }\n"
        "DATABASE db { DATAFILE <DATA.TXT>; BUILDING; POS_X; POS_Y; STRING s; BMAP b; FLIC f; SOUND n; }\n"
        "DATAVIEW dv { DATABASE db; GENIUS post; }\n");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = prepare();
  if (!ready) return 0;
  write("DATA.TXT", std::string(reinterpret_cast<const char*>(data), size));
  msg_error_count = 0;
  msg_reset_reports();
  if (map_load("ROOM.QLV") == 0) qsc_parse_file("GAME.QSC");
  world_release(WORLD_RELEASE_ALL);
  return 0;
}
