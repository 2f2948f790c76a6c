// Definers and finders of the world's named records.
#include "world/define.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/msg.h"
#include "core/options.h"
#include "script/base/symbols.h"
#include "world/list_index.h"
#include "world/names.h"
#include "world/records/world.h"
#include "world/texture_media.h"

Region* obj_current_region = nullptr;
Skill* obj_current_skill = nullptr;
Texture* obj_current_texture = nullptr;
Palette* obj_current_palette = nullptr;
View* obj_current_view = nullptr;
WorldObject* obj_current_object = nullptr;
Database* obj_current_database = nullptr;
DataView* obj_current_dataview = nullptr;

View obj_view_work{};
Texture obj_texture_scratch{};
Texture* obj_reload_texture = nullptr;
WorldObject obj_scratch_object{};

namespace {

bool reloading() { return (world_load_mode & WORLD_LOAD_RELOAD) != 0; }

// Inserts the name with its kind and gives the symbol that results: the new
// entry, or the existing one of that name. Null with *result set when none
// results (-2 out of memory, else -1).
Symbol* bind_name(const char* name, int32_t kind, int* result) {
  int r = sym_insert(name, static_cast<uint32_t>(kind), nullptr);
  if (r == -2) {
    *result = -2;
    return nullptr;
  }
  // A name that holds an object of another kind is a clash (reported by the
  // insertion); only an entry of this kind may be reused.
  if (!sym_last || (sym_last->object && sym_last->kind != static_cast<uint32_t>(kind))) {
    *result = -1;
    return nullptr;
  }
  *result = 0;
  return sym_last;
}

void report_defined_twice(const Symbol* sym) {
  msg_report_error("there is %s %s already", sym_kind_phrase(sym->kind), sym->name);
}

template <typename T>
T* alloc_record() {
  return static_cast<T*>(mem_alloc(sizeof(T)));
}

// Frees what a database owns and clears it back to a fresh one, keeping its
// link, name and number.
void database_clear(Database* db) {
  mem_free_chain(reinterpret_cast<void**>(&db->rows));
  db->fields = mem_free(db->fields);
  db->buffer = mem_free(db->buffer);
  db->vertex_snapshot = mem_free(db->vertex_snapshot);
  Database* next = db->next;
  const char* name = db->name;
  int32_t number = db->number;
  *db = Database{};
  db->next = next;
  db->name = name;
  db->number = number;
  db->separator = ',';
}

// The definition objects that a WALL, THING or ACTOR header made itself (no map
// object had the name); they are never drawn. Valid for one world generation
// and carried over a reload.
std::unordered_set<const WorldObject*> header_made;
uint32_t header_made_generation = 0;

bool made_by_header(const WorldObject* object) {
  if (header_made_generation != world_generation) {
    // A reload (one generation on) keeps the records, and with them what the
    // headers made; any other change of generation freed them.
    if (!reloading() || header_made_generation + 1 != world_generation) header_made.clear();
    header_made_generation = world_generation;
  }
  return header_made.count(object) != 0;
}

void dataview_clear(DataView* view) {
  view->selection = mem_free(view->selection);
  view->selection_count = 0;
  view->database = nullptr;
}

}  // namespace

// --- Regions --------------------------------------------------------------------

int obj_region_new(Region** out) {
  if (out) *out = nullptr;
  Region* region = alloc_record<Region>();
  if (!region) return -2;
  if (world_regions) ++world_last_region_index;
  else world_last_region_index = 0;
  region->index = world_last_region_index;
  if (!world_first_region) world_first_region = region;
  region->next = world_regions;
  world_regions = region;
  if (out) *out = region;
  if (region->index > WORLD_LAST_REGION_INDEX) {
    msg_report_error("a world holds at most %d regions", WORLD_LAST_REGION_INDEX + 1);
    return -1;
  }
  world_region_table[region->index] = region;
  return 0;
}

Region* obj_region_by_index(int32_t index) {
  // A negative index (a "none" reference, or a huge binary map value) finds nothing.
  if (index < 0 || index > WORLD_LAST_REGION_INDEX) return nullptr;
  return world_region_table[index];
}

void obj_region_table_clear() {
  for (Region*& entry : world_region_table) entry = nullptr;
  world_first_region = nullptr;
  world_prev_player_region = nullptr;
}

int obj_region_reset(Region* region) {
  if (!region) return -1;
  Region kept = *region;
  *region = Region{};
  region->index = kept.index;
  region->next = kept.next;
  region->name = kept.name;
  region->floor_hgt = kept.floor_hgt;
  // A reset (a world reload, a REGION block) keeps a map part's ceiling as well.
  region->ceil_hgt = kept.ceil_hgt;
  region->parts_ring = kept.parts_ring;
  region->clip_dist = world_clip_dist_default;
  return 0;
}

