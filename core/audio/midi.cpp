/*
 * Turns a MIDI file in memory into one list of channel events stamped with sample frames, and
 * plays that list through a single FluidSynth instance. midi_build_song opens the tracks, lets
 * midi_step merge them in tick order into midi_collect_event, and drops the track cursors, which
 * point into the caller's bytes; the finished song no longer needs the file. A MidiPlayer is a
 * cursor over such a song, advanced by the SDL callback through midi_player_render. The SoundFont
 * must be loaded first, as rendering gives nothing without a synthesiser.
 */
#include "core/audio/midi.h"

#include <SDL3/SDL.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/msg.h"
#include "core/sys.h"

namespace {

uint32_t read_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t read_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Reads the length of a sysex or meta event and checks that its bytes lie inside the chunk.
int read_payload(MidiTrack* t) {
  int32_t length = 0;
  if (!midi_read_vlq(t, &length)) return 0;
  // Compares with the bytes left instead of moving the pointer first, so that a huge length never
  // forms a pointer beyond the chunk.
  if (length > t->end - t->position) return 0;
  t->data = t->position;
  t->data_length = length;
  t->position += length;
  return 1;
}

}  // namespace

// Each byte gives seven bits, highest first, and its top bit says that another follows: 0x81 0x48
// is 1 * 128 + 72 = 200. Four bytes make 28 bits, so the value is never negative. The bytes read
// stay consumed on failure.
int midi_read_vlq(MidiTrack* t, int32_t* value) {
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (t->position >= t->end) return 0;
    uint8_t b = *t->position++;
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) {
      *value = v;
      return 1;
    }
  }
  return 0;
}

int midi_skip_sysex(MidiTrack* t) {
  // Sysex and meta events cancel running status; this also undoes the 0xf0, 0xf7 or 0xff that
  // midi_read_event has just stored.
  t->running_status = 0;
  t->kind = MIDI_SYSEX;
  return read_payload(t);
}

int midi_read_meta(MidiTrack* t) {
  t->running_status = 0;
  if (t->position >= t->end) return 0;
  uint8_t type = *t->position++;
  if (!read_payload(t)) return 0;
  t->kind = type == 0x2f ? MIDI_END_OF_TRACK : MIDI_META;
  // A tempo event of another length leaves tempo_flag at 0 and is passed over like other meta
  // events.
  if (type == 0x51 && t->data_length == 3) {
    t->tempo_flag = 1;
    std::memcpy(t->tempo, t->data, 3);
  }
  return 1;
}

// The three bytes are big-endian: 07 A1 20 gives 500000, which is 120 quarter notes a minute.
int32_t midi_tempo(const MidiTrack* t) { return (t->tempo[0] << 16) | (t->tempo[1] << 8) | t->tempo[2]; }

int midi_read_event(MidiTrack* t) {
  if (t->position >= t->end) return 0;
  // midi_read_meta only sets the flag, so it has to be cleared for each event, or later meta
  // events would count as tempo changes.
  t->tempo_flag = 0;
  uint8_t status = *t->position;
  // A byte with its top bit clear is already the first data byte: the last status is used again
  // and the position stays where it is.
  if (status & 0x80) {
    ++t->position;
    t->running_status = status;
  } else if (t->running_status) {
    status = t->running_status;
  } else {
    return 0;
  }
  t->status = status;
  if (status == 0xf0 || status == 0xf7) return midi_skip_sysex(t);
  if (status == 0xff) return midi_read_meta(t);
  if (status >= 0xf0) return 0;
  // Program change (0xc0) and channel pressure (0xd0) carry one data byte, the other channel
  // messages two.
  int32_t length = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
  if (length > t->end - t->position) return 0;
  t->kind = MIDI_CHANNEL;
  t->data = t->position;
  t->data_length = length;
  t->position += length;
  return 1;
}

void midi_reader_reset(MidiReader* reader) {
  // The pointer must be null or come from midi_open, so a new reader has to be zeroed before its
  // first use.
  std::free(reader->tracks);
  reader->tracks = nullptr;
  reader->division = 0;
}

