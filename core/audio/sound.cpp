/*
 * Turns script requests for sounds and songs into gains and balances for the mixer. A sound
 * request is scaled by the script's skill and the player's setting, then either starts a voice
 * through snd_mix_play or updates the one its owner already holds in snd_slots. World objects
 * first get a volume from distance and a balance from camera position, then take the same path.
 * Music is kept as a requested song, a current song and the last gain applied, which snd_tick
 * reconciles through snd_music_update. snd_open has to run first, because the play and update
 * paths return early while snd_caps lacks their bits.
 */
#include "core/audio/sound.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/audio/mixer.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"

SoundSlot snd_slots[SND_SLOTS];
// Index of the slot last added or found; a failed search leaves it unchanged.
int32_t snd_current_slot = -1;
uint8_t snd_caps = 0;
int32_t snd_world_voices[3] = {-1, -1, -1};

SoundDef* snd_requested_song = nullptr;
SoundDef* snd_current_song = nullptr;
int32_t snd_song_volume = 0;
int32_t snd_music_gain = -1;
int32_t snd_song_once = 0;

namespace {

// All null until snd_set_hooks runs, so each use checks its pointer first.
SoundHooks hooks{};
// Shared by every sample record whose allocation failed, so the stop and free functions must skip
// it.
SoundRecord placeholder{};

// One SOUND object per file a script instruction played, until the world is released.
struct LoadedFile {
  LoadedFile* next;
  SoundDef* sound;
  SoundRecord* record;
  char name[1];  // allocated to the name's length
};
// Newest entry first. The list owns the records and keeps the SOUND objects until
// snd_forget_files.
LoadedFile* loaded_files = nullptr;

// Null both when the hook is unset and when the script binds no such skill.
Fixed* skill(Fixed** cell) { return cell ? *cell : nullptr; }

// x / 1024 rounded half up (towards plus infinity at the half).
int64_t div1024_half_up(int64_t x) { return (x + 512) >> 10; }

// gain x percent / 100 rounded to the nearest, at most 1024.
int32_t apply_setting(int32_t gain, int32_t percent) {
  // Adding 50 before the division rounds: gain 5 at 50 percent is (250 + 50) / 100 = 3. A percent
  // above 100 can amplify, hence the cap at 1024.
  int64_t scaled = (int64_t{gain} * std::clamp(percent, 0, 400) + 50) / 100;
  return static_cast<int32_t>(std::min<int64_t>(scaled, 1024));
}

void clamp_skill(Fixed** cell, Fixed low, Fixed high) {
  if (Fixed* v = skill(cell)) *v = std::clamp(*v, low, high);
}

// A record of a known kind loaded from the file's bytes: a sample record falls
// back on the placeholder, a song record is null when memory ran out.
SoundRecord* build_record(int32_t kind, const uint8_t* data, int32_t length) {
  if (kind == SOUND_SAMPLE) {
    SoundRecord* r = snd_new_sample_record();
    snd_load_sample(r, data, length);
    return r;
  }
  if (kind == SOUND_SONG) {
    SoundRecord* r = snd_new_song_record();
    if (r) snd_load_midi(r, data, length);
    return r;
  }
  return nullptr;
}

}  // namespace

int32_t snd_kind_of_file(const char* file) {
  if (!file) return 0;
  // The comparison runs from the first dot to the end, so "a.b.wav" yields ".b.wav" and matches
  // only in the compat368 search below.
  if (const char* dot = std::strchr(file, '.')) {
    if (!strcasecmp(dot, ".wav") || !strcasecmp(dot, ".qxt")) return SOUND_SAMPLE;
    if (!strcasecmp(dot, ".mid")) return SOUND_SONG;
  }
  if (opt.compat368) {
    if (strcasestr(file, ".wav") || strcasestr(file, ".qxt")) return SOUND_SAMPLE;
    if (strcasestr(file, ".mid")) return SOUND_SONG;
  }
  return 0;
}

