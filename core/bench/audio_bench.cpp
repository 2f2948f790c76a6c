// One second of audio per iteration: the "realtime" counter is how many seconds of
// sound one second of work makes (above 1 keeps up with the device).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/audio/mixer.h"
#include "core/audio/tests/audio_fixtures.h"

namespace {

constexpr int kRate = 44100;

// Every slot plays a looping sample, and a 33rd voice is refused.
void BM_MixLoopingVoices(benchmark::State& state) {
  if (!snd_mix_open_offline(kRate)) {
    state.SkipWithError("no SDL audio");
    return;
  }
  Bytes wav = sine_wav(10007, 0.02, 440, 22050);
  SoundRecord* r = snd_new_sample_record();
  snd_load_sample(r, wav.data(), int32_t(wav.size()));
  for (int i = 0; i < SND_SLOTS; ++i) snd_mix_play(r, 1000 + i, 900, (i * 67) % 2049 - 1024, 1);
  benchmark::DoNotOptimize(snd_mix_play(r, 9999, 900, 0, 1));
  std::vector<float> out(size_t(kRate) * 2);
  for (auto _ : state) {
    snd_mix_render(out.data(), kRate);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  snd_mix_close();
  snd_free_record(r);
}
BENCHMARK(BM_MixLoopingVoices)->Unit(benchmark::kMillisecond);

// A dense song: a four-note chord on each of eight channels every sixteenth note.
void BM_RenderDenseSong(benchmark::State& state) {
  if (!snd_soundfont_load(kRate)) {
    state.SkipWithError("no SoundFont");
    return;
  }
  Bytes t;
  for (int c = 0; c < 8; ++c) event(t, 0, {static_cast<uint8_t>(0xc0 | c), static_cast<uint8_t>(c * 8)});
  for (int step = 0; step < 64; ++step)
    for (int c = 0; c < 8; ++c)
      for (int n = 0; n < 4; ++n) {
        uint8_t key = static_cast<uint8_t>(40 + c * 4 + n * 3 + step % 5);
        event(t, 0, {static_cast<uint8_t>(0x90 | c), key, 90});
        event(t, c == 0 && n == 0 ? 24 : 0, {static_cast<uint8_t>(0x80 | c), key, 0});
      }
  end_of_track(t);
  Bytes file = midi_file({t});
  MidiReader reader{};
  MidiSong* song = midi_build_song(file.data(), int32_t(file.size()), &reader, kRate);
  MidiPlayer* player = midi_player_new(song, 1);
  std::vector<float> out(size_t(kRate) * 2);
  for (auto _ : state) {
    for (int at = 0; at < kRate; at += 1024) midi_player_render(player, out.data() + 2 * at, std::min(1024, kRate - at));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  midi_player_free(player);
  midi_free_song(song);
}
BENCHMARK(BM_RenderDenseSong)->Unit(benchmark::kMillisecond);

}  // namespace