int obj_define_region(const char* name) {
  obj_current_region = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_REGION, &result);
  if (!sym) return result;
  if (sym->object) {
    Region* region = static_cast<Region*>(sym->object);
    if (reloading()) {
      obj_region_reset(region);
    } else if ((region->floor_tex || region->ceil_tex) && !db_building) {
      msg_report_error("the REGION %s is defined twice", sym->name);
      return -1;
    }
    obj_current_region = region;
    return 0;
  }
  Region* region;
  int r = obj_region_new(&region);
  if (r < 0) return r;
  region->clip_dist = world_clip_dist_default;
  sym->object = region;
  region->name = world_name_keep(sym->name);
  obj_current_region = region;
  return 0;
}

Region* obj_define_region_record(const char* name) {
  if (obj_define_region(name) < 0) return nullptr;
  return obj_current_region;
}

int obj_add_region_part(const char* name) {
  if (!name || !name[0]) return -1;
  // The name is bound first, so that a part is linked only with its name.
  int result;
  Symbol* sym = bind_name(name, SYM_REGION, &result);
  if (!sym) return result;
  Region* part;
  int r = obj_region_new(&part);
  if (r < 0) return r;
  world_last_region_part = part;
  part->clip_dist = world_clip_dist_default;
  part->name = world_name_keep(sym->name);
  Region* first = static_cast<Region*>(sym->object);
  if (!first) {
    sym->object = part;
    part->parts_ring = part;
  } else {
    // A region made by name before any map part is a ring of one.
    if (!first->parts_ring) first->parts_ring = first;
    part->parts_ring = first->parts_ring;
    first->parts_ring = part;
  }
  return 0;
}

// --- Skills, textures, palettes, views --------------------------------------------

int obj_define_skill(const char* name) {
  obj_current_skill = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_SKILL, &result);
  if (!sym) return result;
  if (sym->object) {
    Skill* skill = static_cast<Skill*>(sym->object);
    if (reloading()) obj_skill_init(skill);
    else report_defined_twice(sym);  // counted unless the SKILL header disarmed it
    obj_current_skill = skill;
    return 0;
  }
  Skill* skill = alloc_record<Skill>();
  if (!skill) return -2;
  obj_skill_init(skill);
  skill->next = world_skills;
  world_skills = skill;
  sym->object = skill;
  skill->name = sym->name;
  obj_current_skill = skill;
  return 0;
}

int obj_define_texture(const char* name) {
  obj_current_texture = nullptr;
  obj_reload_texture = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_TEXTURE, &result);
  if (!sym) return result;
  if (sym->object) {
    if (!reloading()) {
      report_defined_twice(sym);
      return -1;
    }
    Texture* existing = static_cast<Texture*>(sym->object);
    obj_texture_free_parts(&obj_texture_scratch);
    obj_texture_scratch = Texture{};
    obj_texture_init(&obj_texture_scratch);
    obj_texture_scratch.number = existing->number;
    obj_texture_scratch.next = existing->next;
    obj_texture_scratch.name = existing->name;
    obj_reload_texture = existing;
    obj_current_texture = &obj_texture_scratch;
    return 0;
  }
  Texture* texture = alloc_record<Texture>();
  if (!texture) return -2;
  obj_texture_init(texture);
  texture->number = world_textures ? world_textures->number + 1 : 1;
  texture->next = world_textures;
  world_textures = texture;
  sym->object = texture;
  texture->name = sym->name;
  obj_current_texture = texture;
  return 0;
}

int obj_define_palette(const char* name) {
  obj_current_palette = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_PALETTE, &result);
  if (!sym) return result;
  Palette* palette = static_cast<Palette*>(sym->object);
  if (palette) {
    if (!reloading()) {
      report_defined_twice(sym);
      return -1;
    }
  } else {
    palette = alloc_record<Palette>();
    if (!palette) return -2;
    palette->number = world_palettes ? world_palettes->number + 1 : 1;
    palette->next = world_palettes;
    world_palettes = palette;
    sym->object = palette;
    palette->name = sym->name;
  }
  // Every field after the name starts cleared, also when a reload reuses it.
  std::memset(reinterpret_cast<char*>(palette) + offsetof(Palette, rgb), 0,
              sizeof(Palette) - offsetof(Palette, rgb));
  obj_current_palette = palette;
  return 0;
}

