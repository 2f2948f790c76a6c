// Standard MIDI File reader, the converter to timed channel events, the SoundFont
// search and the per-slot player that renders songs through the synthesiser.
#pragma once
#include <cstdint>

struct SDL_AudioStream;

// One cursor per MTrk chunk; an array of them ends with a zeroed entry.
struct MidiTrack {
  uint32_t active;          // nonzero for a track
  const uint8_t* position;  // next byte to read
  const uint8_t* end;       // one past the chunk's last byte
  uint8_t running_status;
  uint8_t status;           // status byte of the current event
  uint8_t tempo_flag;       // the current event is a tempo event
  uint8_t tempo[3];         // bytes of the last tempo event
  int32_t data_length;      // of the current event
  const uint8_t* data;
  int32_t delta;            // the last delta time read
  int64_t next_time;        // ticks; MIDI_TRACK_ENDED, MIDI_TRACK_PARKED
  uint8_t kind;             // MidiEventKind of the current event
};
constexpr int64_t MIDI_TRACK_ENDED = -1;
constexpr int64_t MIDI_TRACK_PARKED = 0x7fffffff;  // after its end-of-track event

enum MidiEventKind : uint8_t { MIDI_CHANNEL = 0, MIDI_META = 1, MIDI_SYSEX = 2, MIDI_END_OF_TRACK = 3 };

// The MIDI reader part of a song record.
struct MidiReader {
  MidiTrack* tracks;  // track count + 1 entries, or null
  uint16_t division;  // ticks per quarter note
};

struct MidiEvent {
  int64_t frame;   // at the song's sample rate
  uint8_t status;  // 0x80..0xEF
  uint8_t data1;
  uint8_t data2;   // 0 for program change and channel pressure
};
static_assert(sizeof(MidiEvent) == 16);

struct MidiSong {
  MidiEvent* events;
  int32_t count;
  int32_t capacity;
  int64_t end_frame;  // the last event's frame plus two seconds
  int32_t division;
  int32_t sample_rate;
  int64_t last_tick;
  double frames_per_tick;
  double frame_time;
};

struct MidiPlayer {
  MidiSong* song;
  int32_t next_event;
  int64_t position;  // frames
  int32_t loop;
  int32_t reset_request;  // set by the main thread, cleared by the audio thread
};

// Error codes of midi_open.
constexpr int MIDI_ERR_FORMAT = 99;
constexpr int MIDI_ERR_NO_TRACKS = 100;
constexpr int MIDI_ERR_NOT_MIDI = 101;
constexpr int MIDI_ERR_TRUNCATED = 104;

// A variable-length quantity of at most four bytes; 0 when the chunk ends first or it is longer.
int midi_read_vlq(MidiTrack* track, int32_t* value);
// The next event with running status; 1 with kind, data and length set, 0 when the track ends.
int midi_read_event(MidiTrack* track);
int midi_read_meta(MidiTrack* track);
int midi_skip_sysex(MidiTrack* track);
// The tempo of the track's last tempo event, in microseconds per quarter note.
int32_t midi_tempo(const MidiTrack* track);
int midi_open(MidiReader* reader, const uint8_t* data, int32_t length);
void midi_step(MidiReader* reader, MidiSong* song);
void midi_collect_event(MidiSong* song, const MidiTrack* track, int64_t tick);
// Converts a whole file to a song at the sample rate; null when it holds no channel event.
MidiSong* midi_build_song(const uint8_t* data, int32_t length, MidiReader* reader, int32_t sample_rate);
void midi_free_song(MidiSong* song);
void midi_reader_reset(MidiReader* reader);

// Finds and loads the SoundFont once, for the sample rate; 1 when a synthesiser exists.
int snd_soundfont_load(int32_t sample_rate);
const char* snd_soundfont_path();
// Test hook: forgets the synthesiser so that the next load searches again.
void snd_soundfont_unload();
// Test hook: false leaves the system's SoundFonts out of the search.
void snd_soundfont_search_system(bool on);

MidiPlayer* midi_player_new(MidiSong* song, int32_t loop);
void midi_player_free(MidiPlayer* player);
// Renders up to frames interleaved stereo frames; gives the frames rendered before the song ended.
int32_t midi_player_render(MidiPlayer* player, float* stereo, int32_t frames);
// SDL audio-stream get callback; user_data is the slot's player cell (MidiPlayer**).
void snd_midi_stream_callback(void* user_data, SDL_AudioStream* stream, int additional_amount, int total_amount);