void snd_set_hooks(const SoundHooks& h) { hooks = h; }

// Must run before the object is freed, since both song pointers would otherwise dangle.
void snd_forget_object(SoundDef* sound) {
  if (!sound) return;
  if (snd_current_song == sound) {
    snd_current_song = nullptr;
    snd_music_control(0);
  }
  if (snd_requested_song == sound) snd_requested_song = nullptr;
}

SoundRecord* snd_record_of(SoundDef* sound) {
  return sound && hooks.record_of ? hooks.record_of(sound) : nullptr;
}

int snd_open(int32_t request) {
  // Slots are only marked free here; no stop operation is called for voices they held.
  for (SoundSlot& s : snd_slots) snd_slot_clear(&s);
  snd_current_slot = -1;
  snd_reset();
  // The bitwise or makes both set-ups run, even when the first succeeds.
  int32_t offered = snd_init_sound() | snd_init_midi();
  if (!offered) {
    snd_caps = 0;
    return 0;
  }
  uint8_t caps = static_cast<uint8_t>(request & 0x3f);
  // Drops requested bits that were not offered. With sound alone (0x229) a request of 0x3f becomes
  // 0x2b: 0x10 and 0x04 go, so snd_music_update does nothing.
  for (uint8_t bit : {uint8_t{0x20}, uint8_t{0x08}, uint8_t{0x10}, uint8_t{0x04}})
    if (!(offered & bit)) caps &= static_cast<uint8_t>(~bit);
  snd_caps = caps;
  return caps;
}

void snd_reset() {
  snd_music_gain = -1;
  snd_requested_song = nullptr;
  snd_current_song = nullptr;
  snd_song_once = 0;
  for (int32_t& v : snd_world_voices) v = -1;
}

SoundSlot* snd_slot_get(int32_t index) {
  if (index < 0 || index >= SND_SLOTS || !snd_slots[index].owner) return nullptr;
  return &snd_slots[index];
}

void snd_slot_clear(SoundSlot* slot) {
  slot->owner = 0;
  slot->track = 0;
}

// Takes the lowest free slot, or gives null when all are taken. It does not look for an existing
// voice, so one owner may hold several slots.
SoundSlot* snd_slot_add(uint64_t owner, const SoundOps* ops) {
  if (!owner) return nullptr;
  for (int i = 0; i < SND_SLOTS; ++i) {
    if (snd_slots[i].owner) continue;
    snd_slots[i].owner = owner;
    snd_slots[i].ops = ops;
    snd_current_slot = i;
    return &snd_slots[i];
  }
  return nullptr;
}

int32_t snd_slot_find(uint64_t owner) {
  // Owner 0 marks a free slot, so searching for it would match an unused one.
  if (!owner) return -1;
  for (int i = 0; i < SND_SLOTS; ++i) {
    if (snd_slots[i].owner != owner) continue;
    snd_current_slot = i;
    return i;
  }
  return -1;
}

void snd_slot_stop(uint64_t owner) {
  int32_t i = snd_slot_find(owner);
  if (i < 0) return;
  // The stop operation gets only the index, so it runs before the slot's owner and track are
  // cleared.
  if (snd_slots[i].ops && snd_slots[i].ops->stop) snd_slots[i].ops->stop(i);
  snd_slot_clear(&snd_slots[i]);
}

// Each pass clears the first slot found for the owner, so the loop ends after as many passes as
// the owner has voices.
void snd_forget_owner(uint64_t owner) {
  while (snd_slot_find(owner) >= 0) snd_slot_stop(owner);
}

