// The one world instance: list heads, counters and the world-wide tables.
#include "world/world.h"

#include <vector>

// Holds the storage for the world's shared state, which starts out empty, and keeps one derived
// list: the things and actors picked out of world_objects. That list is rebuilt on demand, when a
// change counter, the world generation or the list head differs from the last build.
Region* world_regions = nullptr;
Region* world_first_region = nullptr;
int32_t world_last_region_index = 0;
Region* world_region_table[WORLD_REGION_TABLE_SIZE] = {};
Region* world_last_region_part = nullptr;
RegionDef* world_region_defs = nullptr;
WorldObject* world_objects = nullptr;
int32_t world_object_count = 0;
Vertex* world_vertices = nullptr;
int32_t world_vertex_count = 0;
Way* world_ways = nullptr;
int32_t world_way_count = 0;
ObjectTemplate* world_templates = nullptr;
Texture* world_textures = nullptr;
Skill* world_skills = nullptr;
ScreenObject* scr_object_list = nullptr;
int32_t world_display_count = 0;
View* world_views = nullptr;
int32_t world_view_count = 0;
Database* world_databases = nullptr;
DataView* world_dataviews = nullptr;
int32_t world_database_count = 0;
WorldObject* world_actors[WORLD_MAX_ACTORS + 1] = {};
WorldObject* net_player_actors[WORLD_NET_NODES] = {};
Region* world_player_region = nullptr;
Region* world_prev_player_region = nullptr;
double world_piece_origin_x = 0.0;
double world_piece_origin_y = 0.0;
int32_t world_region_base = 0;
int32_t world_vertex_base = 0;
int32_t world_has_map = 0;
int32_t world_load_mode = 0;
uint32_t world_generation = 0;
Fixed world_clip_dist_default = WORLD_CLIP_DIST_INITIAL;

namespace {
// Starts at 1 against the index's 0, so the first call builds even while generation and head still
// match.
uint32_t objects_serial = 1;
struct MovingIndex {
  uint32_t serial = 0, generation = 0;
  const WorldObject* head = nullptr;
  std::vector<WorldObject*> objects;
} moving_index;
}  // namespace

// Needed after a change that keeps the head and generation, such as an object linked mid-list or a
// changed OBJ_THING or OBJ_ACTOR flag; otherwise the old list is served.
void world_objects_changed() { ++objects_serial; }

// The span views the cached vector in world_objects order; a later call that rebuilds can
// invalidate it, so don't hold it across object changes.
std::span<WorldObject* const> world_things_and_actors() {
  MovingIndex& m = moving_index;
  if (m.serial != objects_serial || m.generation != world_generation || m.head != world_objects) {
    m.objects.clear();
    for (WorldObject* o = world_objects; o; o = o->next)
      if (o->flags & (OBJ_THING | OBJ_ACTOR)) m.objects.push_back(o);
    m.serial = objects_serial;
    m.generation = world_generation;
    m.head = world_objects;
  }
  return m.objects;
}