int obj_define_view(const char* name) {
  obj_current_view = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_VIEW, &result);
  if (!sym) return result;
  View* view = static_cast<View*>(sym->object);
  if (view) {
    if (!reloading()) {
      report_defined_twice(sym);
      return -1;
    }
  } else {
    view = alloc_record<View>();
    if (!view) return -2;
    view->number = ++world_view_count;
    view->next = world_views;
    world_views = view;
    sym->object = view;
    view->name = world_name_keep(sym->name);
  }
  obj_view_init(&obj_view_work);
  obj_view_work.number = view->number;
  obj_view_work.next = view->next;
  obj_view_work.name = view->name;
  obj_current_view = view;
  return 0;
}

// --- Screen objects ------------------------------------------------------------------

int obj_define_panel(const char* name, int32_t kind, ScreenObject** cell, ScreenObject* staging) {
  if (cell) *cell = nullptr;
  if (!staging) return -1;
  size_t size;
  switch (kind) {
    case SCREEN_PANEL: size = sizeof(Panel); break;
    case SCREEN_OVERLAY: size = sizeof(Overlay); break;
    case SCREEN_TEXT: size = sizeof(ScreenText); break;
    default: return -2;
  }
  int result;
  Symbol* sym = bind_name(name, kind, &result);
  if (!sym) return result;
  ScreenObject* record = static_cast<ScreenObject*>(sym->object);
  if (record) {
    if (!reloading() && !opt.v308) {
      report_defined_twice(sym);
      return -1;
    }
  } else {
    record = static_cast<ScreenObject*>(mem_alloc(size));
    if (!record) return -2;
    record->number = ++world_display_count;
    record->next = scr_object_list;
    scr_object_list = record;
    sym->object = record;
    record->name = sym->name;
  }
  record->type = kind;
  staging->number = record->number;
  staging->next = record->next;
  staging->name = record->name;
  staging->type = kind;
  if (cell) *cell = record;
  return 0;
}

// --- Walls, things and actors ----------------------------------------------------------

int obj_define_object(const char* name, int32_t kind) {
  obj_current_object = nullptr;
  int result;
  Symbol* sym = bind_name(name, kind, &result);
  if (!sym) return result;
  WorldObject* object = static_cast<WorldObject*>(sym->object);
  if (object) {
    if (reloading()) {
      // A map object keeps the regions the map gave it.
      obj_object_init(object);
    } else if (object->texture) {
      report_defined_twice(sym);
      return -1;
    }
    obj_current_object = object;
    return 0;
  }
  object = alloc_record<WorldObject>();
  if (!object) return -2;
  object->number = ++world_object_count;
  object->next = world_objects;
  world_objects = object;
  obj_object_init(object);
  sym->object = object;
  object->name = world_name_keep(sym->name);
  obj_current_object = object;
  return 0;
}

int obj_define_object_block(const char* name, int32_t kind, bool actor) {
  if (obj_define_object(name, kind) < 0 || !obj_current_object) {
    obj_scratch_object = WorldObject{};
    obj_current_object = &obj_scratch_object;
    return -1;
  }
  WorldObject* object = obj_current_object;
  bool wall = kind == SYM_WALL;
  bool made = made_by_header(object);
  if (!object->region && !object->vertex1) {
    made = true;
    header_made.insert(object);
  }
  if (!object->region) {
    // The vertices come first: a header that runs out of memory leaves the
    // object without regions, so that the next header completes it.
    if (!object->vertex1 && obj_vertex_new(&object->vertex1) < 0) return -1;
    if (wall) {
      if (!object->vertex2 && obj_vertex_new(&object->vertex2) < 0) return -1;
    } else {
      object->vertex2 = object->vertex1;
    }
    object->region = world_first_region;
    object->left = world_first_region;
  }
  // A definition object of the header's own is never drawn; the first map
  // object of the name, which serves as the definition otherwise, is.
  if (made) object->flags |= OBJ_INVISIBLE;
  const uint32_t kind_before = object->flags & (OBJ_THING | OBJ_ACTOR);
  if (wall) {
    object->flags &= ~(OBJ_THING | OBJ_ACTOR);
  } else if (!actor) {
    object->flags |= OBJ_THING;
  } else {
    object->flags |= OBJ_THING | OBJ_ACTOR;
    object->overlay = nullptr;
  }
  if ((object->flags & (OBJ_THING | OBJ_ACTOR)) != kind_before) world_object_kind_changed();
  return 0;
}

// --- Databases ------------------------------------------------------------------------

