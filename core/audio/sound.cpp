// Placeholder: stands for the sound front-end and mixer until they are built; no device.
#include "core/audio/sound.h"

namespace {
bool device_open = false;
}  // namespace

int snd_open(int32_t) {
  device_open = false;
  return 0;
}
bool snd_device_open() { return device_open; }
void snd_set_device_open(bool open) { device_open = open; }
const char* snd_device_name() { return "SDL audio"; }
const char* snd_midi_device_name() { return "SoundFont synthesiser"; }
const char* snd_midi_missing_message() { return nullptr; }
void snd_tick() {}
void cd_pause() {}
void snd_stop_all() {}

SoundDef* snd_requested_song = nullptr;
int32_t snd_song_volume = 0;
int32_t snd_song_loop = 0;
void snd_music_play(SoundDef* song, int32_t volume, int32_t loop) {
  snd_requested_song = song, snd_song_volume = volume, snd_song_loop = loop;
}
