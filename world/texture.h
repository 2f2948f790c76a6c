// Textures on walls, things, actors and region floors and ceilings: setting
// them, one tick of animation, the side a multi-sided texture shows, the
// object's size from its frame, a wall's two side lights, and the text bitmap
// of a TITLE texture.
#pragma once
#include <cstdint>

#include "world/records/world.h"

// keep nonzero keeps the animation position. Nothing for a null texture.
void obj_set_texture(WorldObject* object, Texture* texture, int keep);
void obj_region_set_floor_texture(Region* region, Texture* texture, int keep);
void obj_region_set_ceil_texture(Region* region, Texture* texture, int keep);
// type 0 an object, 1 a region's floor, 2 its ceiling; 1 when the animation
// wrapped past its last frame.
int obj_texture_animate_step(void* owner, Texture* texture, int type);
// The side and frame of a multi-sided texture, and the mirror mark.
void obj_select_side_frame(WorldObject* object);
// A frame's time in ticks: the low 30 bits; 0 counts as 1 under -FCD.
int32_t obj_texture_frame_delay(uint32_t delay);
// A wall's right and left brightness from its texture's AMBIENT and ALBEDO.
void obj_wall_side_light(WorldObject* object);
// Sizes the bitmap of a TITLE texture for its STRING in its FONT: width the
// longest line in characters, height the line count, and a pixel block that
// holds the font cells of every character. With force 0 a STANDBY texture is
// left without pixels. 1 done; 0 for a texture that is no text texture or lacks
// its FONT or STRING; -2 when memory ran out.
int obj_texture_build_text(Texture* texture, int force);