int obj_define_database(const char* name) {
  obj_current_database = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_DATABASE, &result);
  if (!sym) return result;
  Database* db = static_cast<Database*>(sym->object);
  if (db) {
    if (!reloading()) {
      report_defined_twice(sym);
      return -1;
    }
    database_clear(db);
    obj_current_database = db;
    return 0;
  }
  db = alloc_record<Database>();
  if (!db) return -2;
  db->number = ++world_database_count;
  db->separator = ',';
  db->next = world_databases;
  world_databases = db;
  sym->object = db;
  db->name = world_name_keep(sym->name);
  obj_current_database = db;
  return 0;
}

int obj_define_dataview(const char* name) {
  obj_current_dataview = nullptr;
  int result;
  Symbol* sym = bind_name(name, SYM_DATAVIEW, &result);
  if (!sym) return result;
  DataView* view = static_cast<DataView*>(sym->object);
  if (view) {
    if (!reloading()) {
      report_defined_twice(sym);
      return -1;
    }
  } else {
    view = alloc_record<DataView>();
    if (!view) return -2;
    view->next = world_dataviews;
    world_dataviews = view;
    sym->object = view;
    view->name = world_name_keep(sym->name);
  }
  dataview_clear(view);
  obj_current_dataview = view;
  return 0;
}

void obj_free_databases() {
  while (DataView* view = world_dataviews) {
    world_dataviews = view->next;
    mem_free(view->selection);
    mem_free(view);
  }
  while (Database* db = world_databases) {
    world_databases = db->next;
    database_clear(db);
    mem_free(db);
  }
  obj_current_dataview = nullptr;
  obj_current_database = nullptr;
  world_database_count = 0;
}

// --- Vertices, map objects and ways -------------------------------------------------

namespace {

// The vertices of world_vertices by number: for each number the first vertex
// of the list that bears it, as a walk of the list from its head finds it.
// Derived from the list: obj_vertex_new keeps it, any other change of the list
// marks it stale, and the next lookup builds it again from the list.
std::vector<Vertex*> vertex_table;
bool vertex_table_valid = false;
const Vertex* vertex_table_head = nullptr;  // the list head the table was made for

void vertex_table_file(Vertex* v) {
  size_t n = static_cast<size_t>(v->number);
  if (n >= vertex_table.size()) vertex_table.resize(std::max(n + 1, vertex_table.size() * 2), nullptr);
  vertex_table[n] = v;
}

void vertex_table_build() {
  vertex_table.clear();
  int32_t highest = -1;
  for (const Vertex* v = world_vertices; v; v = v->next) highest = std::max(highest, v->number);
  vertex_table.assign(static_cast<size_t>(highest + 1), nullptr);
  for (Vertex* v = world_vertices; v; v = v->next)
    if (v->number >= 0 && !vertex_table[static_cast<size_t>(v->number)]) vertex_table[static_cast<size_t>(v->number)] = v;
  vertex_table_valid = true;
  vertex_table_head = world_vertices;
}

}  // namespace

int obj_vertex_new(Vertex** out) {
  if (out) *out = nullptr;
  Vertex* vertex = alloc_record<Vertex>();
  if (!vertex) return -2;
  bool table_follows = vertex_table_valid && vertex_table_head == world_vertices;
  if (world_vertices) ++world_vertex_count;
  else world_vertex_count = 0;
  vertex->number = world_vertex_count;
  vertex->next = world_vertices;
  world_vertices = vertex;
  // The new head is the first of its number.
  if (table_follows && vertex->number >= 0) {
    vertex_table_file(vertex);
    vertex_table_head = vertex;
  } else {
    vertex_table_valid = false;
  }
  if (out) *out = vertex;
  return 0;
}

void obj_vertex_list_changed() {
  vertex_table_valid = false;
  vertex_table_head = nullptr;
  if (!world_vertices) std::vector<Vertex*>().swap(vertex_table);
}

Vertex* obj_vertex_by_index(int32_t index) {
  if (!vertex_table_valid || vertex_table_head != world_vertices) vertex_table_build();
  int64_t number = int64_t{index} + world_vertex_base;
  if (number >= 0 && number < static_cast<int64_t>(vertex_table.size()))
    if (Vertex* v = vertex_table[static_cast<size_t>(number)]) return v;
  msg_report_error("the map has no vertex %d", index);
  return nullptr;
}

