// The sound of a wall, thing or actor: what the sound front-end is told of
// the object (its texture's sound values, its distances, where its vertices
// lie in front of the camera and the pans they keep) and the call that plays,
// updates or stops the object's voice. The world tick, the texture animation
// and PLAY_SOUND from a thing all go through here.
#pragma once
#include <cstdint>

#include "core/audio/sound.h"
#include "world/world.h"

// The object as the sound front-end sees it, from the last transformed view;
// the looping-sound bit is the caller's to keep (state and looping_bit unset).
SoundObjectView world_object_sound_view(WorldObject* object);
// Plays, updates or stops the object's sound: sound null plays its texture's
// at SVOL. Nothing for an object without a texture.
void world_play_object_sound(WorldObject* object, SoundDef* sound, int32_t volume);
