// Arbitrary maps and moves for the collision mover, the line trace and the
// path finder: the first 16 bytes give four move vectors, the rest is read as
// a text map and linked. Every thing and actor then moves from where it stands,
// lines are traced between them, a way is sought to the first and the view
// marks are taken from there; nothing may trap, hang or leave a visited mark
// behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "world/geometry.h"
#include "world/link.h"
#include "world/map.h"
#include "world/mover.h"
#include "world/path.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/sim/release.h"

namespace {

Fixed player_x, player_y, player_z, player_width, player_size, player_climb, actor_width, thing_width;
Fixed thing_dist = 1024, actor_dist = 1024;

void bind_skills() {
  vm_skill_player_x = &player_x;
  vm_skill_player_y = &player_y;
  vm_skill_player_z = &player_z;
  vm_skill_player_width = &player_width;
  vm_skill_player_size = &player_size;
  vm_skill_player_climb = &player_climb;
  vm_skill_actor_width = &actor_width;
  vm_skill_thing_width = &thing_width;
  vm_skill_thing_dist = &thing_dist;
  vm_skill_actor_dist = &actor_dist;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    qsc_init_char_classes();
    bind_skills();
    // The path finder's console lines would drown the fuzzer's own output.
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0 && !getenv("MOVER_FUZZ_STDERR")) dup2(null_fd, 2);
    ready = true;
  }
  if (size < 16) return 0;
  int16_t moves[8];
  for (int i = 0; i < 8; ++i) moves[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
  msg_error_count = 0;
  msg_reset_reports();
  world_has_map = 1;
  std::vector<char> text(data + 16, data + size);
  text.push_back(0);
  text.push_back(0);
  map_read_text(text.data(), static_cast<int32_t>(text.size() - 2));
  level_link_world();
  player_z = 3584;
  player_width = 1228;
  player_size = 3584;
  player_climb = 2048;
  actor_width = thing_width = 1024;

  WorldObject* first = nullptr;
  int count = 0;
  for (WorldObject* o = world_objects; o && count < 16; o = o->next) {
    if (!(o->flags & OBJ_THING) || !o->vertex1) continue;
    if (!first) first = o;
    ++count;
    for (int k = 0; k < 4; ++k) {
      move_current_actor = (o->flags & OBJ_ACTOR) ? o : nullptr;
      move_body(o->vertex1->x, o->vertex1->y, moves[2 * k] * 16, moves[2 * k + 1] * 16, o->region,
                o->vertex1->z + o->height + o->size_y, o->size_x / 2, o->size_y, 1126);
    }
    move_current_actor = nullptr;
    move_start_x = o->vertex1->x;
    move_start_y = o->vertex1->y;
    move_walk_region = o->region;
    move_step_limit = 2048;
    if (first != o) move_trace_line(first->vertex1->x, first->vertex1->y, 2048, 204, 204, 15, 0);
    move_visited_clear();
    world_region_at_point(o->vertex1->x, o->vertex1->y);
    world_shift_region_contents(o->region, moves[0], moves[1]);
  }
  move_marks_clear_for_tick();
  if (first) {
    player_x = moves[2] * 64;
    player_y = moves[3] * 64;
    world_player_region = first->region;
    Way way{};
    move_find_way(&way, first);
    move_points_clear(&way);
  }
  for (WorldObject* o = world_objects; o; o = o->next)
    if (o->flags & OBJ_VISITED) __builtin_trap();
  world_player_region = nullptr;
  world_release(WORLD_RELEASE_ALL);
  return 0;
}
