// Level linking: region stacks, per-region wall and thing lists, the actor
// array and the map bounds, rebuilt from the flat lists of the world.
#pragma once

#include "core/types.h"

// Nothing when the level has no map.
void level_link_world();
// Gives every region that shares its BELOW region with another one a copy of
// that region (and of the chain below it), so that stacks never share regions.
void level_unshare_stacked_regions();
// The checks after a load: objects without a texture and, with a map,
// objects without a region are reported.
void world_check_objects();
// Cuts every cycle in the BELOW chains (reported); 0 when there was none,
// else the number of links cut.
int level_break_stack_cycles();