int32_t snd_play_sound(SoundDef* sound, int32_t volume, uint64_t owner, int32_t balance, int32_t mode) {
  if (!(snd_caps & SND_SOUND_BITS)) return -1;
  balance = std::clamp(balance, -1024, 1024);
  Fixed* sound_skill = skill(hooks.sound_vol);
  if (!sound_skill) {
    snd_slot_stop(owner);
    return -1;
  }
  // Skill and volume are fixed point with 1024 as 1.0: skill 512 and volume 1024 give 512, and a
  // sound setting of 50 then makes it 256.
  int64_t v = div1024_half_up(int64_t{*sound_skill} * volume);
  int32_t gain = static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1024));
  if (opt.sound_vol != 100 && v >= 1) gain = apply_setting(gain, opt.sound_vol);
  // Silence ends the owner's voice rather than leaving it running at gain 0.
  if (gain == 0) {
    snd_slot_stop(owner);
    return -1;
  }
  if (mode < 1) {
    if (sound) return snd_mix_play(snd_record_of(sound), owner, gain, balance, 0);
    snd_slot_stop(owner);
    return -1;
  }
  // A looping request is repeated while the sound lasts, so a voice already held only gets its new
  // volume and balance. It is not restarted, and the sound passed is not compared with the one
  // playing.
  int32_t i = snd_slot_find(owner);
  if (i >= 0) {
    if (!sound) {
      snd_slot_stop(owner);
      return -1;
    }
    if (snd_slots[i].ops && snd_slots[i].ops->set_volume_pan) snd_slots[i].ops->set_volume_pan(i, gain, balance);
    return i;
  }
  return sound ? snd_mix_play(snd_record_of(sound), owner, gain, balance, 1) : -1;
}

void snd_stop_all() {
  snd_stop_channels();
  snd_music_control(0);
}

void snd_music_play(SoundDef* song, int32_t volume, int32_t once) {
  snd_requested_song = song;
  snd_current_song = song;
  snd_song_volume = volume;
  snd_song_once = once;
  // No target can equal -1, so the update below applies the gain even if the new song has the same
  // volume as the last.
  snd_music_gain = -1;
  snd_music_fresh = 1;
  snd_music_update();
}

// Silence clears the current song but keeps the requested one, so the song can return once the
// volume rises again.
void snd_music_update() {
  if (!(snd_caps & SND_MUSIC_BITS)) return;
  Fixed* music_skill = skill(hooks.music_vol);
  if (!music_skill) return;
  *music_skill = std::clamp(*music_skill, 0, 1024);
  int64_t raw = div1024_half_up(int64_t{*music_skill} * snd_song_volume);
  int32_t target = static_cast<int32_t>(std::clamp<int64_t>(raw, 0, 1024));
  if (opt.music_vol != 100) {
    if (raw < 1) {
      snd_current_song = nullptr;
      snd_music_gain = 0;
      snd_music_control(0);
      return;
    }
    // Rounding can still reach 0 here: target 1 at 10 percent gives (10 + 50) / 100 = 0, which
    // takes the silent branch at the end.
    target = apply_setting(target, opt.music_vol);
  }
  if (target == snd_music_gain) {
    // The mixer is called on every update, even with an unchanged gain.
    snd_music_control(target);
  } else if (target != 0) {
    // A gain of 0 or -1 means silence or a fresh start, so the requested song becomes current
    // again.
    if (snd_music_gain < 1) snd_current_song = snd_requested_song;
    snd_music_gain = target;
    snd_music_control(target);
  } else {
    snd_music_gain = 0;
    snd_current_song = nullptr;
    snd_music_control(0);
  }
}

void snd_tick() {
  snd_music_update();
  if (!(snd_caps & SND_SOUND_BITS)) return;
  clamp_skill(hooks.sound_vol, 0, 1024);
  clamp_skill(hooks.psound_vol, 0, 1024);
  clamp_skill(hooks.psound_tone, 0, 2048);
}

// ---------------------------------------------------------------------------
// Records

SoundRecord* snd_new_sample_record() {
  // Zeroed memory already means "nothing loaded": kind 0, with no audio and no song.
  auto* r = static_cast<SoundRecord*>(std::calloc(1, sizeof(SoundRecord)));
  return r ? r : &placeholder;
}

