// Small sound files made by the tests: PCM WAV files, Standard MIDI Files built
// from event bytes, and helpers to measure rendered stereo.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void put16le(Bytes& b, uint32_t v) { b.push_back(v & 0xff), b.push_back((v >> 8) & 0xff); }
inline void put32le(Bytes& b, uint32_t v) { put16le(b, v & 0xffff), put16le(b, v >> 16); }
inline void put16be(Bytes& b, uint32_t v) { b.push_back((v >> 8) & 0xff), b.push_back(v & 0xff); }
inline void put32be(Bytes& b, uint32_t v) { put16be(b, v >> 16), put16be(b, v & 0xffff); }

// A 16-bit PCM WAV file of the given interleaved samples.
inline Bytes wav_file(const std::vector<int16_t>& samples, int channels, int rate) {
  Bytes b;
  uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32le(b, 36 + data_size);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32le(b, 16);
  put16le(b, 1);
  put16le(b, channels);
  put32le(b, rate);
  put32le(b, rate * channels * 2);
  put16le(b, channels * 2);
  put16le(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32le(b, data_size);
  for (int16_t s : samples) put16le(b, static_cast<uint16_t>(s));
  return b;
}

// A mono WAV of frames at one constant level (a fraction of full scale).
inline Bytes constant_wav(int frames, double level, int rate) {
  return wav_file(std::vector<int16_t>(frames, static_cast<int16_t>(std::lround(level * 32767))), 1, rate);
}

// A mono WAV of a sine wave (its RMS is amplitude / sqrt 2).
inline Bytes sine_wav(int frames, double amplitude, double frequency, int rate) {
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i)
    samples[i] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
  return wav_file(samples, 1, rate);
}

// Bytes of a variable-length quantity.
inline Bytes vlq(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7f)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7f)));
  return out;
}

// A Standard MIDI File with the tracks' raw bytes (deltas and events).
inline Bytes midi_file(const std::vector<Bytes>& tracks, int format = 0, int division = 96) {
  Bytes b{'M', 'T', 'h', 'd'};
  put32be(b, 6);
  put16be(b, format);
  put16be(b, static_cast<uint32_t>(tracks.size()));
  put16be(b, division);
  for (const Bytes& t : tracks) {
    b.insert(b.end(), {'M', 'T', 'r', 'k'});
    put32be(b, static_cast<uint32_t>(t.size()));
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

// Appends delta time and event bytes to a track.
inline void event(Bytes& track, uint32_t delta, std::initializer_list<uint8_t> bytes) {
  Bytes d = vlq(delta);
  track.insert(track.end(), d.begin(), d.end());
  track.insert(track.end(), bytes);
}
inline void end_of_track(Bytes& track, uint32_t delta = 0) { event(track, delta, {0xff, 0x2f, 0x00}); }

// Root mean square of one channel (0 left, 1 right) over frames [from, to).
inline double rms(const std::vector<float>& stereo, int channel, size_t from, size_t to) {
  double sum = 0;
  to = std::min(to, stereo.size() / 2);
  if (to <= from) return 0;
  for (size_t i = from; i < to; ++i) sum += double(stereo[2 * i + channel]) * stereo[2 * i + channel];
  return std::sqrt(sum / double(to - from));
}

// The first frame from which a window of frames is louder than the threshold, or -1.
inline long onset(const std::vector<float>& stereo, size_t window, double threshold, size_t from = 0) {
  for (size_t i = from; i + window <= stereo.size() / 2; i += window / 4)
    if (rms(stereo, 0, i, i + window) + rms(stereo, 1, i, i + window) > threshold) return long(i);
  return -1;
}

inline const char* test_soundfont() {
  static const char* const candidates[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"};
  for (const char* path : candidates)
    if (FILE* f = std::fopen(path, "rb")) {
      std::fclose(f);
      return path;
    }
  return nullptr;
}

// An Ogg Vorbis file of the WAV, made by the Debian encoder when it is
// installed (false when it is not); "in.wav" is left beside it.
inline bool write_ogg(const std::string& ogg_path, const Bytes& wav) {
  if (std::system("command -v oggenc >/dev/null 2>&1") != 0) return false;
  const size_t slash = ogg_path.rfind('/');
  const std::string wav_path = (slash == std::string::npos ? "" : ogg_path.substr(0, slash + 1)) + "in.wav";
  std::ofstream(wav_path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  std::string command = "oggenc -Q -q 6 -o '" + ogg_path + "' '" + wav_path + "'";
  return std::system(command.c_str()) == 0;
}
