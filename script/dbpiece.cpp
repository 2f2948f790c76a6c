// Database map pieces: loading a row's BUILDING, keeping its runs of objects
// and vertices out of the world, and placing them with BUILD and UNBUILD.
#include "script/dbpiece.h"

#include <cstdlib>
#include <cstring>

#include "core/engine_state.h"
#include "core/fixcell.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/action.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "world/define.h"
#include "world/link.h"
#include "world/map.h"
#include "world/object_sound.h"
#include "world/records/heights.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"
#include "world/texture.h"


DatabasePiece* db_current_piece = nullptr;
int32_t db_row_index = 0;

namespace {

int32_t saturate(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The texture chain of an object: its texture and the ones it ATTACHes. The
// walk is bounded so that an ATTACH cycle cannot hold it.
template <typename Visit>
void for_each_texture(const WorldObject* o, Visit visit) {
  int guard = 0;
  for (Texture* t = o->texture; t && guard < 64; t = t->attach, ++guard) visit(t);
}

Bitmap* text_bitmap(Texture* t) {
  if (!(t->flags & TEX_TEXT) || !t->frames) return nullptr;
  return t->frames[0].bitmap;
}

// Links a run [first .. last] (numbers from number down) into a list sorted by
// number, newest first; a run that is linked already stays as it is.
template <typename T>
void link_run(T** head, T* first, T* last, int32_t number) {
  if (!first || !last) return;
  T** link = head;
  while (*link && (*link)->number > number) link = &(*link)->next;
  if (*link == first) return;
  if (*link && (*link)->number == number) return;
  last->next = *link;
  *link = first;
}

// Whether a run [first ..] numbered from number down is linked into the list.
template <typename T>
bool run_linked(const T* head, const T* first, int32_t number) {
  while (head && head->number > number) head = head->next;
  return head && head == first;
}

// Takes the run out of the list: the element before it (or the head, for a run
// at the head of the list) takes the run's successor.
template <typename T>
void unlink_run(T** head, T* first, T* last) {
  if (!first || !last) return;
  T** link = head;
  while (*link && *link != first) link = &(*link)->next;
  if (!*link) return;
  *link = last->next;
  last->next = nullptr;
}

// The player's region after the world changed under it.
void locate_player() {
  if (world_player_region) world_player_region->flags &= ~REGION_HERE;
  Fixed px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y);
  if (Region* r = world_region_at_point(px, py))
    world_player_region = world_stack_region_at_height(r, px, py, fix_cell(vm_skill_player_z));
  if (world_player_region) world_player_region->flags |= REGION_HERE | REGION_VISIBLE;
  world_update_floor_ceil(world_player_region);
}

// The n-th object of a piece's run, counting its first as 1.
template <typename Visit>
void for_each_piece_object(const DatabasePiece* row, Visit visit) {
  WorldObject* o = row->first_object;
  for (int32_t i = 0; o && i < row->object_count; ++i) {
    WorldObject* next = o->next;
    visit(o);
    if (o == row->last_object) break;
    o = next;
  }
}

}  // namespace

// --- Rows -------------------------------------------------------------------------

DatabasePiece* db_new_piece(Database* database) {
  if (!database) return nullptr;
  size_t slots = database->field_count > 0 ? static_cast<size_t>(database->field_count) : 0;
  auto* row = static_cast<DatabasePiece*>(mem_alloc(sizeof(DatabasePiece) + slots * sizeof(void*)));
  if (!row) return nullptr;
  row->fields = reinterpret_cast<void**>(row + 1);
  db_current_piece = row;
  sym_scope = static_cast<uint32_t>(int64_t{db_row_index} * 100 + world_database_count + 100);
  ++db_row_index;
  ++database->record_count;
  return row;
}

DbFieldSplit db_split_fields(char* text, char separator) {
  return DbFieldSplit{text && *text ? text : nullptr, separator};
}

char* db_next_field(DbFieldSplit* split) {
  if (!split || !split->rest) return nullptr;
  char* field = split->rest;
  char* end = std::strchr(field, split->separator);
  if (split->separator && end) {
    *end = 0;
    split->rest = end + 1;  // a final separator leaves an empty last field
  } else {
    split->rest = nullptr;
  }
  return field;
}

// --- Loading a piece ------------------------------------------------------------------

