// The voices of the world. The sound of a wall, thing or actor: what the
// sound front-end is told of the object (its texture's sound values, its
// distances, where its vertices lie in front of the camera and the pans they
// keep) and the call that plays, updates or stops the object's voice. The
// world tick, the texture animation and PLAY_SOUND from a thing all go
// through here, and so does every stop of a voice the world owns.
#pragma once
#include <cstdint>

#include "core/audio/sound.h"
#include "world/records/world.h"

// The object as the sound front-end sees it, from the last transformed view;
// the looping-sound bit is the caller's to keep (state and looping_bit unset).
SoundObjectView world_object_sound_view(WorldObject* object);
// Plays, updates or stops the object's sound: sound null plays its texture's
// at SVOL. Nothing for an object without a texture.
void world_play_object_sound(WorldObject* object, SoundDef* sound, int32_t volume);

// The owners of the world's voices: an object's own, a region's ceiling
// sound, and its floor sound (the floor's loop and the player's footsteps).
uint64_t world_object_voice(const WorldObject* object);
uint64_t world_ceiling_voice(const Region* region);
uint64_t world_floor_voice(const Region* region);
// Stops the looping voice of an owner.
void world_stop_voice(uint64_t owner);
// Stops the object's looping voice when it plays one, and clears its mark.
void world_stop_object_sound(WorldObject* object);
// The object leaves the world (UNBUILD, a freed piece, the level's release):
// every voice it owns stops and no voice slot keeps it as owner, so that a
// later object at its address starts with none.
void world_object_leaves(WorldObject* object);
