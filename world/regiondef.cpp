// Region definitions: the values of a REGION block, one record per name.
#include <cstring>
#include <vector>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "world/define.h"
#include "world/list_index.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// The definitions by name; they are only ever pushed at the list's head, and
// freed with the world.
WorldListIndex<RegionDef> def_index;

}  // namespace

RegionDef* obj_region_def_get(const char* name) {
  if (!name || !name[0]) return nullptr;
  def_index.follow(world_region_defs, [](RegionDef*, bool) {}, [] {});
  for (RegionDef* d : def_index.named(name)) {
    if (sym_compare_nocase(d->name, name) != 0) continue;
    // A second REGION block of a name whose first one gave it a texture.
    if (!(world_load_mode & WORLD_LOAD_RELOAD) && (d->floor_tex || d->ceil_tex)) {
      msg_report_error("the REGION %s is defined twice", name);
      return nullptr;
    }
    std::memset(reinterpret_cast<char*>(d) + offsetof(RegionDef, above), 0, sizeof(RegionDef) - offsetof(RegionDef, above));
    d->clip_dist = world_clip_dist_default;
    return d;
  }
  auto* d = static_cast<RegionDef*>(mem_alloc(sizeof(RegionDef)));
  if (!d) return nullptr;
  size_t n = std::strlen(name) + 1;
  d->name = static_cast<char*>(mem_alloc(n));
  if (!d->name) {
    mem_free(d);
    return nullptr;
  }
  std::memcpy(d->name, name, n);
  d->clip_dist = world_clip_dist_default;
  d->next = world_region_defs;
  world_region_defs = d;
  return d;
}

void obj_region_apply_def(const RegionDef* def, Region* region) {
  if (!def || !region) return;
  // A map part keeps the heights the map gave it; a region the script made
  // after the map takes the block's.
  bool from_map = world_last_region_part && region->index <= world_last_region_part->index;
  obj_region_reset(region);
  for (int i = 0; i < 8; ++i) region->skill[i] = def->skill[i];
  for (int i = 0; i < 4; ++i) region->texture[i] = def->texture[i];
  region->do_action = def->do_action;
  region->if_enter = def->if_enter;
  region->if_leave = def->if_leave;
  region->if_dive = def->if_dive;
  region->if_arise = def->if_arise;
  region->each_tick = def->each_tick;
  region->each_cycle = def->each_cycle;
  region->genius = def->genius;
  region->clip_dist = def->clip_dist;
  region->ceil_offs_x = def->ceil_offs_x;
  region->ceil_offs_y = def->ceil_offs_y;
  region->floor_offs_x = def->floor_offs_x;
  region->floor_offs_y = def->floor_offs_y;
  region->ambient = def->ambient;
  region->state = def->state;
  region->flags = def->flags;
  region->floor_angle = def->floor_angle;
  region->ceil_angle = def->ceil_angle;
  region->top = def->above;
  region->below = def->below;
  if (!from_map) {
    region->floor_hgt = qsc_real_to_fixed(def->floor_hgt);
    region->ceil_hgt = qsc_real_to_fixed(def->ceil_hgt);
  }
  obj_region_set_floor_texture(region, def->floor_tex, 0);
  obj_region_set_ceil_texture(region, def->ceil_tex, 0);
}

void obj_region_apply_def_to_all(const RegionDef* def) {
  if (!def) return;
  std::vector<Region*> regions;
  for (Region* r : obj_regions_named(def->name))
    if (sym_compare_nocase(r->name, def->name) == 0) regions.push_back(r);
  for (Region* r : regions) obj_region_apply_def(def, r);
}
