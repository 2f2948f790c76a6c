// Feeds arbitrary bytes to the map reader: the first byte picks the binary or
// the text reader (and whether a database piece is being built); the world is
// released after each input, as a failed level load leaves it for the next.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/world.h"
#include "world/sim/release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    qsc_init_char_classes();
    ready = true;
  }
  if (size == 0) return 0;
  uint8_t mode = data[0];
  msg_error_count = 0;
  msg_reset_reports();
  db_building = (mode & 2) ? 1 : 0;
  world_has_map = 1;
  if (mode & 1) {
    map_read_binary(data + 1, size - 1);
  } else {
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    text.push_back(0);
    map_read_text(text.data(), static_cast<int32_t>(text.size() - 2));
  }
  // Whatever was read must link without a fault.
  level_link_world();
  db_building = 0;
  world_release(WORLD_RELEASE_ALL);
  return 0;
}
