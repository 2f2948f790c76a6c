// demo_sounds OUT_FOLDER: writes the demo game's generated sounds and its song:
//   DEMOSTEP.WAV  a footstep on stone (0.15 s)
//   DEMODOOR.WAV  a heavy door falling shut (0.7 s)
//   DEMOHUM.WAV   the lamp's hum, one second that loops without a seam
//   DEMOCHIM.WAV  a small bell (0.8 s)
//   DEMOSONG.MID  the evening song: a Standard MIDI File of format 0, a
//                 melody over a bass line, eight bars at 96 beats a minute
// The samples are 16-bit mono PCM at 22050 Hz. Everything is computed, so a
// build makes the same bytes every time.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v & 0xFF));
  out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_text(std::vector<uint8_t>* out, const char* text) {
  while (*text) out->push_back(static_cast<uint8_t>(*text++));
}

// Samples from -1 to 1 as a RIFF WAVE file.
std::vector<uint8_t> encode_wav(const std::vector<double>& samples) {
  std::vector<uint8_t> out;
  uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
  put_text(&out, "RIFF");
  put32(&out, 36 + data_size);
  put_text(&out, "WAVEfmt ");
  put32(&out, 16);
  put16(&out, 1);  // PCM
  put16(&out, 1);  // mono
  put32(&out, kRate);
  put32(&out, kRate * 2);
  put16(&out, 2);
  put16(&out, 16);
  put_text(&out, "data");
  put32(&out, data_size);
  for (double s : samples) {
    double c = s > 1 ? 1 : s < -1 ? -1 : s;
    put16(&out, static_cast<uint32_t>(static_cast<int16_t>(std::lround(c * 32000))) & 0xFFFF);
  }
  return out;
}

// A fixed noise source, so that the files never change.
struct Noise {
  uint32_t state = 12345;
  double next() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 9) & 0xFFFF) / 32768.0 - 1.0;
  }
};

std::vector<double> footstep() {
  std::vector<double> s(static_cast<size_t>(kRate * 0.15));
  Noise noise;
  double low = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    low += (noise.next() - low) * 0.18;  // a dull scuff rather than a hiss
    double knock = std::sin(2 * kPi * 95 * t) * std::exp(-t * 60);
    s[i] = (low * 1.6 + knock * 0.6) * std::exp(-t * 28);
  }
  return s;
}

std::vector<double> door() {
  std::vector<double> s(static_cast<size_t>(kRate * 0.7));
  Noise noise;
  double low = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    // The creak of the hinge, then the thud as it closes.
    double creak = t < 0.3 ? std::sin(2 * kPi * (300 + 500 * t) * t) * 0.25 * std::sin(kPi * t / 0.3) : 0;
    double after = t - 0.3;
    double thud = 0;
    if (after >= 0) {
      low += (noise.next() - low) * 0.05;
      thud = (std::sin(2 * kPi * 55 * after) * 0.8 + low * 1.5) * std::exp(-after * 9);
    }
    s[i] = creak + thud;
  }
  return s;
}

// Whole cycles of each partial in one second: the end meets the start.
std::vector<double> hum() {
  std::vector<double> s(kRate);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double wobble = 1 + 0.15 * std::sin(2 * kPi * 3 * t);
    s[i] = (std::sin(2 * kPi * 100 * t) * 0.35 + std::sin(2 * kPi * 200 * t) * 0.15 +
            std::sin(2 * kPi * 300 * t) * 0.08) *
           wobble;
  }
  return s;
}

std::vector<double> chime() {
  std::vector<double> s(static_cast<size_t>(kRate * 0.8));
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double attack = t < 0.005 ? t / 0.005 : 1;
    s[i] = attack * (std::sin(2 * kPi * 880 * t) * 0.45 * std::exp(-t * 5) +
                     std::sin(2 * kPi * 2212 * t) * 0.2 * std::exp(-t * 9) +
                     std::sin(2 * kPi * 1320 * t) * 0.15 * std::exp(-t * 7));
  }
  return s;
}

// ---- The song -----------------------------------------------------------------

struct Note {
  int start, length;  // in ticks
  int channel, key, velocity;
};

void put_vlq(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = v & 0x7F;
  while (v >>= 7) bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n) out->push_back(bytes[--n]);
}

