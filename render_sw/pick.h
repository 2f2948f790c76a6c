// Picking: what the last rendered view shows at a point of the view, found by
// walking the draw records of that column front to back.
#pragma once
#include <cstdint>

#include "core/types.h"

struct Texture;
struct WorldObject;
struct Region;
struct DrawRecord;

// Results of the last pick.
extern Texture* pick_hit_texture;
extern WorldObject* pick_hit_object;
extern Region* pick_hit_region;
extern DrawRecord* pick_hit_record;

// Picks at view column x, row y, within range (Fixed; below 1.0 counts as 1.0).
// Fills the results and HIT_X, HIT_Y and HIT_DIST; gives the wall, thing or
// actor hit, or null for a floor, a ceiling or nothing.
WorldObject* pick_world_at(int32_t x, int32_t y, Fixed range);
