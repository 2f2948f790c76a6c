// Level load, change and reload.
#include "world/sim/level.h"

#include <cstdio>
#include <cstring>

#include "core/archive.h"
#include "core/audio/sound.h"
#include "core/engine_state.h"
#include "core/files.h"
#include "core/game_request.h"
#include "core/input/input.h"
#include "core/loop_calls.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/patchstore.h"
#include "core/platform/plat_video.h"
#include "render_sw/palette.h"
#include "render_sw/pick.h"
#include "render_sw/sw.h"
#include "script/action.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/define.h"
#include "world/geometry.h"
#include "world/link.h"
#include "world/map.h"
#include "world/names.h"
#include "world/net.h"
#include "world/records/world.h"
#include "world/sim/move.h"
#include "world/sim/save.h"


namespace {

constexpr size_t kNameLength = 12;
constexpr size_t kOptionTextLength = 255;

Palette* first_palette = nullptr;

// The option text of a LEVEL command: the STRING that COMMAND_LINE holds.
const char* option_text() {
  const StringDef* s = static_cast<const StringDef*>(level_command_line);
  return s && s->text ? s->text : "";
}

void keep_name(char* cell, const char* name) {
  std::snprintf(cell, kNameLength + 1, "%s", name ? name : "");
}

bool errors() { return msg_error_count != 0; }

// "-d NAME" defines NAME as itself for the new script, "-u NAME" removes it.
void apply_option_defines(const char* text) {
  char copy[kOptionTextLength + 1];
  std::snprintf(copy, sizeof copy, "%s", text ? text : "");
  char* words[2] = {};
  char* save = nullptr;
  for (char* w = strtok_r(copy, " \t", &save); w; w = strtok_r(nullptr, " \t", &save)) {
    words[0] = words[1];
    words[1] = w;
    if (!words[0]) continue;
    if (!std::strcmp(words[0], "-d")) {
      qsc_add_define(words[1], words[1], DEFINE_KIND_LOCKED);
      words[1] = nullptr;
    } else if (!std::strcmp(words[0], "-u")) {
      qsc_remove_define(words[1]);
      words[1] = nullptr;
    }
  }
}

// The renderer, the links, the first palette and the player: the common end of
// a level load and a level change. 2, -1 without a palette, -5 without a renderer.
int finish_level() {
  if (!sw_init(qsc_screen_width, qsc_screen_height)) return -5;
  level_link_world();
  int result = level_activate_first_palette() ? 2 : -1;
  if (result < 0) return result;
  level_start_player();
  if (eng_loop_calls().interp_reset) eng_loop_calls().interp_reset();
  input_frame();
  sw_render_frame();
  return result;
}

// The map's progress dots leave the console mid-line.
void end_progress_line() {
  if (eng_stopped) msg_printf("\n");
}

// A level change that failed for its counted errors says why in one line: the
// step that failed, and the first report's place and reason.
void say_change_failed(const char* map, const char* step) {
  const ErrorReport* r = msg_stored_report(0);
  if (!r) return;
  char where[96] = "";
  if (r->file[0])
    std::snprintf(where, sizeof where, " at %s line %d", r->file, r->line);
  else if (r->action[0])
    std::snprintf(where, sizeof where, " in ACTION %s", r->action);
  msg_printf("\nLevel change to %s failed: %s%s: %s", map, step, where, r->reason[0] ? r->reason : r->text);
}

}  // namespace

Palette* level_first_palette() { return first_palette; }

void level_report_unreadable(const char* name) {
  const char* saved_file = msg_report_file;
  msg_report_file = name;
  // The report shows the lexer's line and text: none was read from this file.
  qsc_lexer.line = 0;
  std::snprintf(qsc_lexer.statement_text, sizeof qsc_lexer.statement_text, "missing or empty file");
  file_report_unloadable(name);
  msg_report_file = saved_file;
}

int level_read_map(const char* map) {
  int32_t errors_before = msg_error_count;
  int result = map_load(map);
  if (result == -1) level_report_unreadable(map);
  // A map that failed counts one error: the report of its fault, which every
  // failure of the reader makes; this one only should a failure come without.
  if (result == -2 && msg_error_count == errors_before) msg_report_error("the map %s could not be read", map);
  return result;
}

void level_reset_engine_state() {
  msg_error_count = 0;
  msg_reset_reports();
  if (!(vm_request_flags & (GAMECMD_LOAD | GAMECMD_LEVEL | GAMECMD_MAP))) input_clear_keys();
  input_clear_key_values();
  snd_reset();
  // The event bindings and wait queues point into actions and objects that
  // the release frees.
  sched_clear_slots();
  sched_reset();
  obj_region_table_clear();
  file_clear_search_paths();
  for (WorldObject*& a : net_player_actors) a = nullptr;
  vm_exit_text = nullptr;
  world_request_player_z_reset();
  // The touch and drag state points into objects the release frees.
  pick_reset();
}

void level_reset_start_state(int) {
  msg_report_file = nullptr;
  first_palette = nullptr;
  // The first palette is the oldest: the list grows at its head.
  Palette* oldest = world_palettes;
  while (oldest && oldest->next) oldest = oldest->next;
  if (oldest && oldest->name) {
    first_palette = static_cast<Palette*>(sym_get_object(oldest->name, SYM_PALETTE));
  } else if (oldest) {
    first_palette = oldest;
  }
  // Objects made before their WALL, THING or ACTOR block take its template now.
  obj_template_apply_pending();
  qsc_report_unwritten_actions();
  world_check_objects();
}

