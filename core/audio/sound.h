// Sound effects, music and CD audio as the engine starts and stops them.
#pragma once
#include <cstdint>

// Opens the sound and music devices asked for; gives the capability mask
// (sound bits 0x01, 0x08, 0x20; music bits 0x02, 0x04, 0x10), 0 when none.
int snd_open(int32_t request);
// Whether the last snd_open found a sound device; without one the script's
// SOUND and MUSIC records stay without a sound and read no file.
bool snd_device_open();
// Test hook: makes the device count as open (or closed) without opening one.
void snd_set_device_open(bool open);
const char* snd_device_name();
const char* snd_midi_device_name();
// A hint on how to get MIDI music, or null.
const char* snd_midi_missing_message();
void snd_tick();
void cd_pause();
// Stops every playing sound and song (the world release).
void snd_stop_all();

struct SoundDef;
// Makes the song the requested and current one, with its volume and loop flag.
void snd_music_play(SoundDef* song, int32_t volume, int32_t loop);
// The music state: the song last requested with its volume (Fixed) and loop flag.
extern SoundDef* snd_requested_song;
extern int32_t snd_song_volume;
extern int32_t snd_song_loop;