SoundRecord* snd_new_song_record() {
  auto* r = static_cast<SoundRecord*>(std::calloc(1, sizeof(SoundRecord)));
  if (r) midi_reader_reset(&r->reader);
  return r;
}

bool snd_is_placeholder(const SoundRecord* record) { return record == &placeholder; }

SoundRecord* snd_make_record(int32_t kind, const uint8_t* data, int32_t length) {
  // Needs a ready mixer, whereas snd_load_file tests snd_caps before it builds a record.
  if (!snd_mix_ready()) return nullptr;
  return build_record(kind, data, length);
}

void snd_stop_tracks(SoundRecord* record) {
  if (!record || snd_is_placeholder(record)) return;
  if (record->song) snd_mix_stop_song(record);
  if (record->audio) snd_mix_stop_sample(record);
}

void snd_free_audio(SoundRecord* record) {
  if (!record || snd_is_placeholder(record)) return;
  snd_mix_free_song(record);
  snd_mix_free_sample(record);
}

void snd_free_record(SoundRecord* record) {
  if (!record || snd_is_placeholder(record)) return;
  // The mixer side and the reader are released first, as both are reached through the record.
  snd_free_audio(record);
  midi_reader_reset(&record->reader);
  std::free(record);
}

SoundDef* snd_load_file(const char* file) {
  if (!snd_caps || !file) return nullptr;
  // A name loaded before, in any case, gives the same object without reading the file again.
  for (LoadedFile* f = loaded_files; f; f = f->next)
    if (!strcasecmp(f->name, file)) return f->sound;
  uint8_t* data = file_load_named(file);
  if (!data) {
    if (file[0]) file_report_unloadable(file);  // an empty name the loader has reported
    return nullptr;
  }
  // A global set by the load, so it is read before anything else can load a file.
  int32_t size = file_last_size;
  int32_t kind = snd_kind_of_file(file);
  if (!kind) {
    mem_free(data);
    msg_report_error("%s is no sound or song file that can be played", file);
    return nullptr;
  }
  SoundRecord* record = build_record(kind, data, size);
  mem_free(data);
  size_t name_length = std::strlen(file);
  // The struct already has one name character, which leaves room for the terminating zero.
  auto* entry = static_cast<LoadedFile*>(std::calloc(1, sizeof(LoadedFile) + name_length));
  SoundDef* sound = entry && hooks.new_sound_object ? hooks.new_sound_object(record, size, kind) : nullptr;
  // Without an object nothing joins the list, so the entry and record are released here. Both
  // frees accept null.
  if (!sound) {
    std::free(entry);
    snd_free_record(record);
    return nullptr;
  }
  std::memcpy(entry->name, file, name_length + 1);
  entry->sound = sound;
  entry->record = record;
  entry->next = loaded_files;
  loaded_files = entry;
  return sound;
}

void snd_forget_files() {
  while (LoadedFile* f = loaded_files) {
    loaded_files = f->next;
    // The music state lets go first, then the record and the object are freed, so no song pointer
    // outlives its object.
    snd_forget_object(f->sound);
    snd_free_record(f->record);
    if (hooks.free_sound_object) hooks.free_sound_object(f->sound);
    std::free(f);
  }
}

// ---------------------------------------------------------------------------
// Sounds of world objects

int32_t snd_object_volume(int32_t volume, int32_t range, int32_t distance, int32_t vertical_range,
                          int32_t vertical_distance, bool visible_flag) {
  if (range <= 0 || distance > range) return 0;
  // Linear fall-off, multiplied before dividing in 64 bits: volume 1024, range 1000 and distance
  // 250 give 750, then 750 * 1024 / 1000 = 768. A vertical distance of 100 in a range of 400
  // lowers that to 576.
  int64_t v = div1024_half_up(int64_t{volume} * (range - distance)) * 1024 / range;
  // The vertical factor needs a vertical range: a range of 0 would divide by zero.
  if (vertical_range > 0 && vertical_distance > 0) {
    if (vertical_distance > vertical_range) return 0;
    v = div1024_half_up(v * (vertical_range - vertical_distance)) * 1024 / vertical_range;
  }
  // An object without the flag is heard at three quarters: 576 becomes 432.
  if (!visible_flag) v = (3 * v) >> 2;
  return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX));
}

