// Region definitions: the values of a REGION block, one record per name.
#include <cstring>

#include "core/msg.h"
#include "script/symbols.h"
#include "world/define.h"
#include "world/world.h"

RegionDef* obj_region_def_get(const char* name) {
  if (!name || !name[0]) return nullptr;
  for (RegionDef* d = world_region_defs; d; d = d->next) {
    if (sym_compare_nocase(d->name, name) != 0) continue;
    // A second REGION block of a name whose first one gave it a texture.
    if (!(world_load_mode & WORLD_LOAD_RELOAD) && (d->floor_tex || d->ceil_tex)) {
      msg_report_error(0);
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