void db_load_object_bitmaps(WorldObject* objects) {
  for (WorldObject* o = objects; o; o = o->next) {
    if (o->bitmap) continue;
    if (obj_template_apply_by_name(o, o->name) >= 0) o->flags &= ~OBJ_INVISIBLE;
  }
}

void db_find_piece_region(DatabasePiece* row) {
  const WorldObject* lowest_object = nullptr;
  const Vertex* lowest = nullptr;
  for_each_piece_object(row, [&](WorldObject* o) {
    const Vertex* candidates[2] = {o->vertex1, (o->flags & OBJ_THING) ? nullptr : o->vertex2};
    for (const Vertex* v : candidates)
      if (v && (!lowest || v->y < lowest->y)) {
        lowest = v;
        lowest_object = o;
      }
  });
  if (!lowest_object) return;
  if (lowest_object->flags & OBJ_THING) {
    row->region = lowest_object->region;
    return;
  }
  const WorldObject* flattest = nullptr;
  int64_t flattest_slope = 0;
  for_each_piece_object(row, [&](WorldObject* w) {
    if ((w->flags & OBJ_THING) || !w->vertex1 || !w->vertex2) return;
    if (w->vertex1 != lowest && w->vertex2 != lowest) return;
    int64_t dx = std::llabs(int64_t{w->vertex2->x} - w->vertex1->x);
    int64_t dy = std::llabs(int64_t{w->vertex2->y} - w->vertex1->y);
    int64_t slope = dx == 0 ? 2147483647 : dy / dx;
    if (!flattest || slope < flattest_slope) {
      flattest = w;
      flattest_slope = slope;
    }
  });
  if (!flattest) return;
  row->region = flattest->vertex1->x < flattest->vertex2->x ? flattest->left : flattest->region;
}

int db_load_piece(DatabasePiece* row) {
  if (!row || !row->building[0]) return -1;
  // The row's script and map run through the one lexer and the level's names:
  // all of it comes back as it was, whatever they did.
  QscLexer* saved_lexer = qsc_lexer_save();
  if (!saved_lexer) return -1;
  char saved_map[sizeof level_map_name];
  std::memcpy(saved_map, level_map_name, sizeof saved_map);
  char saved_script[sizeof eng_script_name];
  std::memcpy(saved_script, eng_script_name, sizeof saved_script);
  int32_t saved_errors = msg_error_count;
  int32_t saved_has_map = world_has_map;
  msg_error_count = 0;
  std::memcpy(eng_script_name, row->building, sizeof row->building);
  eng_script_name[sizeof eng_script_name - 1] = 0;

  auto restore = [&] {
    qsc_lexer_restore(saved_lexer);
    std::memcpy(level_map_name, saved_map, sizeof saved_map);
    std::memcpy(eng_script_name, saved_script, sizeof saved_script);
    world_has_map = saved_has_map;
  };

  // A BUILDING without MAPFILE has no map of its own (the level's is not read again).
  level_map_name[0] = 0;
  int scan = qsc_scan_mapfile(row->building);
  if (scan < 0) {
    restore();
    int32_t row_errors = msg_error_count;
    msg_error_count = saved_errors + row_errors;
    return -1;
  }

  WorldObject* saved_objects = world_objects;
  world_objects = nullptr;
  obj_object_list_changed();
  int32_t objects_before = world_object_count;
  int32_t vertices_before = world_vertex_count;
  world_vertex_base = world_vertices ? world_vertex_count + 1 : 0;
  world_piece_origin_x = row->pos_x;
  world_piece_origin_y = row->pos_y;

  int result = 0;
  if (scan == 1) result = map_load(level_map_name);
  if (result >= 0 && msg_error_count == 0) {
    int parsed = qsc_parse_file(row->building);
    if (parsed < 0) result = parsed;
    qsc_free_defines(DEFINES_FREE_DATABASE);
  }

  world_vertex_base = 0;
  world_piece_origin_x = 0.0;
  world_piece_origin_y = 0.0;
  obj_template_purge_temporary();
  db_load_object_bitmaps(world_objects);
  qsc_report_unwritten_actions();
  world_check_objects();

  if (world_objects) {
    row->first_object = world_objects;
    WorldObject* last = world_objects;
    for (WorldObject* o = world_objects; o; o = o->next) {
      o->name = DB_PIECE_OBJECT_NAME;
      last = o;
    }
    obj_object_list_changed();
    row->last_object = last;
  }
  row->object_number = world_object_count;
  row->object_count = world_object_count - objects_before;
  row->vertex_number = world_vertex_count;
  row->vertex_count = world_vertices ? world_vertex_count - vertices_before : 0;
  if (row->vertex_count > 0) {
    row->first_vertex = world_vertices;
    Vertex* v = world_vertices;
    for (int32_t i = 1; v && i < row->vertex_count; ++i) v = v->next;
    row->last_vertex = v;
    if (!v) {
      // The list holds fewer vertices than were counted: keep what is there.
      row->vertex_count = 0;
      row->first_vertex = nullptr;
    }
  }
  if (row->first_object) db_find_piece_region(row);

  world_objects = saved_objects;
  obj_object_list_changed();
  restore();
  int32_t row_errors = msg_error_count;
  msg_error_count = saved_errors + row_errors;
  if (row_errors) return -1;
  return result < 0 ? -1 : result;
}

