// The per-tick update of regions, walls, things and actors.
#pragma once

void world_tick_objects();