int midi_open(MidiReader* reader, const uint8_t* data, int32_t length) {
  midi_reader_reset(reader);
  if (!data || length < 14) return MIDI_ERR_TRUNCATED;
  if (std::memcmp(data, "MThd", 4) != 0) return MIDI_ERR_NOT_MIDI;
  uint16_t format = read_be16(data + 8);
  if (format > 1) return MIDI_ERR_FORMAT;
  uint16_t count = read_be16(data + 10);
  if (count == 0) return MIDI_ERR_NO_TRACKS;
  reader->division = read_be16(data + 12);
  // The extra zeroed entry has active 0, which is what ends the loops in midi_step.
  auto* tracks = static_cast<MidiTrack*>(std::calloc(count + 1u, sizeof(MidiTrack)));
  if (!tracks) return MIDI_ERR_TRUNCATED;
  const uint8_t* end = data + length;
  // The first chunk is found from the header's stated length, which may exceed 6. The sum is kept
  // in 64 bits so that a stated length near 0xffffffff cannot wrap back into the data.
  uint64_t at = 8 + uint64_t{read_be32(data + 4)};
  for (int i = 0; i < count; ++i) {
    if (at + 8 > static_cast<uint64_t>(length)) {
      std::free(tracks);
      return MIDI_ERR_TRUNCATED;
    }
    const uint8_t* chunk = data + at;
    if (std::memcmp(chunk, "MTrk", 4) != 0) {
      std::free(tracks);
      return MIDI_ERR_NOT_MIDI;
    }
    uint64_t size = read_be32(chunk + 4);
    if (size > static_cast<uint64_t>(end - (chunk + 8))) {
      std::free(tracks);
      return MIDI_ERR_TRUNCATED;
    }
    tracks[i].active = 1;
    tracks[i].position = chunk + 8;
    tracks[i].end = chunk + 8 + size;
    at += 8 + size;
  }
  reader->tracks = tracks;
  return 0;
}

void midi_collect_event(MidiSong* song, const MidiTrack* t, int64_t tick) {
  // The ticks since the last event are charged at the old tempo before a tempo event may change
  // it. At division 96, 500000 microseconds a quarter and 44100 Hz a tick is 229.6875 frames.
  // Ticks must not go backwards between calls.
  song->frame_time += static_cast<double>(tick - song->last_tick) * song->frames_per_tick;
  song->last_tick = tick;
  if (t->kind == MIDI_META) {
    if (t->tempo_flag)
      song->frames_per_tick = midi_tempo(t) / static_cast<double>(song->division) * song->sample_rate / 1000000.0;
    return;
  }
  if (t->kind != MIDI_CHANNEL || t->status < 0x80 || t->status > 0xef) return;
  if (song->count == song->capacity) {
    int32_t capacity = song->capacity ? song->capacity * 2 : 256;
    void* grown = capacity > song->capacity ? std::realloc(song->events, sizeof(MidiEvent) * size_t(capacity)) : nullptr;
    if (!grown) return;  // out of memory: the event is dropped
    song->events = static_cast<MidiEvent*>(grown);
    song->capacity = capacity;
  }
  MidiEvent& e = song->events[song->count++];
  // Only the stored frame is cut to a whole number; frame_time keeps its fraction, so rounding
  // does not add up over the song.
  e.frame = static_cast<int64_t>(song->frame_time);
  e.status = t->status;
  e.data1 = t->data[0] & 0x7f;
  e.data2 = t->data_length > 1 ? t->data[1] & 0x7f : 0;
}

// Merges the tracks by time: each round finds the earliest waiting tick and plays out that tick's
// events, track by track in file order. A track that fails to read drops out by itself while the
// others go on.
void midi_step(MidiReader* reader, MidiSong* song) {
  MidiTrack* tracks = reader->tracks;
  if (!tracks) return;
  auto read_delta = [](MidiTrack* t) {
    int32_t delta = 0;
    if (!midi_read_vlq(t, &delta)) {
      t->next_time = MIDI_TRACK_ENDED;
      return;
    }
    t->delta = delta;
    t->next_time += delta;  // 64 bits: long songs of large deltas never wrap
  };
  auto waiting = [](const MidiTrack* t) { return t->next_time >= 0 && t->next_time != MIDI_TRACK_PARKED; };
  // Each track opens with a delta time, which has to be read before the first comparison of times.
  for (MidiTrack* t = tracks; t->active; ++t) read_delta(t);
  for (;;) {
    int64_t earliest = -1;
    for (MidiTrack* t = tracks; t->active; ++t)
      if (waiting(t) && (earliest < 0 || t->next_time < earliest)) earliest = t->next_time;
    if (earliest < 0) return;
    for (MidiTrack* t = tracks; t->active; ++t) {
      // Loops because following events with delta 0 fall on the same tick.
      while (waiting(t) && t->next_time == earliest) {
        if (!midi_read_event(t)) {
          t->next_time = MIDI_TRACK_ENDED;
          break;
        }
        if (t->kind == MIDI_END_OF_TRACK) {
          t->next_time = MIDI_TRACK_PARKED;
          break;
        }
        // Other meta events can be left out without losing time, as last_tick still holds the last
        // collected tick and the next event covers the whole gap.
        if (t->kind != MIDI_META || t->tempo_flag) midi_collect_event(song, t, earliest);
        read_delta(t);
      }
    }
  }
}