std::vector<uint8_t> encode_song() {
  constexpr int kDivision = 96;  // ticks a quarter note
  constexpr int kBar = 4 * kDivision;
  std::vector<Note> notes;
  // The melody, in A minor: (start in eighths within the song, length in eighths, key).
  struct Step {
    int at, length, key;
  };
  const Step melody[] = {
      {0, 2, 69},  {2, 2, 72},  {4, 3, 76},  {7, 1, 74},  {8, 4, 72},  {12, 2, 71}, {14, 2, 69},
      {16, 2, 67}, {18, 2, 69}, {20, 4, 71}, {24, 2, 72}, {26, 2, 71}, {28, 4, 67},
      {32, 2, 69}, {34, 2, 72}, {36, 3, 76}, {39, 1, 79}, {40, 4, 77}, {44, 2, 76}, {46, 2, 74},
      {48, 2, 72}, {50, 2, 71}, {52, 2, 67}, {54, 2, 71}, {56, 8, 69},
  };
  // Velocities and channel volumes near the top: the synthesiser renders at
  // -6 dB, and the song must be heard beside the sounds of the level.
  for (const Step& m : melody) notes.push_back({m.at * kDivision / 2, m.length * kDivision / 2 - 8, 0, m.key, 120});
  // The bass: one root a bar, played on beats one and three.
  const int roots[8] = {45, 41, 43, 40, 45, 38, 40, 45};
  for (int bar = 0; bar < 8; ++bar)
    for (int beat = 0; beat < 4; beat += 2)
      notes.push_back({bar * kBar + beat * kDivision, 2 * kDivision - 12, 1, roots[bar], 110});

  struct Event {
    int tick;
    int order;  // note offs before note ons at the same tick
    uint8_t bytes[3];
  };
  std::vector<Event> events;
  for (const Note& n : notes) {
    events.push_back({n.start, 1, {static_cast<uint8_t>(0x90 | n.channel), static_cast<uint8_t>(n.key),
                                   static_cast<uint8_t>(n.velocity)}});
    events.push_back({n.start + n.length, 0, {static_cast<uint8_t>(0x80 | n.channel), static_cast<uint8_t>(n.key), 0}});
  }
  for (size_t i = 1; i < events.size(); ++i)  // a stable insertion sort by time
    for (size_t j = i; j > 0; --j) {
      const Event& a = events[j - 1];
      const Event& b = events[j];
      if (a.tick < b.tick || (a.tick == b.tick && a.order <= b.order)) break;
      std::swap(events[j - 1], events[j]);
    }

  std::vector<uint8_t> track;
  // Tempo: 625000 microseconds a quarter note (96 a minute).
  const uint8_t head[] = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x89, 0x68,  // tempo
                          0x00, 0xC0, 11,                            // vibraphone
                          0x00, 0xC1, 32,                            // acoustic bass
                          0x00, 0xB0, 7,    127,                     // channel volumes
                          0x00, 0xB1, 7,    127};
  track.insert(track.end(), std::begin(head), std::end(head));
  int now = 0;
  for (const Event& e : events) {
    put_vlq(&track, static_cast<uint32_t>(e.tick - now));
    now = e.tick;
    track.insert(track.end(), e.bytes, e.bytes + 3);
  }
  put_vlq(&track, static_cast<uint32_t>(8 * kBar - now));  // the song lasts eight whole bars
  const uint8_t end[] = {0xFF, 0x2F, 0x00};
  track.insert(track.end(), std::begin(end), std::end(end));

  std::vector<uint8_t> out;
  put_text(&out, "MThd");
  const uint8_t header[] = {0, 0, 0, 6, 0, 0, 0, 1, 0, kDivision};
  out.insert(out.end(), std::begin(header), std::end(header));
  put_text(&out, "MTrk");
  uint32_t size = static_cast<uint32_t>(track.size());
  const uint8_t length[] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                            static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  out.insert(out.end(), std::begin(length), std::end(length));
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: demo_sounds OUT_FOLDER\n", stderr);
    return 2;
  }
  std::string folder = argv[1];
  struct Output {
    const char* name;
    std::vector<uint8_t> bytes;
  } outputs[] = {
      {"DEMOSTEP.WAV", encode_wav(footstep())}, {"DEMODOOR.WAV", encode_wav(door())},
      {"DEMOHUM.WAV", encode_wav(hum())},       {"DEMOCHIM.WAV", encode_wav(chime())},
      {"DEMOSONG.MID", encode_song()},
  };
  for (const Output& o : outputs)
    if (!write(folder + "/" + o.name, o.bytes)) {
      std::fprintf(stderr, "demo_sounds: cannot write into %s\n", folder.c_str());
      return 1;
    }
  return 0;
}