namespace {
int32_t vertex_pan(int32_t x, int32_t z, int32_t* stored) {
  int32_t pan = stored ? *stored : 0;
  if (z < 512) {
    // The divisor is at least 512, so a vertex near the camera plane cannot divide by zero: x 256
    // at z -100 gives 256 * 1024 / 512 = 512. At z of 512 or more the stored pan is reused.
    pan = static_cast<int32_t>(int64_t{x} * 1024 / -std::min(z, -512));
    if (stored) *stored = pan;
  }
  return pan;
}
}  // namespace

void snd_play_object_sound(const SoundObjectView& o, SoundDef* sound, int32_t volume) {
  if (o.range <= 0) return;
  auto stop_loop = [&] {
    if (o.state && (*o.state & o.looping_bit)) {
      // Volume 0 gives gain 0, which makes snd_play_sound stop the owner's voice.
      snd_play_sound(nullptr, 0, o.owner, 0, 1);
      *o.state &= ~o.looping_bit;
    }
  };
  Fixed* render_mode = skill(hooks.render_mode);
  Fixed* player_z = skill(hooks.player_z);
  int32_t vertical_distance = 0;
  if (!o.is_wall && o.vertical_range > 0) {
    // Subtracted in 64 bits, since two distant heights could overflow 32.
    int64_t dz = int64_t{player_z ? *player_z : 0} - o.centre_z;
    vertical_distance = static_cast<int32_t>(std::min<int64_t>(dz < 0 ? -dz : dz, INT32_MAX));
  }
  bool qualifies = (!o.svis || o.visible_flag) && render_mode && *render_mode > 0 && o.clipped_or_far &&
                   o.distance <= o.range && (o.vertical_range <= 0 || vertical_distance <= o.vertical_range);
  SoundDef* play = sound;
  if (qualifies && !play) {
    // The texture's own sound plays continuously when looping, otherwise only on its cycle frame,
    // and with the texture's volume instead of the argument.
    play = o.sloop || o.cycle_frame ? o.texture_sound : nullptr;
    volume = o.texture_volume;
  }
  int32_t v = qualifies && play ? snd_object_volume(volume, o.range, o.distance, o.vertical_range, vertical_distance,
                                                     o.visible_flag)
                                : 0;
  if (v < 1) {
    // Out of range (or on a frame without sound): a looping voice stops, a one-shot just does not play.
    if (!qualifies || o.sloop) stop_loop();
    return;
  }
  int32_t pan = vertex_pan(o.camera_x[0], o.camera_z[0], o.stored_pan[0]);
  // A wall is heard from the mean of its two end vertices.
  if (o.is_wall) pan = (pan + vertex_pan(o.camera_x[1], o.camera_z[1], o.stored_pan[1])) / 2;
  // The projection is negated, so the sign flips: pan 512 with projection 1024 gives balance -512.
  int64_t balance = std::clamp<int64_t>(div1024_half_up(int64_t{pan} * -o.projection), -1024, 1024);
  if (o.sloop) {
    snd_play_sound(play, v, o.owner, static_cast<int32_t>(balance), 1);
    // Remembers that a loop was requested, so that stop_loop acts only on objects that have one.
    if (o.state) *o.state |= o.looping_bit;
  } else {
    snd_play_sound(play, v, o.owner, static_cast<int32_t>(balance), -1);
  }
}

namespace {
// Kept apart from snd_caps, so clearing it brings back what snd_open found.
bool device_forced_open = false;
}  // namespace

bool snd_device_open() { return device_forced_open || snd_caps != 0; }
void snd_set_device_open(bool open) { device_forced_open = open; }
