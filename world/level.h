// Level load, change, reload and release.
#pragma once
#include <cstdint>

#include "world/release.h"

// The level's map name, at most 12 characters (set by MAPFILE and -QLV).
extern char level_map_name[13];

void level_reset_engine_state();
void level_reset_start_state(int mode);
void level_clear_instance_links();
// 1 on success, 0 when the first palette cannot be activated.
int level_activate_first_palette();
void level_start_player();
// Links regions, walls and region stacks.
void level_link_world();

// A new script (and map and archive, each null for none) with load flags (34
// from LEVEL, 36 when a full save of another level is loaded): 2 loaded; -1
// no palette; -3 a named file does not exist; -5 errors were counted.
int level_load(const char* script, const char* map, const char* archive, int32_t flags);
// Another map under the same script: 2 changed; 0 for a null name; -1 no
// palette; -3 the map does not exist; -5 errors.
int level_change(const char* map);
// The same script compiled again over the world: 1 reloaded; -5 errors.
int level_reload_world(const char* script);