int level_clear_instance_links() {
  sym_sweep_all(SYM_SWEEP_OBJECTS);
  // Regions, walls, things, actors, views and databases keep the world's own
  // copies of their names; these names lived in the swept symbols (actions
  // keep a copy of their own).
  world_names_forget_symbols();
  for (Palette* p = world_palettes; p; p = p->next) p->name = nullptr;
  for (Texture* t = world_textures; t; t = t->next) t->name = nullptr;
  for (ScreenObject* s = scr_object_list; s; s = s->next) s->name = nullptr;
  for (Way* w = world_ways; w; w = w->next) w->name = nullptr;
  return 0;
}

int level_activate_first_palette() {
  if (!pal_activate_first(first_palette)) {
    msg_report_error(first_palette ? "the first PALETTE has no colours" : "the script defines no PALETTE");
    return 0;
  }
  pal_fade_factor = 1024;
  return 1;
}

void level_start_player() {
  world_prev_player_region = world_player_region;
  if (vm_skill_player_last_x && vm_skill_player_x) *vm_skill_player_last_x = *vm_skill_player_x;
  if (vm_skill_player_last_y && vm_skill_player_y) *vm_skill_player_last_y = *vm_skill_player_y;
  net_ring_reset();
}

int level_load(const char* script, const char* map, const char* archive, int32_t flags) {
  // The names may live in records that the release frees.
  char script_name[kNameLength + 1], map_name[kNameLength + 1], archive_name[kNameLength + 1];
  char options[kOptionTextLength + 1];
  keep_name(script_name, script);
  keep_name(map_name, map);
  keep_name(archive_name, archive);
  std::snprintf(options, sizeof options, "%s", option_text());
  bool has_map = map != nullptr;

  msg_error_count = 0;
  plat_loading_update("Loading the level");
  // An archive that cannot be opened leaves the running one, and its name.
  bool archive_opened = arc_open(archive) >= 0;
  if (!archive_opened) arc_open(eng_archive_name);
  if (file_resource_exists(script_name) != 0 || (has_map && file_resource_exists(map_name) != 0)) {
    // The running level goes on: it keeps its own archive.
    if (archive) arc_open(eng_archive_name);
    return -3;
  }

  level_reset_engine_state();
  if (archive && archive_opened) keep_name(eng_archive_name, archive_name);
  keep_name(eng_script_name, script_name);
  if (has_map) keep_name(level_map_name, map_name);

  world_load_mode = ~flags & WORLD_LOAD_KEEP_LOCAL;
  world_release(flags | WORLD_RELEASE_OBJECTS | WORLD_RELEASE_RESOURCES);
  first_palette = nullptr;
  file_clear_search_paths();
  patch_cache_clear();
  apply_option_defines(options);

  if (!has_map) {
    level_map_name[0] = 0;
    qsc_scan_mapfile(eng_script_name);
    if (errors()) return -5;
    if (!level_map_name[0]) {
      world_has_map = 0;
    } else if (file_resource_exists(level_map_name) != 0) {
      level_report_unreadable(level_map_name);
      return -5;
    }
  }

  qsc_register_builtin_synonyms();
  if (vm_register_predefined_skills() == 0) {
    level_read_map(level_map_name);
    end_progress_line();
  }
  if (errors()) return -5;

  qsc_parse_internal_script();
  if (!errors()) qsc_parse_file(eng_script_name);
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  if (has_map) keep_name(level_map_name, map_name);
  if (errors()) return -5;

  level_reset_start_state();
  level_clear_instance_links();
  if (errors()) return -5;
  return finish_level();
}

int level_change(const char* map) {
  if (!map) return 0;
  if (file_resource_exists(map) != 0) return -3;
  char map_name[kNameLength + 1];
  keep_name(map_name, map);
  plat_loading_update("Loading the level");
  keep_name(level_map_name, map_name);

  SaveBuffer* snapshot = save_snapshot_take();
  world_release(WORLD_RELEASE_OBJECTS);
  first_palette = nullptr;
  level_reset_engine_state();
  msg_error_count = 0;

  if (eng_stopped) msg_printf("\n");
  qsc_register_builtin_synonyms();
  level_read_map(map_name);
  if (errors()) {
    save_snapshot_free(snapshot);
    say_change_failed(map_name, "its map stops");
    return -5;
  }

  world_load_mode = WORLD_LOAD_RECOMPILE | WORLD_LOAD_CHANGE;
  qsc_parse_internal_script();
  if (!errors()) qsc_parse_file(eng_script_name);
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  keep_name(level_map_name, map_name);
  if (errors()) {
    world_load_mode &= ~(WORLD_LOAD_RECOMPILE | WORLD_LOAD_CHANGE);
    save_snapshot_free(snapshot);
    say_change_failed(map_name, "the script, compiled again with this map, stops");
    return -5;
  }

  level_reset_start_state();
  save_snapshot_restore(snapshot);
  level_clear_instance_links();
  world_load_mode &= ~(WORLD_LOAD_RECOMPILE | WORLD_LOAD_CHANGE);
  if (errors()) {
    say_change_failed(map_name, "the level's checks stop");
    return -5;
  }
  return finish_level();
}

int level_reload_world(const char* script) {
  world_load_mode = WORLD_LOAD_RELOAD;
  // The records stay, but every resource's data is freed and read again:
  // caches keyed on the world generation (the OpenGL textures) start over.
  // The vertex marks of this tick are cleared first, as the vertices stay.
  move_marks_clear_for_tick();
  ++world_generation;
  msg_error_count = 0;
  plat_loading_update("Reloading the world");
  qsc_parse_file(script);
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  obj_template_apply_pending();
  qsc_report_unwritten_actions();
  world_check_objects();
  if (errors()) return -5;
  level_link_world();
  return 1;
}
