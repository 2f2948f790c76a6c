/*
 * Mixes the sound slots and CD audio into one float stereo output stream. Samples are decoded
 * whole when loaded, songs are rendered on demand through a stream for each slot, and CD audio is
 * decoded from its Ogg file as it plays; mix_into adds them up inside the output callback. The
 * game's side changes tracks under OutputLock, which shuts that callback out. The mixer must be
 * set up before sounds are loaded, because they are converted to its rate, and a sound must be off
 * its tracks before it is freed.
 */
#include "core/audio/mixer.h"

#include <SDL3/SDL.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/files.h"
#include "core/options.h"

// A sample decoded ahead: interleaved float stereo at the mixer's rate.
struct MixAudio {
  // Allocated by SDL during conversion, so it is released with SDL_free, unlike the structure
  // around it.
  float* frames;
  int64_t count;
};

namespace {

constexpr int TRACKS = SND_SLOTS + 1;
// Also the most that mix_into may be asked for, as its buffer for pulled frames has this size.
constexpr int CHUNK = 1024;  // frames mixed at a time

// CD audio streamed from an Ogg Vorbis file, converted to the mixer's format on the fly.
struct CdStream {
  OggVorbis_File file;
  SDL_AudioStream* convert;
  int channels;
  // Set after a read error as well as at the end; the file is not read again after that.
  bool at_end;
};

// One voice. At most one of audio, source and cd is set, and the track owns none of them: samples
// belong to their record, streams to the slot and CD audio to cd_stream. mix_into clears playing
// itself when a voice runs out.
struct MixTrack {
  // Set once a track has been started; snd_mix_play reclaims a slot only if its track has this set
  // and no longer plays.
  bool created;
  bool playing;
  bool paused;
  MixAudio* audio;          // a sample, or
  SDL_AudioStream* source;  // a pull source (a slot's song), or
  CdStream* cd;             // CD audio
  int64_t position;
  int32_t loops;  // -1 endless, else the repeats left
  float gain, left, right;
};

SDL_AudioStream* output = nullptr;  // its lock guards the tracks
// True after a failed attempt too, so that setup does not try the device again until
// snd_mix_close.
bool set_up = false;
bool audio_started = false;  // SDL's audio subsystem, started by the set-up
bool device_open = false;
int32_t rate = SND_DEFAULT_RATE;
char device_text[64];
bool midi_available = false;
MixTrack tracks[TRACKS];
// SDL callbacks hold the addresses of these cells. A cell is changed under its slot stream's lock,
// not under the output lock.
MidiPlayer* slot_players[SND_SLOTS];
// Made for a slot's first song and kept for later ones until the mixer closes.
SDL_AudioStream* slot_streams[SND_SLOTS];
SoundRecord* music_record = nullptr;
CdStream* cd_stream = nullptr;
int32_t cd_track_number = 0;

// Holds the output stream's lock, which the audio thread holds while it mixes.
struct OutputLock {
  OutputLock() {
    if (output) SDL_LockAudioStream(output);
  }
  ~OutputLock() {
    if (output) SDL_UnlockAudioStream(output);
  }
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
};

void add_scaled(float* out, const float* in, int32_t frames, float left, float right) {
  for (int32_t i = 0; i < frames; ++i) {
    out[2 * i] += in[2 * i] * left;
    out[2 * i + 1] += in[2 * i + 1] * right;
  }
}

// Ogg Vorbis through stdio, closed by ov_clear.
size_t ogg_read(void* buffer, size_t size, size_t count, void* file) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}
int ogg_seek(void* file, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<std::FILE*>(file), offset, whence);
}
int ogg_close(void* file) { return std::fclose(static_cast<std::FILE*>(file)); }
long ogg_tell(void* file) { return static_cast<long>(ftello(static_cast<std::FILE*>(file))); }
constexpr ov_callbacks kFileCallbacks = {ogg_read, ogg_seek, ogg_close, ogg_tell};

