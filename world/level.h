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