void db_free_piece(DatabasePiece* row) {
  if (!row) return;
  db_unlink_piece_vertices(row);
  for (int32_t i = 0; row->first_vertex && i < row->vertex_count; ++i) {
    Vertex* v = row->first_vertex;
    row->first_vertex = v == row->last_vertex ? nullptr : v->next;
    mem_free(v);
  }
  obj_vertex_list_changed();
  // The objects were never in the world list; their symbols lived in the row's scope.
  WorldObject* o = row->first_object;
  for (int32_t i = 0; o && i < row->object_count; ++i) {
    WorldObject* next = o == row->last_object ? nullptr : o->next;
    if (obj_current_object == o) obj_current_object = nullptr;
    world_object_leaves(o);
    mem_free(o);
    o = next;
  }
  obj_object_list_changed();
  row->first_object = row->last_object = nullptr;
  row->first_vertex = row->last_vertex = nullptr;
  row->object_count = row->vertex_count = 0;
}

int db_snapshot_vertices(Database* database, int32_t first_vertex_number) {
  if (!database) return -1;
  int64_t length = int64_t{world_vertex_count} - first_vertex_number;
  if (!world_vertices || length <= 0) return -1;
  if (length > INT32_MAX / 2) return -2;
  auto* snapshot = static_cast<int32_t*>(mem_alloc(static_cast<size_t>(length) * 2 * sizeof(int32_t)));
  if (!snapshot) return -2;
  // Entry k holds the vertex numbered counter - k; freed vertices leave zeros.
  for (const Vertex* v = world_vertices; v && v->number > first_vertex_number; v = v->next) {
    int64_t k = int64_t{world_vertex_count} - v->number;
    if (k < 0 || k >= length) continue;
    snapshot[2 * k] = v->x;
    snapshot[2 * k + 1] = v->y;
  }
  mem_free(database->vertex_snapshot);
  database->vertex_snapshot = snapshot;
  database->snapshot_vertex_count = world_vertex_count;
  database->snapshot_length = static_cast<int32_t>(length);
  return 0;
}

// --- World lists ----------------------------------------------------------------

void db_link_piece_objects(DatabasePiece* row, int rebuild) {
  if (!row || !row->first_object) return;
  link_run(&world_objects, row->first_object, row->last_object, row->object_number);
  obj_object_list_changed();
  if (!rebuild) return;
  for_each_piece_object(row, [](WorldObject* o) {
    for_each_texture(o, [](Texture* t) {
      Bitmap* b = text_bitmap(t);
      if (b && !b->pixels) obj_texture_build_text(t, 1);
    });
  });
}

void db_unlink_piece_objects(DatabasePiece* row, int free_text) {
  if (!row || !row->first_object) return;
  unlink_run(&world_objects, row->first_object, row->last_object);
  obj_object_list_changed();
  if (!free_text) return;
  for_each_piece_object(row, [](WorldObject* o) {
    for_each_texture(o, [](Texture* t) {
      if (Bitmap* b = text_bitmap(t)) {
        plat_gl_pixels_freed(b->pixels);  // an OpenGL copy must not outlive them
        b->pixels = mem_free(b->pixels);
      }
    });
  });
}

void db_link_piece_vertices(DatabasePiece* row) {
  if (!row || row->vertex_count <= 0) return;
  link_run(&world_vertices, row->first_vertex, row->last_vertex, row->vertex_number);
  obj_vertex_list_changed();
}