// Ogg Vorbis from memory.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};
size_t mem_read(void* buffer, size_t size, size_t count, void* source) {
  auto* m = static_cast<MemoryReader*>(source);
  // The division below needs a nonzero item size.
  if (size == 0) return 0;
  size_t n = std::min(count, (m->size - m->at) / size);
  std::memcpy(buffer, m->data + m->at, n * size);
  m->at += n * size;
  return n;
}
int mem_seek(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<MemoryReader*>(source);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->at) : ogg_int64_t(m->size);
  ogg_int64_t to = base + offset;
  // The end itself is allowed. Keeping the position within 0 to size is what lets mem_read
  // subtract without wrapping.
  if (to < 0 || to > ogg_int64_t(m->size)) return -1;
  m->at = size_t(to);
  return 0;
}
long mem_tell(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->at); }
// There is no close function, because the bytes belong to the caller.
constexpr ov_callbacks kMemoryCallbacks = {mem_read, mem_seek, nullptr, mem_tell};

// Reads up to frames of the file's float samples into interleaved form (at most 8 channels).
long ogg_read_interleaved(OggVorbis_File* file, int channels, float* out, int frames) {
  float** pcm = nullptr;
  int section = 0;
  long n;
  // OV_HOLE reports a gap in the data, not the end, so reading simply goes on after it.
  do n = ov_read_float(file, &pcm, frames, &section);
  while (n == OV_HOLE);
  if (n <= 0) return n;
  for (long i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) out[i * channels + c] = pcm[c][i];
  return n;
}

// Converts interleaved samples of any SDL format to the mixer's; false when that fails.
bool convert_to_mixer(const SDL_AudioSpec& from, const uint8_t* data, int length, MixAudio* out) {
  SDL_AudioSpec to{SDL_AUDIO_F32, 2, rate};
  uint8_t* converted = nullptr;
  int converted_length = 0;
  if (!SDL_ConvertAudioSamples(&from, data, length, &to, &converted, &converted_length)) return false;
  // Counted in stereo frames of two 4-byte floats.
  out->count = converted_length / 8;
  // An empty result counts as failure. The looping in mix_into depends on this, since a sample of
  // no frames would never fill its buffer.
  if (out->count <= 0) {
    SDL_free(converted);
    return false;
  }
  out->frames = reinterpret_cast<float*>(converted);
  return true;
}

bool decode_wav(const uint8_t* data, int32_t length, MixAudio* out) {
  SDL_IOStream* io = SDL_IOFromConstMem(data, static_cast<size_t>(length));
  if (!io) return false;
  SDL_AudioSpec spec;
  uint8_t* samples = nullptr;
  uint32_t sample_length = 0;
  // Passing true closes the stream whether or not the load succeeds.
  if (!SDL_LoadWAV_IO(io, true, &spec, &samples, &sample_length)) return false;
  bool ok = sample_length > 0 && convert_to_mixer(spec, samples, static_cast<int>(sample_length), out);
  SDL_free(samples);
  return ok;
}

bool decode_ogg(const uint8_t* data, int32_t length, MixAudio* out) {
  MemoryReader reader{data, static_cast<size_t>(length), 0};
  OggVorbis_File file;
  if (ov_open_callbacks(&reader, &file, nullptr, 0, kMemoryCallbacks) != 0) return false;
  vorbis_info* info = ov_info(&file, -1);
  bool ok = false;
  // The channel limit matches the chunk buffer, which holds CHUNK frames of 8 channels.
  if (info && info->channels >= 1 && info->channels <= 8 && info->rate > 0) {
    int channels = info->channels;
    size_t capacity = 0, used = 0;
    float* all = nullptr;
    float chunk[CHUNK * 8];
    long n;
    ok = true;
    while ((n = ogg_read_interleaved(&file, channels, chunk, CHUNK)) > 0) {
      size_t need = used + size_t(n) * channels;
      if (need > capacity) {
        // Doubling keeps the number of copies low. For stereo reads of 1024 frames the capacity
        // grows to 2048, 4096 and then 8192 floats.
        capacity = std::max(need, capacity * 2);
        auto* grown = static_cast<float*>(std::realloc(all, capacity * sizeof(float)));
        if (!grown) {
          ok = false;
          break;
        }
        all = grown;
      }
      std::memcpy(all + used, chunk, size_t(n) * channels * sizeof(float));
      used = need;
    }
    // A read error throws the whole sample away, including what was decoded before it.
    if (n < 0 || used == 0) ok = false;
    SDL_AudioSpec spec{SDL_AUDIO_F32, channels, static_cast<int>(info->rate)};
    ok = ok && convert_to_mixer(spec, reinterpret_cast<uint8_t*>(all), static_cast<int>(used * sizeof(float)), out);
    std::free(all);
  }
  ov_clear(&file);
  return ok;
}

