/*
 * Gathers what the sound front-end needs to know about a world object into a view, and plays,
 * stops or forgets the object's voice. Voices are keyed by record addresses, so a key means
 * something only while its record stays in place. OBJ_S2_SOUND in state2 carries the looping state
 * between calls: playing lends it to the front-end, stopping and leaving clear it.
 */
#include "world/object_sound.h"

#include <algorithm>

#include "core/fixcell.h"
#include "render_sw/sw.h"
#include "world/records/world.h"

namespace {

// The delay word of the entry the object's CYCLE shows (entry 0 outside the table).
uint32_t cycle_delay(const WorldObject* o, const Texture* t) {
  if (!t->frames) return 0;
  int64_t count = int64_t{t->sides > 0 ? t->sides : 1} * (t->cycles > 0 ? t->cycles : 1);
  // CYCLE has 10 fraction bits and counts from 1: 3072 is cycle 3, entry 2.
  int64_t i = (o->cycle >> 10) - 1;
  if (i < 0 || i >= count) i = 0;
  return t->frames[i].delay;
}

}  // namespace

SoundObjectView world_object_sound_view(WorldObject* o) {
  SoundObjectView v{};
  const Texture* t = o->texture;
  v.owner = world_object_voice(o);
  v.is_wall = !(o->flags & OBJ_THING);
  v.visible_flag = (o->flags & OBJ_VISIBLE) != 0;
  v.clipped_or_far = (o->flags & (OBJ_CLIPPED | OBJ_FAR)) != 0;
  v.distance = o->distance;
  if (t) {
    v.texture_sound = t->sound;
    v.range = t->sdist;
    v.vertical_range = t->svdist;
    v.texture_volume = t->svol;
    v.svis = (t->flags & TEX_SVIS) != 0;
    v.sloop = (t->flags & TEX_SLOOP) != 0;
    v.cycle_frame = (cycle_delay(o, t) & FRAME_SOUND) != 0;
  }
  // Summed in 64 bits, then saturated; z 1024, height 512 and size_y 2048 give 2560.
  if (!v.is_wall && o->vertex1) v.centre_z = fix_saturate32(int64_t{o->vertex1->z} + o->height + o->size_y / 2);
  // Camera space as the sound front-end reads it: the lateral value positive
  // to the left, the depth negative in front of the camera.
  Vertex* ends[2] = {o->vertex1, v.is_wall ? o->vertex2 : nullptr};
  for (int i = 0; i < 2; ++i) {
    if (!ends[i]) continue;
    v.camera_x[i] = ends[i]->view_side;
    // Widened first, because negating the lowest 32-bit value would overflow.
    v.camera_z[i] = fix_saturate32(-int64_t{ends[i]->view_depth});
    v.stored_pan[i] = &ends[i]->sound_pan;
  }
  v.projection = sw_inv_tan_half_arc;
  return v;
}

void world_play_object_sound(WorldObject* o, SoundDef* sound, int32_t volume) {
  if (!o || !o->texture) return;
  SoundObjectView v = world_object_sound_view(o);
  // The front-end changes this 32-bit copy through the view; the low eight bits go back
  // afterwards.
  uint32_t state = o->state2;
  v.state = &state;
  v.looping_bit = OBJ_S2_SOUND;
  snd_play_object_sound(v, sound, volume);
  o->state2 = static_cast<uint8_t>(state);
}

uint64_t world_object_voice(const WorldObject* object) { return reinterpret_cast<uint64_t>(object); }
uint64_t world_ceiling_voice(const Region* region) { return reinterpret_cast<uint64_t>(region); }
// The member's address keeps the floor's key apart from the ceiling's, provided floor_tex is not
// the region's first member.
uint64_t world_floor_voice(const Region* region) { return reinterpret_cast<uint64_t>(&region->floor_tex); }

// PLAY_SOUND without a sound stops the owner's looping voice.
void world_stop_voice(uint64_t owner) { snd_play_sound(nullptr, 0, owner, 0, 1); }

void world_stop_object_sound(WorldObject* o) {
  if (!o || !(o->state2 & OBJ_S2_SOUND)) return;
  world_stop_voice(world_object_voice(o));
  o->state2 &= static_cast<uint8_t>(~OBJ_S2_SOUND);
}

// Forgets the owner even when the looping bit is clear, as a later object may reuse the address.
void world_object_leaves(WorldObject* o) {
  if (!o) return;
  snd_forget_owner(world_object_voice(o));
  o->state2 &= static_cast<uint8_t>(~OBJ_S2_SOUND);
}
