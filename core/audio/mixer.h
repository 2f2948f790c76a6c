// The mixer: one playback device, a track per voice slot (32) and one for CD audio, each
// with a gain, left and right gains and a loop count. Samples are decoded ahead to the
// mixer's format (float stereo at the device rate); songs come from the slot's SDL audio
// stream, fed by the MIDI player; CD audio is streamed from "track%d.ogg".
// Called from the main thread only; the mixing runs on SDL's audio thread.
#pragma once
#include <cstdint>

#include "core/audio/sound.h"

constexpr int SND_CD_TRACK = SND_SLOTS;  // the track index of CD audio
constexpr int32_t SND_DEFAULT_RATE = 44100;

// 553 (0x229) when a mixer exists, else 0.
int32_t snd_init_sound();
// 278 (0x116) when a mixer and a SoundFont exist, else 0.
int32_t snd_init_midi();
// Test hook: a mixer at the rate without a device, pulled by snd_mix_render.
int snd_mix_open_offline(int32_t rate);
// Test hook: renders frames of interleaved stereo as the device would pull them.
void snd_mix_render(float* stereo, int32_t frames);
// Ends the mixer (and closes the device) so that a later set-up starts again.
void snd_mix_close();
bool snd_mix_ready();
int32_t snd_mix_rate();

void snd_load_sample(SoundRecord* record, const uint8_t* data, int32_t length);
void snd_load_midi(SoundRecord* record, const uint8_t* data, int32_t length);
// Frames of a decoded sample (0 when none).
int64_t snd_sample_frames(const SoundRecord* record);

int32_t snd_mix_play(SoundRecord* record, uint64_t owner, int32_t volume, int32_t balance, int32_t loop);
void snd_channel_stop(int32_t slot);
void snd_channel_set_volume_pan(int32_t slot, int32_t volume, int32_t balance);
void snd_track_set_gain_pan(int32_t index, int32_t volume, int32_t balance);
// The gain, left and right gains of a track (for tests and the panel).
void snd_track_gains(int32_t index, float* gain, float* left, float* right);
bool snd_track_playing(int32_t index);
void snd_stop_channels();
void snd_music_control(int32_t volume);
extern int32_t snd_music_slot;
// Set by snd_music_play: a song asked for once may start again after it ended.
extern int32_t snd_music_fresh;

void snd_mix_stop_song(SoundRecord* record);
void snd_mix_stop_sample(SoundRecord* record);
void snd_mix_free_song(SoundRecord* record);
void snd_mix_free_sample(SoundRecord* record);

extern const SoundOps snd_mixer_ops;

void cd_play_track(int32_t n);
void cd_pause();
void cd_resume();
int32_t cd_current_track();