void free_mix_audio(MixAudio* audio) {
  if (!audio) return;
  SDL_free(audio->frames);
  std::free(audio);
}

void cd_close(CdStream* cd) {
  if (!cd) return;
  // Closes the file too, through ogg_close. The track must have let go of the stream by now, or
  // the audio thread could still be reading it.
  ov_clear(&cd->file);
  SDL_DestroyAudioStream(cd->convert);
  std::free(cd);
}

// CD frames into out; the number delivered (fewer once the file has ended).
int32_t cd_pull(CdStream* cd, float* out, int32_t frames) {
  float chunk[CHUNK * 8];
  int need = frames * 8;
  while (SDL_GetAudioStreamAvailable(cd->convert) < need && !cd->at_end) {
    long n = ogg_read_interleaved(&cd->file, cd->channels, chunk, CHUNK);
    if (n <= 0) {
      cd->at_end = true;
      // Without the flush the converter would hold back the last few frames, waiting for more
      // input.
      SDL_FlushAudioStream(cd->convert);
      break;
    }
    SDL_PutAudioStreamData(cd->convert, chunk, static_cast<int>(n * cd->channels * sizeof(float)));
  }
  int got = SDL_GetAudioStreamData(cd->convert, out, need);
  return got > 0 ? got / 8 : 0;
}

// Mixes every playing track into frames of silence; runs with the output stream locked.
void mix_into(float* out, int32_t frames) {
  // The voices are added to the buffer, so it has to start from zero.
  std::memset(out, 0, sizeof(float) * 2 * size_t(frames));
  float pulled[CHUNK * 2];
  for (MixTrack& t : tracks) {
    if (!t.playing || t.paused) continue;
    float left = t.gain * t.left, right = t.gain * t.right;
    if (t.audio) {
      int32_t done = 0;
      // Goes round more than once when a short sample repeats within the block.
      while (done < frames) {
        if (t.position >= t.audio->count) {
          if (t.loops == 0) {
            t.playing = false;
            break;
          }
          // An endless loop keeps its -1; only a positive count goes down.
          if (t.loops > 0) --t.loops;
          t.position = 0;
        }
        int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - done, t.audio->count - t.position));
        add_scaled(out + 2 * done, t.audio->frames + 2 * t.position, n, left, right);
        t.position += n;
        done += n;
      }
    } else if (t.source || t.cd) {
      int32_t got = 0;
      if (t.source) {
        // Fetching runs the slot's song callback with the slot stream locked while the output lock
        // is held. Other code must therefore not wait for the output lock while it holds a slot
        // stream's lock.
        int bytes = SDL_GetAudioStreamData(t.source, pulled, frames * 8);
        got = bytes > 0 ? bytes / 8 : 0;
      } else {
        got = cd_pull(t.cd, pulled, frames);
      }
      if (got <= 0) {
        t.playing = false;  // the source has nothing more: the voice has finished
        continue;
      }
      // When fewer frames came than were asked for, the rest of the block stays silent for this
      // voice.
      add_scaled(out, pulled, got, left, right);
    } else {
      t.playing = false;
    }
  }
}