namespace {

// The objects of world_objects by name and by number (for each number the
// first object of the list that bears it).
WorldListIndex<WorldObject> object_index;
std::vector<WorldObject*> object_by_number;

void follow_objects() {
  object_index.follow(
      world_objects,
      [](WorldObject* o, bool at_front) {
        if (o->number < 0) return;
        size_t n = static_cast<size_t>(o->number);
        if (n >= object_by_number.size()) object_by_number.resize(std::max(n + 1, object_by_number.size() * 2));
        if (at_front || !object_by_number[n]) object_by_number[n] = o;
      },
      [] { object_by_number.clear(); });
}

// The same for regions, by name only.
WorldListIndex<Region> region_index;

}  // namespace

void obj_object_list_changed() {
  obj_object_order_changed();
  object_index.changed();
  if (!world_objects) {
    object_index.clear();
    std::vector<WorldObject*>().swap(object_by_number);
  }
}

WorldListIndex<WorldObject>::Named obj_objects_named(const char* name) {
  if (!name) return {};
  follow_objects();
  return object_index.named(name);
}

void obj_region_list_changed() {
  region_index.changed();
  if (!world_regions) region_index.clear();
}

WorldListIndex<Region>::Named obj_regions_named(const char* name) {
  if (!name) return {};
  region_index.follow(world_regions, [](Region*, bool) {}, [] {});
  return region_index.named(name);
}

int obj_new_object(const char* name, int32_t kind, WorldObject** out) {
  if (out) *out = nullptr;
  WorldObject* object = alloc_record<WorldObject>();
  if (!object) return -2;
  object->number = ++world_object_count;
  object->next = world_objects;
  world_objects = object;
  obj_object_init(object);
  if (out) *out = object;
  if (!name || !name[0]) return -1;
  int r = sym_insert(name, static_cast<uint32_t>(kind), object);
  if (!sym_last) return r;
  if (sym_last->object && sym_last->kind != static_cast<uint32_t>(kind)) return -1;
  // Map objects of one name share the symbol of the first.
  if (!sym_last->object) sym_last->object = object;
  object->name = world_name_keep(sym_last->name);
  return 1;
}

void obj_insert_way(Way* way) {
  if (!way) return;
  Way** link = &world_ways;
  while (*link && (*link)->number >= way->number) link = &(*link)->next;
  way->next = *link;
  *link = way;
}

// --- Finders ------------------------------------------------------------------------

WorldObject* obj_find_object(int32_t number) {
  if (number < 0) return nullptr;
  follow_objects();
  if (static_cast<size_t>(number) < object_by_number.size())
    if (WorldObject* o = object_by_number[static_cast<size_t>(number)]) return o;
  msg_report_error("there is no object number %d", number);
  return nullptr;
}

Way* obj_find_way(int32_t number) {
  if (number < 0) return nullptr;
  for (Way* w = world_ways; w; w = w->next)
    if (w->number == number) return w;
  msg_report_error("there is no way number %d", number);
  return nullptr;
}

Palette* obj_find_palette(int32_t number) {
  if (number < 0) return nullptr;
  for (Palette* p = world_palettes; p; p = p->next)
    if (p->number == number) return p;
  msg_report_error("there is no palette number %d", number);
  return nullptr;
}

ScreenObject* obj_find_panel(int32_t number) {
  if (number < 1) return nullptr;
  for (ScreenObject* s = scr_object_list; s; s = s->next)
    if (s->number == number) return s;
  return nullptr;
}

Texture* obj_find_texture(int32_t number) {
  if (number < 1) return nullptr;
  for (Texture* t = world_textures; t; t = t->next)
    if (t->number == number) return t;
  return nullptr;
}

void* obj_find_by_kind(int32_t kind, int32_t number) {
  switch (kind) {
    case SYM_OBJECT:
    case SYM_WALL:
    case SYM_THING: return obj_find_object(number);
    case SYM_REGION: return obj_region_by_index(number);
    case SYM_TEXTURE: return obj_find_texture(number);
    case SYM_TEXT:
    case SYM_OVERLAY:
    case SYM_PANEL: return obj_find_panel(number);
    case SYM_WAY: return obj_find_way(number);
    default: return nullptr;
  }
}

int32_t obj_ref_number(int32_t kind, const void* object) {
  if (!object) return -1;
  switch (kind) {
    case SYM_OBJECT:
    case SYM_WALL:
    case SYM_THING:
    case SYM_REGION:
    case SYM_TEXTURE:
    case SYM_TEXT:
    case SYM_STRING:
    case SYM_ACTION:
    case SYM_WAY:
    case SYM_OVERLAY:
    case SYM_PANEL: {
      // Each of these records starts with its number (a region with its index).
      int32_t number;
      std::memcpy(&number, object, sizeof number);
      return number;
    }
    default: return -1;
  }
}
