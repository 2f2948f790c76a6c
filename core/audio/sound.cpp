// Placeholder: stands for the sound front-end and mixer until they are built; no device.
#include "core/audio/sound.h"

int snd_open(int32_t) { return 0; }
const char* snd_device_name() { return "SDL audio"; }
const char* snd_midi_device_name() { return "SoundFont synthesiser"; }
const char* snd_midi_missing_message() { return nullptr; }
void snd_tick() {}
void cd_pause() {}
void snd_stop_all() {}
