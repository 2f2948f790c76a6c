// Feeds arbitrary bytes to the save-game reader over a small world (two
// regions, a wall, a thing, an actor, a few skills and a string). The first
// byte picks the form: the bytes as a whole file, or as a body that is packed
// and given a correct header, so that the sections themselves are reached.
// The file is written under the system's temporary folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/lzss.h"
#include "core/msg.h"
#include "core/options.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "script/sched.h"
#include "world/define.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/world.h"
#include "world/sim/release.h"
#include "world/sim/save.h"

namespace {

const char kMap[] =
    "VERTEX 0 0; VERTEX 10 0; REGION Hall 0 8; REGION Cellar -4 2;\n"
    "WALL w1 0 1 Hall Cellar; THING box 2 3 0 Hall; ACTOR guard 4 5 90 Cellar;\n";

void build_world() {
  world_has_map = 1;
  std::vector<char> text(kMap, kMap + sizeof kMap);
  text.push_back(0);
  map_read_text(text.data(), static_cast<int32_t>(sizeof kMap - 1));
  for (const char* name : {"score", "lives"}) obj_define_skill(name);
  level_link_world();
  for (WorldObject* o = world_objects; o; o = o->next) o->flags |= OBJ_SAVE;
  for (Region* r = world_regions; r; r = r->next) r->flags |= REGION_SAVE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string folder;
  if (folder.empty()) {
    qsc_init_char_classes();
    char templ[] = "/tmp/velmor_save_fuzz_XXXXXX";
    if (!mkdtemp(templ)) return 0;
    folder = templ;
    // The save folder, as a -DIR would give it (the fuzzer's own folder stays current).
    std::snprintf(eng_save_dir, sizeof eng_save_dir, "%s", folder.c_str());
    std::snprintf(eng_script_name, sizeof eng_script_name, "fz.qsc");
    std::snprintf(level_map_name, sizeof level_map_name, "fz.qlv");
  }
  if (size == 0) return 0;
  msg_error_count = 0;
  msg_reset_reports();
  build_world();

  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file.assign(data + 1, data + size);
  } else {
    std::vector<uint8_t> packed = lzss_encode(std::span<const uint8_t>(data + 1, size - 1));
    uint32_t header[2] = {static_cast<uint32_t>(packed.size()), static_cast<uint32_t>(size - 1)};
    for (uint32_t h : header)
      for (int i = 3; i >= 0; --i) file.push_back(uint8_t(h >> (8 * i)));
    file.insert(file.end(), packed.begin(), packed.end());
  }
  if (FILE* f = std::fopen((folder + "/fuzz0.SAV").c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  if (data[0] & 2)
    save_load_info("fuzz", 0);
  else
    save_load_full("fuzz", 0);

  sched_reset();
  sched_clear_slots();
  world_release(WORLD_RELEASE_ALL);
  return 0;
}