MidiSong* midi_build_song(const uint8_t* data, int32_t length, MidiReader* reader, int32_t rate) {
  // A division of 0 is refused here because the frames per tick are divided by it below.
  if (!data || length <= 13 || std::memcmp(data, "MThd", 4) != 0 || read_be16(data + 12) == 0) return nullptr;
  auto* song = static_cast<MidiSong*>(std::calloc(1, sizeof(MidiSong)));
  if (!song) return nullptr;
  song->division = read_be16(data + 12);
  song->sample_rate = rate;
  // Until the first tempo event a quarter note lasts 500000 microseconds, the MIDI default.
  song->frames_per_tick = 500000.0 / song->division * rate / 1000000.0;
  if (midi_open(reader, data, length) == 0) midi_step(reader, song);
  midi_reader_reset(reader);
  // Also the way out when midi_open refused the file, since midi_step has then not run.
  if (song->count == 0) {
    midi_free_song(song);
    return nullptr;
  }
  song->end_frame = song->events[song->count - 1].frame + 2 * int64_t{rate};
  return song;
}

void midi_free_song(MidiSong* song) {
  if (!song) return;
  std::free(song->events);
  std::free(song);
}

// ---------------------------------------------------------------------------
// The synthesiser: one FluidSynth instance for every slot, made once.

