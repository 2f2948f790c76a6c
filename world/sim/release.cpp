// Freeing the world by kinds.
#include "world/sim/release.h"

#include <cstddef>

#include "core/archive.h"
#include "core/audio/sound.h"
#include "core/clock.h"
#include "core/msg.h"
#include "render_sw/palette.h"
#include "render_sw/panel.h"
#include "render_sw/sw.h"
#include "script/action.h"
#include "script/base/defines.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/bodies.h"
#include "script/dbpiece.h"
#include "script/expr.h"
#include "script/predefined.h"
#include "script/resources.h"
#include "script/vm.h"
#include "world/define.h"
#include "world/names.h"
#include "world/net.h"
#include "world/object_sound.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"
#include "world/texture_media.h"

namespace {

void free_palettes() {
  while (Palette* p = world_palettes) {
    world_palettes = p->next;
    mem_free(p);
  }
}

void free_textures() {
  while (Texture* t = world_textures) {
    world_textures = t->next;
    obj_texture_free_parts(t);
    mem_free(t);
  }
}

void free_regions() {
  while (RegionDef* d = world_region_defs) {
    world_region_defs = d->next;
    mem_free(d->name);
    mem_free(d);
  }
  while (Region* r = world_regions) {
    world_regions = r->next;
    mem_free(r);
  }
  obj_region_list_changed();
  world_first_region = nullptr;
  world_last_region_index = 0;
  world_last_region_part = nullptr;
  // Nothing may find a freed region through the world's own pointers.
  for (Region*& entry : world_region_table) entry = nullptr;
  world_player_region = nullptr;
  world_prev_player_region = nullptr;
}

void free_objects() {
  while (WorldObject* o = world_objects) {
    world_objects = o->next;
    world_object_leaves(o);
    mem_free(o);
  }
  world_object_count = 0;
  obj_object_list_changed();
  for (WorldObject*& a : world_actors) a = nullptr;
  for (WorldObject*& a : net_player_actors) a = nullptr;
  mem_free_list(reinterpret_cast<void**>(&world_templates), offsetof(ObjectTemplate, next));
}

void free_vertices() {
  while (Vertex* v = world_vertices) {
    world_vertices = v->next;
    mem_free(v);
  }
  world_piece_origin_x = 0.0;
  world_piece_origin_y = 0.0;
  world_vertex_base = 0;
  world_vertex_count = 0;
  obj_vertex_list_changed();
}

void free_ways() {
  while (Way* w = world_ways) {
    world_ways = w->next;
    mem_free(w->points);
    mem_free_chain(reinterpret_cast<void**>(&w->source));
    mem_free(w);
  }
  world_way_count = 0;
}

void free_display() {
  while (ScreenObject* s = scr_object_list) {
    scr_object_list = s->next;
    switch (s->type) {
      case SCREEN_PANEL: scr_free_panel_elements(reinterpret_cast<Panel*>(s)); break;
      case SCREEN_OVERLAY: mem_free(reinterpret_cast<Overlay*>(s)->frames); break;
      case SCREEN_TEXT: mem_free(reinterpret_cast<ScreenText*>(s)->strings); break;
      default: break;
    }
    mem_free(s);
  }
  world_display_count = 0;
}

void free_views() {
  while (View* v = world_views) {
    world_views = v->next;
    mem_free(v);
  }
  world_view_count = 0;
}

void forget_current_records() {
  obj_current_region_def = nullptr;
  obj_current_region = nullptr;
  obj_current_texture = nullptr;
  obj_reload_texture = nullptr;
  // A reload block that stopped at an error leaves its parts in the scratch texture.
  obj_texture_free_parts(&obj_texture_scratch);
  obj_current_palette = nullptr;
  obj_current_view = nullptr;
  obj_current_object = nullptr;
}

// The script's EXIT text goes to the console when its world is freed.
void print_exit_text() {
  if (vm_exit_text) msg_printf("\n%s", vm_exit_text);
  vm_exit_text = nullptr;
}

// Engine cells that hold world records of the level being freed: the built-in
// synonyms' cells (HIT, TOUCHED, TOUCH_*, MY, THERE) and COMMAND_LINE, whose
// STRING goes with the other strings. A later read would find freed memory.
void forget_engine_cells() {
  vm_hit = nullptr;
  vm_touched = nullptr;
  vm_touch_tex = nullptr;
  vm_touch_reg = nullptr;
  vm_touch_text = nullptr;
  vm_my = nullptr;
  vm_there = nullptr;
  level_command_line = nullptr;
}

void release_objects() {
  // Pieces out of the world would be lost to the frees below.
  db_relink_all_pieces();
  ++world_generation;
  sw_free();
  // A palette allocated later at a freed one's address must not pass for it.
  pal_forget_palettes();
  free_palettes();
  free_textures();
  move_grid_clear();
  free_regions();
  free_objects();
  obj_free_databases();
  free_vertices();
  free_ways();
  free_display();
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  free_views();
  print_exit_text();
  forget_current_records();
  // The overlay slots, mouse sprite and backdrop point at records freed above.
  qsc_forget_screen_cells();
  qsc_free_models();
  qsc_free_strings();
  forget_engine_cells();
  // The names of the records freed above.
  world_names_release();
}

// Whether the release removes this skill. The masks of level loads (0x20) keep
// GLOBAL skills across levels and LOCAL ones across loading a save.
bool skill_goes(uint8_t flags, int32_t mask) {
  bool global = (flags & SKILL_GLOBAL) != 0;
  bool local = (flags & SKILL_LOCAL) != 0;
  bool player = (flags & SKILL_PLAYER) != 0;
  bool mask_global = (mask & WORLD_RELEASE_GLOBAL) != 0;
  bool mask_local = (mask & WORLD_RELEASE_LOCAL) != 0;
  if (!(mask & WORLD_RELEASE_SKILL_RULES)) return (global && mask_global) || (local && mask_local);
  if (mask_local) return !global || mask_global || local || player;
  if (global) return mask_global || player;
  return !(local && !player);
}

// Engine cells bound to a freed skill would read and write freed memory until
// the next registration binds them again: they go back to null.
void unbind_cells(const Skill* s) {
  for (const PredefinedSkill& row : vm_predefined_skill_table)
    if (row.cell && *row.cell == &s->val) *row.cell = nullptr;
  if (expr_time_corr_cell == &s->val) expr_time_corr_cell = nullptr;
}

void release_skills(int32_t mask) {
  Skill** link = &world_skills;
  while (Skill* s = *link) {
    if (!skill_goes(s->flags, mask)) {
      link = &s->next;
      continue;
    }
    *link = s->next;
    if (obj_current_skill == s) obj_current_skill = nullptr;
    if (s->name) {
      // The skill's own entry goes. Under -V308 a name may also stand for
      // another kind's object, whose entry deleting by name would take in
      // its place, leaving the skill's entry behind.
      Symbol* own = nullptr;
      for (Symbol* e = sym_next_entry(s->name, nullptr); e; e = sym_next_entry(s->name, e))
        if (e->kind == SYM_SKILL && e->object == s) own = e;
      if (own) {
        sym_delete_entry(own);
      } else {
        own = sym_lookup_typed(s->name, SYM_SKILL);
        if (own && own->object == s) own->object = nullptr;
        sym_delete(s->name, 0);
      }
    }
    unbind_cells(s);
    mem_free(s);
  }
}

}  // namespace

void world_release(int32_t mask) {
  snd_stop_all();
  snd_forget_files();
  expr_free_nodes();
  if (mask & WORLD_RELEASE_OBJECTS) {
    release_objects();
    // Actions and synonyms are world objects too; their symbols go below.
    qsc_free_actions();
    qsc_free_synonyms();
  }
  if (mask & WORLD_RELEASE_RESOURCES) {
    qsc_free_resources();
    // The song to restart after a game command was one of the freed records.
    snd_requested_song = nullptr;
  }
  release_skills(mask);
  sym_sweep_all(static_cast<uint32_t>(mask));
  sym_sweep_all(0x200);
  if (mask & WORLD_RELEASE_ENGINE) {
    qsc_free_defines(DEFINES_FREE_ALL);
    tape_stop();
    net_shutdown();
    arc_close();
  }
}
