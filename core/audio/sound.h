// The script's sound front-end: 32 voices keyed by owner, the volume arithmetic with the
// player's settings, the music state, the per-tick sound step and the loading of sound
// files into sound records. The mixer side is core/audio/mixer.h.
#pragma once
#include <cstdint>

#include "core/audio/midi.h"
#include "core/types.h"

struct SoundDef;  // the script's SOUND object
struct MixAudio;  // a sample decoded ahead, owned by the mixer

constexpr uint32_t SOUND_RECORD_SAMPLE = 0x80000000u;
constexpr uint32_t SOUND_RECORD_SONG = 0x40000000u;

// The kinds of a SOUND object: a sample or a song.
constexpr int32_t SOUND_SAMPLE = 2;
constexpr int32_t SOUND_SONG = 4;

// The kind of a sound file by its extension (from the first "." of the name,
// case ignored): ".wav" and ".qxt" a sample, ".mid" a song; with -V368 also a
// name that contains one of them anywhere. 0 for any other name.
int32_t snd_kind_of_file(const char* file);

// The mixer's record of one sound file.
struct SoundRecord {
  MidiReader reader;
  uint32_t kind;    // SOUND_RECORD_SAMPLE, SOUND_RECORD_SONG, 0 when nothing loaded
  MixAudio* audio;  // a sample, or null
  MidiSong* song;   // a converted song, or null
};

// The operations of a voice: stop, (none), set volume and balance, (none).
struct SoundOps {
  void (*stop)(int32_t slot);
  void (*unused1)();
  void (*set_volume_pan)(int32_t slot, int32_t volume, int32_t balance);
  void (*unused2)();
};

constexpr int SND_SLOTS = 32;
struct SoundSlot {
  uint64_t owner;  // 0 = free; an object or a sound record used as a key
  const SoundOps* ops;
  int32_t track;   // the mixer track of the voice, slot index + 1; 0 = none
};
extern SoundSlot snd_slots[SND_SLOTS];
extern int32_t snd_current_slot;

// Capability bits kept by snd_open: sound 0x01, 0x08, 0x20; music 0x02, 0x04, 0x10.
extern uint8_t snd_caps;
constexpr uint8_t SND_SOUND_BITS = 0x29;
constexpr uint8_t SND_MUSIC_BITS = 0x14;

// What the front-end reads from the layers above it: the script's skill cells (each the
// address of the pointer the script binds, null inside when the script has no such skill),
// the record of a SOUND object, and how to make and free SOUND objects for snd_load_file.
struct SoundHooks {
  Fixed** sound_vol;
  Fixed** music_vol;
  Fixed** psound_vol;
  Fixed** psound_tone;
  Fixed** player_z;
  Fixed** render_mode;
  SoundRecord* (*record_of)(SoundDef* sound);
  SoundDef* (*new_sound_object)(SoundRecord* record, int32_t size, int32_t kind);
  void (*free_sound_object)(SoundDef* sound);
};
void snd_set_hooks(const SoundHooks& hooks);
// A SOUND object is being freed: the music state lets go of it.
void snd_forget_object(SoundDef* sound);
// The record of a SOUND object through the hooks, or null.
SoundRecord* snd_record_of(SoundDef* sound);

// Opens the sound and music devices asked for; gives the capability mask, 0 when none.
int snd_open(int32_t request);
// Whether the last snd_open found a sound device; without one the script's
// SOUND and MUSIC records stay without a sound and read no file.
bool snd_device_open();
// Test hook: true makes the device count as open without opening one; false
// goes back to what snd_open found.
void snd_set_device_open(bool open);
const char* snd_device_name();
const char* snd_midi_device_name();
// A hint on how to get MIDI music, or null.
const char* snd_midi_missing_message();
// Clears the music state and the world's three voice handles.
void snd_reset();
extern int32_t snd_world_voices[3];

SoundSlot* snd_slot_get(int32_t index);
void snd_slot_clear(SoundSlot* slot);
SoundSlot* snd_slot_add(uint64_t owner, const SoundOps* ops);
int32_t snd_slot_find(uint64_t owner);
void snd_slot_stop(uint64_t owner);
// Stops every voice of the owner, looping or not, and frees their slots: no
// slot keeps the owner afterwards.
void snd_forget_owner(uint64_t owner);

// PLAY_SOUND: mode below 1 plays once, 1 or more keeps a looping voice for the owner.
// Gives the voice's slot index, or -1.
int32_t snd_play_sound(SoundDef* sound, int32_t volume, uint64_t owner, int32_t balance, int32_t mode);
// Stops every playing sound and song (the world release, game commands).
void snd_stop_all();

// What PLAY_SONG_ONCE asks for (PLAY_SONG asks for 0): the song plays to its end
// and stays ended; with 0 it loops.
constexpr int32_t SND_SONG_ONCE = 1024;
// Makes the song the requested and current one, with its volume (Fixed) and
// whether it plays once (nonzero, SND_SONG_ONCE) or loops (0).
void snd_music_play(SoundDef* song, int32_t volume, int32_t once);
void snd_music_update();
extern SoundDef* snd_requested_song;
extern SoundDef* snd_current_song;
extern int32_t snd_song_volume;
extern int32_t snd_music_gain;  // -1 forces the next update to apply the volume
extern int32_t snd_song_once;  // nonzero: the song plays once
void snd_tick();

SoundRecord* snd_new_sample_record();  // the shared placeholder when memory is exhausted
SoundRecord* snd_new_song_record();    // null when memory is exhausted
bool snd_is_placeholder(const SoundRecord* record);
// A record of the kind (SOUND_SAMPLE, SOUND_SONG) made from the file's bytes, which the
// caller keeps; null without a sound device.
SoundRecord* snd_make_record(int32_t kind, const uint8_t* data, int32_t length);
// Frees the mixer side of a record, then the record itself (not the placeholder).
void snd_free_record(SoundRecord* record);
void snd_free_audio(SoundRecord* record);
void snd_stop_tracks(SoundRecord* record);

// A sound file loaded for a script instruction: one SOUND object per file name, kept until
// snd_forget_files (the world release); null when it cannot be loaded (reported).
SoundDef* snd_load_file(const char* file);
void snd_forget_files();

// What the world tick knows of a wall, thing or actor whose texture has a sound.
struct SoundObjectView {
  uint64_t owner;
  SoundDef* texture_sound;  // the texture's SOUND
  int32_t range;            // SDIST
  int32_t vertical_range;   // SVDIST
  int32_t texture_volume;   // SVOL
  bool svis, sloop;
  bool cycle_frame;         // the texture is on its SCYCLE frame (or its frame's sound bit)
  bool is_wall;
  bool visible_flag;        // object flag 0x400
  bool clipped_or_far;
  int32_t distance;         // to the player
  int32_t centre_z;         // thing or actor: z offset + vertex height + height / 2
  // Camera-space position of the first vertex (and the second of a wall) and their stored pans.
  int32_t camera_x[2], camera_z[2];
  int32_t* stored_pan[2];
  int32_t projection;       // the view's projection factor
  uint32_t* state;          // the object's state word, whose looping-sound bit is kept here
  uint32_t looping_bit;
};
// Plays, updates or stops the sound of a world object; sound null uses the texture's.
void snd_play_object_sound(const SoundObjectView& object, SoundDef* sound, int32_t volume);
// The volume of an object at its distances, or 0 when it is out of range.
int32_t snd_object_volume(int32_t volume, int32_t range, int32_t distance, int32_t vertical_range,
                          int32_t vertical_distance, bool visible_flag);