namespace {

fluid_settings_t* synth_settings = nullptr;
fluid_synth_t* synth = nullptr;
char soundfont_path[512];
// Stays true after a failed search, so that later loads return at once instead of trying the files
// again.
bool soundfont_searched = false;

void silence_synth_log() {
  for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
}

bool search_system_paths = true;

// Loads the SoundFont at path into a new synthesiser: null when it loaded,
// else why not.
const char* try_soundfont(const char* path, int32_t rate) {
  if (!path || !path[0]) return "no file named";
  struct stat st;
  if (stat(path, &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (access(path, R_OK) != 0) return std::strerror(errno);
  // Only SoundFont 2 files go to the loader: its other loaders report to the console themselves.
  if (!fluid_is_soundfont(path)) return "not a SoundFont 2 file";
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return "out of memory";
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid_settings_setint(settings, "synth.polyphony", 64);
  fluid_settings_setnum(settings, "synth.gain", 0.5);  // -6 dB
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  fluid_settings_setint(settings, "synth.audio-channels", 1);
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);  // one user: the audio thread
  fluid_synth_t* s = new_fluid_synth(settings);
  if (!s || fluid_synth_sfload(s, path, 1) == FLUID_FAILED) {
    if (s) delete_fluid_synth(s);
    delete_fluid_settings(settings);
    return "the synthesiser refuses it";
  }
  // The globals are set only on success, so a refused candidate leaves no trace for the next one.
  synth_settings = settings;
  synth = s;
  std::snprintf(soundfont_path, sizeof soundfont_path, "%s", path);
  return nullptr;
}

}  // namespace

void snd_soundfont_search_system(bool on) { search_system_paths = on; }

int snd_soundfont_load(int32_t rate) {
  if (synth) return 1;
  if (soundfont_searched) return 0;
  soundfont_searched = true;
  silence_synth_log();
  // The candidates in order; the first that loads is used. The one the
  // player named is the only one whose failure is worth a line.
  const char* named = std::getenv("DRAVO_SOUNDFONT");
  if (named && named[0]) {
    const char* why = try_soundfont(named, rate);
    if (!why) return 1;
    msg_line("dravo: DRAVO_SOUNDFONT names %s, which does not load (%s); trying the others\n", named, why);
  }
  if (const char* base = plat_base_path()) {
    static const char* const beside[] = {"FluidR3_GM.sf2", "soundfont.sf2", "dravo.sf2", "midi/soundfont.sf2"};
    for (const char* name : beside) {
      char path[1024];
      // The two parts are joined as they stand, so the base path has to end with its separator.
      std::snprintf(path, sizeof path, "%s%s", base, name);
      if (!try_soundfont(path, rate)) return 1;
    }
  }
  static const char* const system_paths[] = {
      "/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
      "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
  if (search_system_paths)
    for (const char* path : system_paths)
      if (!try_soundfont(path, rate)) return 1;
  return 0;
}

const char* snd_soundfont_path() { return synth ? soundfont_path : nullptr; }

void snd_soundfont_unload() {
  // The synthesiser goes before its settings, which it uses for as long as it lives.
  if (synth) delete_fluid_synth(synth);
  if (synth_settings) delete_fluid_settings(synth_settings);
  synth = nullptr;
  synth_settings = nullptr;
  soundfont_path[0] = 0;
  soundfont_searched = false;
}

MidiPlayer* midi_player_new(MidiSong* song, int32_t loop) {
  auto* p = static_cast<MidiPlayer*>(std::calloc(1, sizeof(MidiPlayer)));
  if (!p) return nullptr;
  // The song is borrowed: midi_player_free leaves it alone, and it must outlive the player.
  p->song = song;
  p->loop = loop;
  // The reset is left to the first render, so that the synthesiser is touched on the audio thread.
  p->reset_request = 1;
  return p;
}

void midi_player_free(MidiPlayer* player) { std::free(player); }

namespace {

void send_event(const MidiEvent& e) {
  int channel = e.status & 0x0f;
  switch (e.status & 0xf0) {
    case 0xb0: fluid_synth_cc(synth, channel, e.data1, e.data2); break;
    case 0x80: fluid_synth_noteoff(synth, channel, e.data1); break;
    case 0x90:
      // A note-on of velocity 0 is the MIDI way to write a note-off.
      if (e.data2 == 0) fluid_synth_noteoff(synth, channel, e.data1);
      else fluid_synth_noteon(synth, channel, e.data1, e.data2);
      break;
    case 0xc0:
      // Channel index 9 is the synthesiser's drum channel: its programs come from the drum bank.
      fluid_synth_program_change(synth, channel, e.data1);
      break;
    // Two 7-bit halves, low one first: data bytes 0 and 64 give 8192, the centre position.
    case 0xe0: fluid_synth_pitch_bend(synth, channel, e.data2 * 128 + e.data1); break;
    default: break;  // key and channel pressure are not played
  }
}

void render_frames(float* stereo, int32_t frames) {
  // Both channels go to the same buffer, left from index 0 and right from index 1, each in steps
  // of 2.
  fluid_synth_write_float(synth, frames, stereo, 0, 2, stereo, 1, 2);
}

}  // namespace

// Alternates between sending the events that are due and rendering up to the next one, so notes
// start on their exact frame even inside a block. With the position at 900 and an event at 1000, a
// call for 1024 frames renders 100, sends the event and goes on with the remaining 924.
int32_t midi_player_render(MidiPlayer* p, float* stereo, int32_t frames) {
  if (!synth || !p || !p->song) return 0;
  if (p->reset_request) {
    fluid_synth_system_reset(synth);
    p->reset_request = 0;
  }
  const MidiSong* song = p->song;
  int32_t done = 0;
  while (done < frames) {
    while (p->next_event < song->count && song->events[p->next_event].frame <= p->position)
      send_event(song->events[p->next_event++]);
    int64_t until = p->next_event < song->count ? song->events[p->next_event].frame : song->end_frame;
    if (p->position >= song->end_frame && p->next_event >= song->count) {
      if (!p->loop) break;
      // Notes still held at the end would otherwise sound on into the repeat.
      fluid_synth_all_notes_off(synth, -1);
      p->next_event = 0;
      p->position = 0;
      continue;
    }
    // At least 1 here: the events due have been sent and the end was handled above, so each pass
    // moves forward.
    int64_t span = until - p->position;
    int32_t n = static_cast<int32_t>(span < frames - done ? span : frames - done);
    render_frames(stereo + 2 * done, n);
    p->position += n;
    done += n;
  }
  if (done < frames) std::memset(stereo + 2 * done, 0, sizeof(float) * 2 * size_t(frames - done));
  return done;
}

void snd_midi_stream_callback(void* user_data, SDL_AudioStream* stream, int additional_amount, int) {
  // The cell is read again for every chunk, so a player can be exchanged under the stream's lock
  // without setting a new callback. A null cell renders nothing.
  auto** cell = static_cast<MidiPlayer**>(user_data);
  float buffer[2 * 1024];
  // A stereo float frame is 8 bytes.
  int32_t wanted = additional_amount / 8;
  while (wanted >= 1) {
    int32_t chunk = wanted < 1024 ? wanted : 1024;
    int32_t rendered = midi_player_render(*cell, buffer, chunk);
    // Leaving the stream empty is the sign of the end: mix_into then gets no bytes and stops the
    // track.
    if (rendered <= 0) break;
    SDL_PutAudioStreamData(stream, buffer, rendered * 8);
    wanted -= rendered;
  }
}
