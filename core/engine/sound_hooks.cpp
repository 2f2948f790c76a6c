/*
 * Hands the sound front-end a single set of hooks: the addresses of the script's skill pointers,
 * through which a pointer set later can still be seen, and functions to look up, make and free
 * SOUND objects.
 */
#include "core/engine/sound_hooks.h"

#include "core/audio/sound.h"
#include "core/msg.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"

namespace {

SoundRecord* record_of(SoundDef* sound) { return static_cast<SoundRecord*>(sound->sound); }

SoundDef* new_sound_object(SoundRecord* record, int32_t size, int32_t kind) {
  auto* s = static_cast<SoundDef*>(mem_alloc(sizeof(SoundDef)));
  if (!s) return nullptr;
  s->sound = record;
  s->size = static_cast<uint32_t>(size);
  s->kind = kind;
  return s;
}

// Frees the SoundDef alone; new_sound_object stored only the caller's record pointer.
void free_sound_object(SoundDef* sound) { mem_free(sound); }

}  // namespace

void eng_connect_sound() {
  snd_set_hooks(SoundHooks{&vm_skill_sound_vol, &vm_skill_music_vol, &vm_skill_psound_vol, &vm_skill_psound_tone,
                           &vm_skill_player_z, &vm_skill_render_mode, record_of, new_sound_object,
                           free_sound_object});
}
