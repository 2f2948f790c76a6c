// Converts arbitrary bytes as a MIDI file: any input must give a song or null, never
// a read outside the data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/audio/midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // An exact-size copy, so that a read one byte past the end is caught.
  auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, data, size);
  MidiReader reader{};
  MidiSong* song = midi_build_song(copy, static_cast<int32_t>(size), &reader, 44100);
  if (song) {
    for (int i = 1; i < song->count; ++i)
      if (song->events[i].frame < song->events[i - 1].frame) std::abort();  // events come in time order
    midi_free_song(song);
  }
  std::free(copy);
  return 0;
}