void db_unlink_piece_vertices(DatabasePiece* row) {
  if (!row || row->vertex_count <= 0) return;
  unlink_run(&world_vertices, row->first_vertex, row->last_vertex);
  obj_vertex_list_changed();
}

void db_relink_all_pieces() {
  for (Database* db = world_databases; db; db = db->next)
    for (DatabasePiece* row = db->rows; row; row = row->next) {
      db_link_piece_objects(row, 0);
      db_link_piece_vertices(row);
    }
}

// --- Placing ----------------------------------------------------------------------

void db_move_piece(Database*, DatabasePiece* row, const WorldObject* origin) {
  if (!row || !row->region) return;
  double ox = origin && origin->vertex1 ? origin->vertex1->x : 0;
  double oy = origin && origin->vertex1 ? origin->vertex1->y : 0;
  db_move_piece_to(row, world_region_at_point(saturate(row->pos_x * 1024.0 + ox), saturate(row->pos_y * 1024.0 + oy)));
}

void db_move_piece_to(DatabasePiece* row, Region* target) {
  if (!row || !row->region) return;
  Region* old = row->region;
  if (!target || target == old) return;
  for_each_piece_object(row, [&](WorldObject* o) {
    if (o->region == old) o->region = target;
    if (!(o->flags & OBJ_THING) && o->left == old) o->left = target;
  });
  row->region = target;
}

int db_place_piece_vertices(Database* database, const WorldObject* origin, DatabasePiece* row) {
  if (!database || !row || !database->vertex_snapshot) return -1;
  if (row->vertex_count <= 0) return 0;
  int64_t index = int64_t{database->snapshot_vertex_count} - row->vertex_number;
  if (index < 0 || index + row->vertex_count > database->snapshot_length) return -1;
  int64_t ox = origin && origin->vertex1 ? origin->vertex1->x : 0;
  int64_t oy = origin && origin->vertex1 ? origin->vertex1->y : 0;
  Vertex* v = row->first_vertex;
  for (int32_t i = 0; v && i < row->vertex_count; ++i, ++index) {
    v->x = saturate(database->vertex_snapshot[2 * index] + ox);
    v->y = saturate(database->vertex_snapshot[2 * index + 1] + oy);
    // Into the view where it now stands: without a turn of the camera the
    // view only carries its vertices on by the camera's movement, and the
    // sound reads them before the next frame.
    sw_transform_vertex(v);
    if (v == row->last_vertex) break;
    v = v->next;
  }
  move_grid_walls_moved();
  return 0;
}

int db_place_piece(Database* database, DatabasePiece* row, const WorldObject* origin) {
  return db_place_piece_vertices(database, origin, row);
}

namespace {

template <typename Step>
int for_each_selected_row(DataView* view, Step step) {
  if (!view || !view->database) return -1;
  int32_t i = 0;
  for (DatabasePiece* row = view->database->rows; row && view->selection && i < view->selection_count;
       row = row->next, ++i)
    if (view->selection[i] == 0) step(row);
  level_link_world();
  locate_player();
  return 1;
}

}  // namespace

int db_build(DataView* view) {
  return for_each_selected_row(view, [view](DatabasePiece* row) {
    db_move_piece(view->database, row, view->genius);
    db_put_piece_in(row);
    db_place_piece(view->database, row, view->genius);
  });
}

int db_unbuild(DataView* view) { return for_each_selected_row(view, db_take_piece_out); }

bool db_piece_built(const DatabasePiece* row) {
  if (!row) return false;
  if (row->first_object) return run_linked(world_objects, row->first_object, row->object_number);
  if (row->vertex_count > 0) return run_linked(world_vertices, row->first_vertex, row->vertex_number);
  return false;
}

bool db_row_has_piece(const DatabasePiece* row) { return row && (row->first_object || row->vertex_count > 0); }

void db_put_piece_in(DatabasePiece* row) {
  // Unlinked first, so that a piece in the world is not linked twice.
  db_unlink_piece_objects(row, 0);
  db_link_piece_objects(row, 1);
  db_link_piece_vertices(row);
}

void db_take_piece_out(DatabasePiece* row) {
  // Out of the world the tick no longer visits them: their sounds end here.
  for_each_piece_object(row, world_object_leaves);
  db_unlink_piece_objects(row, 1);
  db_unlink_piece_vertices(row);
}
