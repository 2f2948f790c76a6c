// The one world instance: list heads, counters and the world-wide tables.
#include "world/records/world.h"

#include <algorithm>
#include <vector>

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
// move_grid_build stops at the first null entry, so an actor stored behind a gap would be missed
// there.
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
// Caches store this value when they are built and count as stale once it differs, even if the list
// head has the same address.
uint32_t world_generation = 0;
WorldObject* world_held_actor = nullptr;
char level_map_name[13] = "";
const char DB_PIECE_OBJECT_NAME[] = "DBASEOBJ";
Fixed world_clip_dist_default = WORLD_CLIP_DIST_INITIAL;

namespace {
// Raised when an object's kind changes while the list keeps its order, which neither the head nor
// object_list_version would show.
uint64_t kind_changes = 0;
struct MovingIndex {
  bool built = false;
  uint64_t version = 0, kinds = 0;
  uint32_t generation = 0;
  const WorldObject* head = nullptr;
  std::vector<WorldObject*> objects;
} moving_index;
// A push at the head need not raise this, since readers also compare world_objects; a removal or
// reordering behind the head shows only here.
uint64_t object_list_version = 0;
// world_objects last first, and the list it was taken from.
struct ObjectOrder {
  bool taken = false;
  uint64_t version = 0;
  uint32_t generation = 0;
  const WorldObject* head = nullptr;
  std::vector<WorldObject*> last_first;
} object_order;
}  // namespace

void world_object_kind_changed() { ++kind_changes; }

// An emptied list also releases the cached order, so no pointers to former objects stay in it;
// otherwise the cache is left to be refreshed at its next use.
void obj_object_order_changed() {
  ++object_list_version;
  if (!world_objects) object_order = ObjectOrder{};
}

uint64_t obj_object_list_version() { return object_list_version; }

// Returns a view of the cached vector, which a later call may extend or refill, so it must not be
// held across list changes. Pushes cost only the walk over the new objects; other changes cost a
// full walk.
std::span<WorldObject* const> obj_objects_last_first() {
  ObjectOrder& k = object_order;
  if (k.taken && k.version == object_list_version && k.generation == world_generation) {
    if (k.head == world_objects) return k.last_first;
    // Objects pushed at the head since: the walk from the new head meets the old.
    size_t was = k.last_first.size();
    WorldObject* o = world_objects;
    // With A, B cached and C, then D pushed, the walk appends D, C and the reversal of that tail
    // gives A, B, C, D. A null old head is met at the list's end, so a formerly empty list works
    // too. If the old head is never met, the full rebuild below discards what was appended.
    for (; o && o != k.head; o = o->next) k.last_first.push_back(o);
    if (o == k.head) {
      std::reverse(k.last_first.begin() + static_cast<std::ptrdiff_t>(was), k.last_first.end());
      k.head = world_objects;
      return k.last_first;
    }
  }
  k.last_first.clear();
  for (WorldObject* o = world_objects; o; o = o->next) k.last_first.push_back(o);
  std::reverse(k.last_first.begin(), k.last_first.end());
  k.taken = true;
  k.version = object_list_version;
  k.generation = world_generation;
  k.head = world_objects;
  return k.last_first;
}

// Sets only the fields named here; links, vertices and the rest keep what the caller's storage
// held.
void obj_object_init(WorldObject* object) {
  object->distance = 1000 * FIXED_ONE;
  object->size_x = 16 * FIXED_ONE;
  object->size_y = 16 * FIXED_ONE;
  object->map_color = 1;
  object->node = 0xFF;
  object->left_light = -1024;
  object->target_mode = TM_NONE;
  object->height = 0;
  object->flags = 0;
  object->state1 = object->state2 = object->state3 = object->state4 = 0;
  for (Fixed& s : object->skill) s = 0;
}

void obj_skill_init(Skill* skill) {
  skill->val = 0;
  skill->min = SKILL_MIN_INITIAL;
  skill->max = SKILL_MAX_INITIAL;
  skill->flags = 0;
}

void obj_texture_init(Texture* texture) {
  texture->scale_x = 16 * FIXED_ONE;
  texture->scale_y = 16 * FIXED_ONE;
  // Plain integers here, whereas obj_overlay_init sets its sides and cycles in Fixed units.
  texture->sides = 1;
  texture->cycles = 1;
  texture->sdist = 100 * FIXED_ONE;
  texture->svdist = 0;
  texture->svol = FIXED_ONE / 2;
  texture->random = 0;
  texture->work = -1;
}

void obj_view_init(View* view) {
  view->name = nullptr;
  view->next = nullptr;
  view->flags = 0;
}

void obj_panel_init(Panel* panel) {
  *panel = Panel{};
  // Must follow the reset above, which would otherwise overwrite it.
  panel->last_x = 0x7FFFFFFF;
  panel->last_y = 0x7FFFFFFF;
}

void obj_overlay_init(Overlay* overlay) {
  *overlay = Overlay{};
  overlay->sides = FIXED_ONE;
  overlay->side = FIXED_ONE;
  overlay->cycles = FIXED_ONE;
}

void obj_text_init(ScreenText* text) {
  *text = ScreenText{};
  text->index = FIXED_ONE;
  text->size_y = 0x7FFFFFFF;
  text->string_count = 1;
}

// Gives null for a missing view or database, an index out of range, a column of another type or an
// absent row. Rows form a linked list, so the cost grows with the record number.
StringDef* db_view_line(const DataView* view, int32_t record, int32_t column) {
  if (!view || !view->database || record < 0 || column < 0) return nullptr;
  const Database* db = view->database;
  if (record >= db->record_count || column >= db->field_count) return nullptr;
  // Guards the cast at the end: only a string column's field may be read as a StringDef.
  if (db->fields[column].type != DB_FIELD_STRING) return nullptr;
  const DatabasePiece* row = db->rows;
  // Also stops at the chain's end, in case it is shorter than record_count.
  for (int32_t i = 0; row && i < record; ++i) row = row->next;
  if (!row || !row->fields) return nullptr;
  return static_cast<StringDef*>(row->fields[column]);
}

// Keeps the things and actors in list order and walks all objects again only after a change. The
// view lasts until the next rebuild, so a loop over it must not push objects and call this again.
std::span<WorldObject* const> world_things_and_actors() {
  MovingIndex& m = moving_index;
  // An object pushed at the list's head is seen by the head alone.
  if (!m.built || m.version != obj_object_list_version() || m.kinds != kind_changes ||
      m.generation != world_generation ||
      m.head != world_objects) {
    m.objects.clear();
    for (WorldObject* o = world_objects; o; o = o->next)
      if (o->flags & (OBJ_THING | OBJ_ACTOR)) m.objects.push_back(o);
    m.built = true;
    m.version = obj_object_list_version();
    m.kinds = kind_changes;
    m.generation = world_generation;
    m.head = world_objects;
  }
  return m.objects;
}