void SDLCALL output_callback(void*, SDL_AudioStream* stream, int additional_amount, int) {
  float buffer[CHUNK * 2];
  // Rounds up to whole frames, so that a request for 100 bytes is met with 13 frames, or 104
  // bytes.
  int32_t frames = (additional_amount + 7) / 8;
  while (frames > 0) {
    int32_t n = std::min(frames, CHUNK);
    mix_into(buffer, n);
    SDL_PutAudioStreamData(stream, buffer, n * 8);
    frames -= n;
  }
}

void set_gain_pan_locked(MixTrack& t, int32_t volume, int32_t balance) {
  // Volume runs from 0 to 1024: 512 gives 0.5, and 1023 is the last value to be scaled before the
  // gain becomes exactly 1.
  t.gain = volume < 1 ? 0.0f : volume > 1023 ? 1.0f : volume / 1024.0f;
  float d = balance / 1024.0f;
  // Balance only lowers the far side: 512 gives left 0.5 and right 1, -256 gives left 1 and right
  // 0.75, and 0 plays both at full.
  if (d > 1) t.left = 0, t.right = 1;
  else if (d < -1) t.left = 1, t.right = 0;
  else if (d > 0) t.left = 1 - d, t.right = 1;
  else t.left = 1, t.right = 1 + d;
}

bool track_playing_locked(int index) { return tracks[index].playing; }

// Only silences the track; the slot keeps its owner until the caller clears it.
void stop_track(int index) {
  OutputLock lock;
  tracks[index].playing = false;
  tracks[index].paused = false;
}

// Stops every slot's track that plays the record: its sample, or its song through the slot's player.
void stop_record_tracks(const SoundRecord* record, bool song) {
  if (!record) return;
  OutputLock lock;
  for (int i = 0; i < SND_SLOTS; ++i) {
    MixTrack& t = tracks[i];
    if (!t.playing) continue;
    // A song's track holds only the slot's stream, so the song is recognised through the slot's
    // player; a sample is compared directly.
    bool plays = song ? t.source && slot_players[i] && record->song && slot_players[i]->song == record->song
                      : record->audio && t.audio == record->audio;
    if (plays) t.playing = false;
  }
}

float cd_gain() {
  // 100 is full volume and higher settings gain nothing more: 50 gives 0.5, while 250 gives 1.
  int32_t mv = std::clamp(opt.music_vol, 0, 400);
  float g = mv / 100.0f;
  return mv == 100 || g > 1.0f ? 1.0f : g;
}

bool setup() {
  // Later calls report the outcome of the first one.
  if (set_up) return output != nullptr;
  set_up = true;
  std::snprintf(device_text, sizeof device_text, "?");
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return false;
  audio_started = true;
  // The device opens in its own format; the mixer then works at its rate in float stereo.
  output = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr, output_callback, nullptr);
  if (!output) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_started = false;
    return false;
  }
  device_open = true;
  SDL_AudioSpec device_spec{};
  int sample_frames = 0;
  rate = SND_DEFAULT_RATE;
  // If the device does not tell its rate, the default set above stays.
  if (SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(output), &device_spec, &sample_frames) && device_spec.freq > 0)
    rate = device_spec.freq;
  SDL_AudioSpec spec{SDL_AUDIO_F32, 2, rate};
  SDL_SetAudioStreamFormat(output, &spec, nullptr);
  const char* driver = SDL_GetCurrentAudioDriver();
  std::snprintf(device_text, sizeof device_text, "dravo mixer (%s)", driver ? driver : "?");
  // Done while the device is still paused, so that the callback does not run before the format and
  // the synthesiser are in place.
  midi_available = snd_soundfont_load(rate) != 0;
  SDL_ResumeAudioStreamDevice(output);
  return true;
}

}  // namespace

const SoundOps snd_mixer_ops = {snd_channel_stop, nullptr, snd_channel_set_volume_pan, nullptr};
int32_t snd_music_slot = -1;
int32_t snd_music_fresh = 0;

