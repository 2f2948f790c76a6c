// The sound natives of the instruction table (STOP_SOUND, PLAY_CD) and the
// interpreter's sound instructions, handed to the sound front-end.
#include "core/audio/mixer.h"
#include "core/audio/sound.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/vm.h"

int64_t vm_stop_sound(int64_t, int64_t) {
  snd_stop_all();
  return 0;
}

int64_t vm_play_cd(int64_t a, int64_t b) {
  if (a == 0 && b != 0) {
    cd_pause();
  } else if (b == 0 && a != 0) {
    cd_resume();
  } else if (a != 0 && b != 0) {
    cd_play_track(static_cast<int32_t>(a / 1024));
  }
  if (vm_skill_cd_track) *vm_skill_cd_track = cd_current_track() * 1024;
  return 0;
}

void vm_play_sound(SoundDef* sound, int32_t volume, int32_t balance) {
  snd_play_sound(sound, volume, 1, balance, 0);
}

void vm_play_soundfile(const StringDef* name, int32_t volume, int32_t balance) {
  if (!name || !name->text) return;
  SoundDef* sound = snd_load_file(name->text);
  // A file that could not be loaded was reported; it has no voice to stop.
  if (!sound) return;
  snd_play_sound(sound, volume, reinterpret_cast<uint64_t>(sound), balance, -5);
}

void vm_play_song(SoundDef* song, int32_t volume, int32_t once) { snd_music_play(song, volume, once); }
