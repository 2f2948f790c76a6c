// The projection of a view: every wall and thing of the world into a
// WallEntry that spans a range of screen columns, in the start list of its
// first column.
#pragma once
#include <cstdint>

struct WorldObject;
struct Texture;
struct TextureFrame;

// Empties the start lists and projects every wall and thing.
void sw_project_walls();
// The frame's distance limits of things and actors: THING_DIST and
// ACTOR_DIST of the camera region's CLIP_DIST (0 without a camera region).
void sw_thing_cut_offs(int64_t* thing, int64_t* actor);
void sw_project_wall(WorldObject* object, Texture* attach);
// The frame a thing's ATTACH texture shows: the one of the thing's side and
// cycle when the two textures have the same SIDES and CYCLES, else its first.
const TextureFrame* sw_attach_frame(const WorldObject* thing);
// The frame an object shows of its texture: side and cycle, or the first for
// a texture drawn from one frame; an index outside the table shows the first.
const TextureFrame* sw_object_frame(const WorldObject* o, const Texture* t, bool same_layout = true);