int32_t snd_init_sound() { return setup() ? 0x229 : 0; }
int32_t snd_init_midi() { return setup() && midi_available ? 0x116 : 0; }

int snd_mix_open_offline(int32_t sample_rate) {
  // Whatever was open is closed first, a real device included, as there is a single output stream.
  snd_mix_close();
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) return 0;
  audio_started = true;
  set_up = true;
  rate = sample_rate;
  SDL_AudioSpec spec{SDL_AUDIO_F32, 2, rate};
  // Bound to no device: nothing runs the callback until snd_mix_render takes data from the stream.
  output = SDL_CreateAudioStream(&spec, &spec);
  if (!output) {
    snd_mix_close();
    return 0;
  }
  SDL_SetAudioStreamGetCallback(output, output_callback, nullptr);
  std::snprintf(device_text, sizeof device_text, "dravo mixer (offline)");
  midi_available = snd_soundfont_load(rate) != 0;
  return 1;
}

void snd_mix_render(float* stereo, int32_t frames) {
  // An open device draws on the stream itself, so taking frames here would leave gaps in what is
  // heard; the caller gets silence instead.
  if (!output || device_open) {
    std::memset(stereo, 0, sizeof(float) * 2 * size_t(frames));
    return;
  }
  int want = frames * 8, got = 0;
  while (got < want) {
    int n = SDL_GetAudioStreamData(output, reinterpret_cast<uint8_t*>(stereo) + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  if (got < want) std::memset(reinterpret_cast<uint8_t*>(stereo) + got, 0, size_t(want - got));
}

void snd_mix_close() {
  // This has to come first: once the callback can no longer run, the tracks, players and CD stream
  // below can be released without a lock.
  if (output) SDL_DestroyAudioStream(output);  // closes the device it opened, stopping the mixing
  output = nullptr;
  for (int i = 0; i < SND_SLOTS; ++i) {
    // Goes before the player, which the stream's callback reaches through its cell.
    if (slot_streams[i]) SDL_DestroyAudioStream(slot_streams[i]);
    slot_streams[i] = nullptr;
    midi_player_free(slot_players[i]);
    slot_players[i] = nullptr;
  }
  cd_close(cd_stream);
  cd_stream = nullptr;
  cd_track_number = 0;
  // The samples and songs themselves stay with their records.
  for (MixTrack& t : tracks) t = MixTrack{};
  for (SoundSlot& s : snd_slots) snd_slot_clear(&s);
  music_record = nullptr;
  snd_music_slot = -1;
  if (audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started = false;
  set_up = false;
  device_open = false;
  midi_available = false;
}

bool snd_mix_ready() { return output != nullptr; }
int32_t snd_mix_rate() { return rate; }

const char* snd_device_name() { return output ? device_text : "(no sound device)"; }
const char* snd_midi_device_name() { return output && midi_available ? "FluidSynth" : "(no MIDI device)"; }

const char* snd_midi_missing_message() {
  if (!output || midi_available) return nullptr;
  return "dravo: MIDI needs a SoundFont, and none was found."
         "\n       Keep one named `soundfont.sf2` beside the executable, install a General MIDI SoundFont"
         " in /usr/share/sounds/sf2, or set DRAVO_SOUNDFONT to one."
         "\n       Sound effects are unaffected.";
}

void snd_load_sample(SoundRecord* record, const uint8_t* data, int32_t length) {
  // On this and each later failure the record is left as it was, without a sample from this call.
  if (!output || !data || length <= 0 || !record || snd_is_placeholder(record)) return;
  auto* audio = static_cast<MixAudio*>(std::calloc(1, sizeof(MixAudio)));
  if (!audio) return;
  bool ok = false;
  // The format is told from the first bytes: RIFF with WAVE at offset 8, or OggS.
  if (length >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
    ok = decode_wav(data, length, audio);
  else if (length >= 4 && std::memcmp(data, "OggS", 4) == 0)
    ok = decode_ogg(data, length, audio);
  if (!ok) {
    std::free(audio);
    return;
  }
  // The record owns the sample from here on; snd_mix_free_sample releases it.
  record->audio = audio;
  record->kind = SOUND_RECORD_SAMPLE;
}

void snd_load_midi(SoundRecord* record, const uint8_t* data, int32_t length) {
  if (!output || !record || !data || length <= 0) return;
  if (!snd_soundfont_load(rate)) return;  // no other decoder to fall back on: the song stays silent
  MidiSong* song = midi_build_song(data, length, &record->reader, rate);
  if (!song) return;
  record->song = song;
  record->kind = SOUND_RECORD_SONG;
}

int64_t snd_sample_frames(const SoundRecord* record) {
  return record && record->audio ? record->audio->count : 0;
}

// Starts a record in a slot of the table and returns the slot's index, or -1. A record that holds
// both a song and a sample plays the song. Volume and balance are scaled as in
// set_gain_pan_locked.
int32_t snd_mix_play(SoundRecord* record, uint64_t owner, int32_t volume, int32_t balance, int32_t loop) {
  if (!output || !owner || !record || snd_is_placeholder(record)) return -1;
  if (!record->song && !record->audio) return -1;
  {
    OutputLock lock;
    // The mixer does not clear a slot when its voice runs out, so finished ones are given back
    // here, before a new one is sought.
    for (int i = 0; i < SND_SLOTS; ++i)
      if (snd_slots[i].owner && tracks[i].created && !track_playing_locked(i)) snd_slot_clear(&snd_slots[i]);
  }
  SoundSlot* slot = snd_slot_add(owner, &snd_mixer_ops);
  if (!slot) return -1;
  int i = static_cast<int>(slot - snd_slots);
  // Stored counting from 1: the slot at index 0 records track 1, although the mixer's array index
  // is 0.
  slot->track = i + 1;
  if (record->song) {
    if (!slot_streams[i]) {
      SDL_AudioSpec spec{SDL_AUDIO_F32, 2, rate};
      slot_streams[i] = SDL_CreateAudioStream(&spec, &spec);
    }
    MidiPlayer* fresh = slot_streams[i] ? midi_player_new(record->song, loop) : nullptr;
    if (!fresh) {
      // Without a player nothing would play, so the slot just taken is given back.
      snd_slot_clear(slot);
      return -1;
    }
    {
      OutputLock lock;  // the track stops taking from the stream before its player changes
      tracks[i].playing = false;
    }
    SDL_AudioStream* stream = slot_streams[i];
    // The output lock was released above before this one is taken. Holding them in the opposite
    // order to mix_into could leave both threads waiting for each other.
    SDL_LockAudioStream(stream);
    // Drops frames of the previous song that were rendered but not yet mixed.
    SDL_ClearAudioStream(stream);
    MidiPlayer* old = slot_players[i];
    slot_players[i] = fresh;
    SDL_SetAudioStreamGetCallback(stream, snd_midi_stream_callback, &slot_players[i]);
    SDL_UnlockAudioStream(stream);
    // The callback can no longer reach the old player, since its cell was changed under the lock.
    midi_player_free(old);
  }
  OutputLock lock;
  MixTrack& t = tracks[i];
  t.created = true;
  t.audio = record->song ? nullptr : record->audio;
  t.source = record->song ? slot_streams[i] : nullptr;
  t.cd = nullptr;
  t.position = 0;
  // Counts for samples only; a song repeats inside its player, which was given loop above.
  t.loops = loop ? -1 : 0;
  set_gain_pan_locked(t, volume, balance);
  t.paused = false;
  t.playing = true;
  return i;
}

void snd_channel_stop(int32_t slot) {
  if (slot >= 0 && slot < SND_SLOTS) stop_track(slot);
}

void snd_channel_set_volume_pan(int32_t slot, int32_t volume, int32_t balance) {
  if (slot >= 0 && slot < SND_SLOTS) snd_track_set_gain_pan(slot, volume, balance);
}

// Takes any track index, so it reaches the CD track as well as the slots.
void snd_track_set_gain_pan(int32_t index, int32_t volume, int32_t balance) {
  if (index < 0 || index >= TRACKS) return;
  OutputLock lock;
  set_gain_pan_locked(tracks[index], volume, balance);
}

void snd_track_gains(int32_t index, float* gain, float* left, float* right) {
  if (index < 0 || index >= TRACKS) return;
  OutputLock lock;
  *gain = tracks[index].gain, *left = tracks[index].left, *right = tracks[index].right;
}

bool snd_track_playing(int32_t index) {
  if (index < 0 || index >= TRACKS) return false;
  OutputLock lock;
  return tracks[index].playing;
}

void snd_stop_channels() {
  for (int i = 0; i < SND_SLOTS; ++i) {
    // Only slots in use are stopped; CD audio plays on.
    if (!snd_slots[i].owner) continue;
    stop_track(i);
    snd_slot_clear(&snd_slots[i]);
  }
}

namespace {
void stop_music_voice() {
  // The slot may have passed to another sound since the music ended, so it is stopped only while
  // its owner is still the music's record.
  if (snd_music_slot >= 0 && snd_slots[snd_music_slot].owner == reinterpret_cast<uint64_t>(music_record)) {
    stop_track(snd_music_slot);
    snd_slot_clear(&snd_slots[snd_music_slot]);
  }
  snd_music_slot = -1;
  music_record = nullptr;
}
}  // namespace

// Brings the music in line with the current song and the given volume. It can be called
// repeatedly: while the same song plays, only its gain changes, and otherwise the old voice stops
// and the current song starts.
void snd_music_control(int32_t volume) {
  SoundRecord* record = snd_current_song ? snd_record_of(snd_current_song) : nullptr;
  if (!record || volume <= 0) {
    stop_music_voice();
    return;
  }
  if (snd_music_slot >= 0 && music_record == record) {
    if (snd_slots[snd_music_slot].owner == reinterpret_cast<uint64_t>(record) && snd_track_playing(snd_music_slot)) {
      OutputLock lock;
      tracks[snd_music_slot].gain = volume >= 1024 ? 1.0f : volume / 1024.0f;
      return;
    }
    // A song played once stays ended until it is asked for again.
    if (snd_song_once && !snd_music_fresh) return;
  }
  // The request is used up here, so a song played once does not start again on the next call after
  // it ends.
  snd_music_fresh = 0;
  stop_music_voice();
  // A song asked for once (PLAY_SONG_ONCE) plays to its end; any other loops.
  int32_t slot = snd_mix_play(record, reinterpret_cast<uint64_t>(record), volume, 0, snd_song_once == 0);
  // After a failed start snd_music_slot stays at -1, and the next call tries again.
  if (slot >= 0) {
    snd_music_slot = slot;
    music_record = record;
  }
}

void snd_mix_stop_song(SoundRecord* record) { stop_record_tracks(record, true); }
void snd_mix_stop_sample(SoundRecord* record) { stop_record_tracks(record, false); }

void snd_mix_free_song(SoundRecord* record) {
  if (!record || !record->song) return;
  // The tracks stop first, then the players let go of the song, and only then is it freed, as a
  // player reads its events from the audio thread.
  stop_record_tracks(record, true);
  // Players that still point at the song are dropped under their stream's lock.
  for (int i = 0; i < SND_SLOTS; ++i) {
    if (!slot_streams[i] || !slot_players[i] || slot_players[i]->song != record->song) continue;
    SDL_LockAudioStream(slot_streams[i]);
    MidiPlayer* old = slot_players[i];
    // With a null cell the callback renders nothing, should the stream still be asked.
    slot_players[i] = nullptr;
    SDL_ClearAudioStream(slot_streams[i]);
    SDL_UnlockAudioStream(slot_streams[i]);
    midi_player_free(old);
  }
  if (music_record == record) stop_music_voice();
  midi_free_song(record->song);
  record->song = nullptr;
  // The kind is cleared only when the record holds no sample either.
  if (!record->audio) record->kind = 0;
}

void snd_mix_free_sample(SoundRecord* record) {
  if (!record || !record->audio) return;
  {
    // Once the lock is released no track points at the sample, so the audio thread cannot read it
    // after it is freed.
    OutputLock lock;
    for (int i = 0; i < SND_SLOTS; ++i)
      if (tracks[i].audio == record->audio) {
        tracks[i].playing = false;
        tracks[i].audio = nullptr;
      }
  }
  if (music_record == record) stop_music_voice();
  free_mix_audio(record->audio);
  record->audio = nullptr;
  if (!record->song) record->kind = 0;
}

// ---------------------------------------------------------------------------
// CD audio

namespace {
void cd_stop() {
  CdStream* old = nullptr;
  {
    OutputLock lock;
    MixTrack& t = tracks[SND_CD_TRACK];
    t.playing = t.paused = false;
    old = t.cd;
    t.cd = nullptr;
  }
  // Closed after the lock is released, so that closing the file does not hold up the mixing.
  cd_close(old);
  cd_stream = nullptr;
  cd_track_number = 0;
}
}  // namespace

void cd_play_track(int32_t n) {
  // Without CD audio (-OCD, -OT) there is no drive: nothing plays and the
  // track stays 0.
  if (!opt.oggcd || !opt.cd_audio || !output || n <= 0) return;
  // The old track stops before the new file is looked for; if that is missing, no CD audio plays
  // and the current track is 0.
  cd_stop();
  char name[32], path[1024];
  std::snprintf(name, sizeof name, "track%d.ogg", n);
  std::FILE* f = file_open_nocase(name, path, sizeof path);
  if (!f) return;
  auto* cd = static_cast<CdStream*>(std::calloc(1, sizeof(CdStream)));
  if (!cd) {
    std::fclose(f);
    return;
  }
  if (ov_open_callbacks(f, &cd->file, nullptr, 0, kFileCallbacks) != 0) {
    // A failed open leaves the file with the caller; after a successful one ov_clear closes it.
    std::fclose(f);
    std::free(cd);
    return;
  }
  vorbis_info* info = ov_info(&cd->file, -1);
  if (info && info->channels >= 1 && info->channels <= 8 && info->rate > 0) {
    cd->channels = info->channels;
    SDL_AudioSpec from{SDL_AUDIO_F32, info->channels, static_cast<int>(info->rate)};
    SDL_AudioSpec to{SDL_AUDIO_F32, 2, rate};
    cd->convert = SDL_CreateAudioStream(&from, &to);
  }
  // calloc left this null, so the test covers a refused channel count or rate as well as a
  // converter that could not be made.
  if (!cd->convert) {
    cd_close(cd);
    return;
  }
  cd_stream = cd;
  OutputLock lock;
  MixTrack& t = tracks[SND_CD_TRACK];
  // Starting from an empty track also clears a pause left from before.
  t = MixTrack{};
  t.created = true;
  t.cd = cd;
  t.gain = cd_gain();
  t.left = t.right = 1.0f;
  t.loops = 0;
  t.playing = true;
  cd_track_number = n;
}

void cd_pause() {
  if (!output) return;
  OutputLock lock;
  // playing stays true, so cd_current_track goes on reporting a paused track.
  tracks[SND_CD_TRACK].paused = true;
}

void cd_resume() {
  if (!output) return;
  OutputLock lock;
  // The option is read again, so a music volume changed during the pause takes effect.
  tracks[SND_CD_TRACK].gain = cd_gain();
  tracks[SND_CD_TRACK].paused = false;
}

int32_t cd_current_track() {
  if (!cd_track_number) return 0;
  if (snd_track_playing(SND_CD_TRACK)) return cd_track_number;
  // The mixer only marks a finished track as stopped; its file is closed here, when the track is
  // next asked for.
  cd_stop();
  return 0;
}
