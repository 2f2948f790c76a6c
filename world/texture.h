// Textures on world objects and region surfaces: the setters that put a
// texture on a wall, thing, actor, floor or ceiling, and the text bitmap of a
// TITLE texture.
#pragma once
#include <cstdint>

#include "world/world.h"

// Sets an object's texture; keep nonzero keeps the animation position. The
// object's bitmap and, for a frame with a bitmap, its SIZE_X and SIZE_Y follow
// the texture. Nothing for a null object or texture.
void obj_set_texture(WorldObject* object, Texture* texture, int keep);
// The same for a region's floor and ceiling: FLOOR_TEX or CEIL_TEX, the
// surface's frame and pixels and the SKY marks.
void obj_region_set_floor_texture(Region* region, Texture* texture, int keep);
void obj_region_set_ceil_texture(Region* region, Texture* texture, int keep);
// A frame's time in ticks: the low 30 bits of its delay word; 0 counts as 1
// with -FCD.
int32_t obj_texture_frame_delay(uint32_t delay_word);
// Sizes the bitmap of a TITLE texture for its STRING in its FONT: width the
// longest line in characters, height the line count, and a pixel block that
// holds the font cells of every character. With force 0 a STANDBY texture is
// left without pixels. 1 done; 0 for a texture that is no text texture or lacks
// its FONT or STRING; -2 when memory ran out.
int obj_texture_build_text(Texture* texture, int force);
