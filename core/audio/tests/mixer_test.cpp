/*
 * Tests the mixer: voices on slots, their gain and balance, samples and songs held in records,
 * music streamed from Ogg files, and the path to an audio device. Most tests open the mixer
 * offline at 44100 Hz, start voices and pull the frames themselves, so results depend on frame
 * counts and not on the clock. One test renders on a second thread while slots change, and one
 * lets SDL's disk driver do the pulling. The mixer is shared by the whole process, so it is closed
 * at the end of each test.
 */
#include "core/audio/mixer.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/audio/tests/audio_fixtures.h"
#include "core/options.h"

namespace {

// Opens an offline mixer for each test and owns the records made through sample, which tests
// therefore don't free themselves.
class Mixer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(snd_mix_open_offline(44100), 1); }
  void TearDown() override {
    // The mixer closes before the records go, since voices may still be playing them when a test
    // ends.
    snd_mix_close();
    for (SoundRecord* r : records) snd_free_record(r);
  }
  // The record is kept whatever the load makes of the file, so broken files can go through here
  // too.
  SoundRecord* sample(const Bytes& file) {
    SoundRecord* r = snd_new_sample_record();
    snd_load_sample(r, file.data(), int32_t(file.size()));
    records.push_back(r);
    return r;
  }
  std::vector<float> render(int frames) {
    std::vector<float> out(size_t(frames) * 2);
    snd_mix_render(out.data(), frames);
    return out;
  }
  std::vector<SoundRecord*> records;
};

// Gain is volume / 1024, held between 0 and 1. Balance only ever lowers one side: a positive value
// takes balance / 1024 off the left, a negative one off the right, so 512 gives 0.5 and 1. Values
// beyond 1024 either way act like 1024.
TEST_F(Mixer, GainAndBalanceFollowVolumeAndBalance) {
  struct Case {
    int32_t volume, balance;
    float gain, left, right;
  } cases[] = {
      {1023, 0, 1023 / 1024.0f, 1, 1}, {1024, 0, 1, 1, 1},       {5000, 0, 1, 1, 1},     {512, 0, 0.5f, 1, 1},
      {0, 0, 0, 1, 1},                 {-7, 0, 0, 1, 1},          {1024, 512, 1, 0.5f, 1}, {1024, -512, 1, 1, 0.5f},
      {1024, -1024, 1, 1, 0},          {1024, 1024, 1, 0, 1},     {1024, 4096, 1, 0, 1},  {1024, -4096, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // -1 is outside the range of results, so an output that is not written shows up as a failure.
    float gain = -1, left = -1, right = -1;
    snd_track_set_gain_pan(3, c.volume, c.balance);
    snd_track_gains(3, &gain, &left, &right);
    EXPECT_FLOAT_EQ(gain, c.gain) << c.volume << " " << c.balance;
    EXPECT_FLOAT_EQ(left, c.left) << c.volume << " " << c.balance;
    EXPECT_FLOAT_EQ(right, c.right) << c.volume << " " << c.balance;
  }
}

TEST_F(Mixer, VoicesSoundAtTheirGainsAndAddUp) {
  SoundRecord* half = sample(constant_wav(44100, 0.5, 44100));
  ASSERT_EQ(half->kind, SOUND_RECORD_SAMPLE);
  EXPECT_EQ(snd_sample_frames(half), 44100);
  struct Case {
    int32_t volume, balance;
    double left, right;
  } cases[] = {{1024, 0, 0.5, 0.5}, {512, 0, 0.25, 0.25}, {1024, 512, 0.25, 0.5}, {1024, -1024, 0.5, 0.0}};
  // The RMS of a constant signal is its level, so the expected values are plain products: at
  // volume 1024 and balance 512 the left is 0.5 * 1 * 0.5 = 0.25.
  for (const Case& c : cases) {
    int slot = snd_mix_play(half, 1, c.volume, c.balance, 0);
    ASSERT_EQ(slot, 0);
    std::vector<float> out = render(1024);
    EXPECT_NEAR(rms(out, 0, 0, 1024), c.left, 1e-3) << c.volume << " " << c.balance;
    EXPECT_NEAR(rms(out, 1, 0, 1024), c.right, 1e-3) << c.volume << " " << c.balance;
    // Frees slot 0, which the next round expects to get again.
    snd_stop_channels();
  }
  ASSERT_EQ(snd_mix_play(half, 1, 1024, 0, 0), 0);
  ASSERT_EQ(snd_mix_play(half, 2, 512, 0, 0), 1);
  // Both voices are at the centre: 0.5 + 0.5 * 0.5 = 0.75.
  EXPECT_NEAR(rms(render(1024), 0, 0, 1024), 0.75, 1e-3);
}

TEST_F(Mixer, SamplesAreConvertedToTheMixerFormat) {
  std::vector<int16_t> stereo;
  // Opposite signs on the two channels: a conversion that mixed them together would give silence,
  // and one that swapped them would turn the signs round.
  for (int i = 0; i < 2205; ++i) stereo.push_back(16384), stereo.push_back(-16384);
  SoundRecord* r = sample(wav_file(stereo, 2, 22050));
  // A tenth of a second becomes 4410 frames at the mixer's 44100 Hz, give or take a few at the
  // resampler's edges.
  EXPECT_NEAR(double(snd_sample_frames(r)), 4410, 8);
  ASSERT_GE(snd_mix_play(r, 1, 1024, 0, 0), 0);
  std::vector<float> out = render(2000);
  // Frame 1000 is well inside the sound, away from those edges.
  EXPECT_NEAR(out[2 * 1000], 0.5, 0.01);
  EXPECT_NEAR(out[2 * 1000 + 1], -0.5, 0.01);
}

// The looping voice is turned fully to the left, so the right channel carries the one-shot alone.
// On the left they add to 1.0 for 300 frames, and then the loop stays at 0.5 for the rest of the
// 2000.
TEST_F(Mixer, OneShotVoicesEndAndLoopingOnesGoOn) {
  SoundRecord* short_sound = sample(constant_wav(300, 0.5, 44100));
  int once = snd_mix_play(short_sound, 1, 1024, 0, 0);
  int looped = snd_mix_play(short_sound, 2, 1024, -1024, 1);
  ASSERT_EQ(once, 0);
  ASSERT_EQ(looped, 1);
  std::vector<float> out = render(2000);
  EXPECT_NEAR(rms(out, 1, 0, 300), 0.5, 1e-3);
  EXPECT_EQ(rms(out, 1, 300, 2000), 0.0);         // the one-shot ended
  EXPECT_NEAR(rms(out, 0, 0, 300), 1.0, 1e-3);  // both on the left at first
  EXPECT_NEAR(rms(out, 0, 300, 2000), 0.5, 1e-3);  // then the loop alone, at its level
  EXPECT_FALSE(snd_track_playing(0));
  EXPECT_TRUE(snd_track_playing(1));
  // The finished voice's slot is taken back for the next voice.
  EXPECT_EQ(snd_mix_play(short_sound, 3, 1024, 0, 0), 0);
  EXPECT_EQ(snd_slots[0].owner, 3u);
}

TEST_F(Mixer, ThirtyThirdLoopingVoiceWaitsForAFreeSlot) {
  SoundRecord* r = sample(constant_wav(100, 0.01, 44100));
  // Owners count from 100 while slots count from 0, so the two numbers can't be confused below.
  for (int i = 0; i < SND_SLOTS; ++i) ASSERT_EQ(snd_mix_play(r, 100 + i, 1024, 0, 1), i);
  EXPECT_EQ(snd_mix_play(r, 200, 1024, 0, 1), -1);
  // More than forty passes of the 100-frame sample, enough for a one-shot to have finished and
  // freed its slot.
  render(4096);
  EXPECT_EQ(snd_mix_play(r, 200, 1024, 0, 1), -1);  // looping voices never finish
  // Takes the owner, not the slot: owner 105 sits in slot 5, which the waiting voice then gets.
  snd_slot_stop(105);
  EXPECT_EQ(snd_mix_play(r, 200, 1024, 0, 1), 5);
  // A slot's track number is one more than its index.
  EXPECT_EQ(snd_slots[5].track, 6);
}

TEST_F(Mixer, BrokenSamplesStaySilent) {
  Bytes wav = constant_wav(100, 0.5, 44100);
  Bytes no_format = wav;
  // Byte 12 is where the name of the format chunk stands; without it the samples can't be
  // interpreted.
  std::copy_n("JUNK", 4, no_format.begin() + 12);
  Bytes no_data = wav;
  // Cuts the file to its 44-byte header. The four bytes at 40 are the data size, set to 0 to agree
  // with that.
  no_data.resize(44);
  no_data[40] = no_data[41] = no_data[42] = no_data[43] = 0;
  Bytes ogg_header_only{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {{"empty", {}},
               {"unknown", Bytes(64, 'x')},
               {"WAV without a format chunk", no_format},
               {"WAV without samples", no_data},
               {"WAV cut short", Bytes(wav.begin(), wav.begin() + 30)},
               {"broken Ogg", ogg_header_only}};
  for (const Case& c : cases) {
    SoundRecord* r = sample(c.file);
    // A failed load leaves the record in place but empty, with no audio and kind 0, and playing it
    // gives -1 without taking a slot.
    EXPECT_EQ(r->audio, nullptr) << c.what;
    EXPECT_EQ(r->kind, 0u) << c.what;
    EXPECT_EQ(snd_mix_play(r, 1, 1024, 0, 0), -1) << c.what;
  }
  EXPECT_EQ(snd_mix_play(nullptr, 1, 1024, 0, 0), -1);
  // The sample itself is good here; an owner of 0 is reason enough to refuse it.
  EXPECT_EQ(snd_mix_play(sample(wav), 0, 1024, 0, 0), -1);  // no owner
}

TEST_F(Mixer, FreeingARecordStopsItsVoices) {
  SoundRecord* r = sample(constant_wav(1000, 0.5, 44100));
  // The voice loops, so the silence below can only come from freeing the sample. The emptied
  // record is still in the list, and TearDown frees it like the others.
  ASSERT_EQ(snd_mix_play(r, 1, 1024, 0, 1), 0);
  snd_mix_free_sample(r);
  EXPECT_EQ(r->audio, nullptr);
  EXPECT_EQ(r->kind, 0u);
  EXPECT_EQ(rms(render(1024), 0, 0, 1024), 0.0);
}

// Runs each test inside its own temporary folder, because CD tracks are opened by a bare file name
// such as TRACK3.OGG. It also switches on the option that lets them play.
class MixerFiles : public Mixer {
 protected:
  void SetUp() override {
    Mixer::SetUp();
    char templ[] = "/tmp/velmor_audio_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    folder = templ;
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    opt.oggcd = 1;
    opt.music_vol = 100;
  }
  void TearDown() override {
    // The mixer closes first, which ends a track that is still streaming. The working folder is
    // then restored before the temporary one is removed.
    Mixer::TearDown();
    opt.oggcd = 0;
    opt.music_vol = 100;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  // The :: is needed: this member hides the helper of the same name, and without it the function
  // would call itself.
  bool write_ogg(const std::string& name, const Bytes& wav) { return ::write_ogg(name, wav); }
  Bytes read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder;
  std::filesystem::path previous;
};

TEST_F(MixerFiles, OggSamplesAreDecodedAhead) {
  if (!write_ogg("s.ogg", sine_wav(22050, 0.5, 441, 22050))) GTEST_SKIP() << "oggenc is not installed";
  SoundRecord* r = sample(read("s.ogg"));
  ASSERT_EQ(r->kind, SOUND_RECORD_SAMPLE);
  // One second at 22050 Hz becomes 44100 frames at the mixer's rate; the tolerance covers the
  // resampler.
  EXPECT_NEAR(double(snd_sample_frames(r)), 44100, 64);
  ASSERT_GE(snd_mix_play(r, 1, 1024, 0, 0), 0);
  // The sine's RMS is 0.5 / sqrt 2 = 0.3536. The first half of the render is left out to stay
  // clear of the start.
  EXPECT_NEAR(rms(render(8192), 0, 4096, 8192), 0.3536, 0.01);
}

TEST_F(MixerFiles, CdTrackStreamsAtTheMusicSettingUntilItEnds) {
  cd_play_track(3);  // no file: silent
  EXPECT_EQ(cd_current_track(), 0);
  if (!write_ogg("TRACK3.OGG", sine_wav(44100, 0.5, 441, 44100))) GTEST_SKIP() << "oggenc is not installed";
  struct Case {
    int32_t music_vol;
    double level;
  } cases[] = {{50, 0.1768}, {100, 0.3536}, {200, 0.3536}};
  for (const Case& c : cases) {
    opt.music_vol = c.music_vol;
    cd_play_track(3);
    ASSERT_EQ(cd_current_track(), 3) << c.music_vol;
    EXPECT_NEAR(rms(render(8192), 0, 2048, 8192), c.level, 0.01) << c.music_vol;
  }
  cd_pause();
  EXPECT_EQ(rms(render(2048), 0, 0, 2048), 0.0);
  EXPECT_EQ(cd_current_track(), 3);  // paused still counts as playing
  // Changed while paused, to show that the new volume holds after the resume without starting the
  // track again.
  opt.music_vol = 50;
  cd_resume();
  EXPECT_NEAR(rms(render(2048), 0, 0, 2048), 0.1768, 0.01);
  // The file has 44100 frames and some have already played, so this runs past its end and the
  // current track goes back to 0.
  render(44100);
  EXPECT_EQ(cd_current_track(), 0);
  opt.oggcd = 0;
  cd_play_track(3);
  EXPECT_EQ(cd_current_track(), 0);  // only with -OGGCD
}

// --- Songs on slots ------------------------------------------------------------

Bytes organ_song(int key) {
  // The key is released after 48 ticks, a quarter of a second at the default tempo, so a song on a
  // slot is soon in its release.
  Bytes t;
  event(t, 0, {0xc0, 19});
  event(t, 0, {0x90, static_cast<uint8_t>(key), 0x64});
  event(t, 48, {0x80, static_cast<uint8_t>(key), 0x40});
  end_of_track(t);
  return midi_file({t});
}

// Stopping, starting and freeing songs must hold up against a render running at the same moment,
// as happens when the audio device pulls on its own thread. What is heard in the meantime is not
// checked, only the slots and that nothing breaks.
TEST_F(Mixer, SongsReplacedOnASlotWhileItRendersNeverBreak) {
  if (!snd_soundfont_load(44100)) GTEST_SKIP() << "no SoundFont";
  std::vector<SoundRecord*> songs;
  for (int k = 0; k < 4; ++k) {
    Bytes file = organ_song(60 + k);
    SoundRecord* r = snd_new_song_record();
    snd_load_midi(r, file.data(), int32_t(file.size()));
    ASSERT_EQ(r->kind, SOUND_RECORD_SONG);
    records.push_back(r);
    songs.push_back(r);
  }
  ASSERT_EQ(snd_mix_play(songs[0], 1, 1024, 0, 1), 0);
  EXPECT_GT(rms(render(4096), 0, 1024, 4096), 0.005);
  // This song loops on slot 1 under another owner, untouched by the replacing below until it is
  // freed halfway.
  ASSERT_EQ(snd_mix_play(songs[3], 2, 1024, 0, 1), 1);
  std::atomic<bool> done{false};
  std::thread puller([&] {
    std::vector<float> buffer(2 * 512);
    while (!done) snd_mix_render(buffer.data(), 512);
  });
  for (int i = 0; i < 300; ++i) {
    snd_slot_stop(1);
    // i % 3 picks from the first three songs only, because the fourth is freed at 150 and must not
    // be started again. Slot 0 has to be free at once after the stop, even if a render is under
    // way.
    ASSERT_EQ(snd_mix_play(songs[i % 3], 1, 1024, 0, i % 2), 0);
    if (i == 150) snd_mix_free_song(songs[3]);  // a song freed while it plays on another slot
  }
  // The freed song looped, so its voice can have ended only by the freeing.
  EXPECT_FALSE(snd_track_playing(1));
  done = true;
  // The thread must have finished before TearDown closes the mixer and frees the records.
  puller.join();
}

}  // namespace

namespace {

// The real device path, captured by SDL's disk driver in its own fixed format (16-bit stereo).
TEST(MixerDevice, DiskDriverCapturesTheVoiceAtItsGain) {
  // This test has no fixture, so it makes sure itself that no offline mixer is open; the hints
  // must be in place before the device opens.
  snd_mix_close();
  char folder[] = "/tmp/velmor_disk_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string capture = std::string(folder) + "/out.raw";
  const char* const hints[][2] = {{SDL_HINT_AUDIO_DRIVER, "disk"}, {SDL_HINT_AUDIO_DISK_OUTPUT_FILE, capture.c_str()}};
  for (const auto& hint : hints) SDL_SetHintWithPriority(hint[0], hint[1], SDL_HINT_OVERRIDE);
  ASSERT_EQ(snd_init_sound(), 0x229);
  EXPECT_STREQ(snd_device_name(), "dravo mixer (disk)");
  int rate = snd_mix_rate();
  SoundRecord* r = snd_new_sample_record();
  // Made at the rate the device was opened with, so the sound lasts a tenth of a second without
  // resampling.
  Bytes wav = constant_wav(rate / 10, 0.5, rate);
  snd_load_sample(r, wav.data(), int32_t(wav.size()));
  ASSERT_EQ(snd_mix_play(r, 1, 512, 512, 0), 0);
  // The device pulls in real time on its own, so the test waits, but for no more than about two
  // seconds.
  for (int i = 0; i < 200 && snd_track_playing(0); ++i) SDL_Delay(10);
  EXPECT_FALSE(snd_track_playing(0)) << "the voice has played to its end";
  // Closing ends the capture before it is read back, and lets go of the record before it is freed.
  snd_mix_close();
  snd_free_record(r);
  for (const auto& hint : hints) SDL_ResetHint(hint[0]);
  std::vector<float> out;
  if (FILE* in = std::fopen(capture.c_str(), "rb")) {
    int16_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof(int16_t), 4096, in)) > 0)
      for (size_t i = 0; i < n; ++i) out.push_back(buffer[i] / 32768.0f);
    std::fclose(in);
  }
  std::filesystem::remove_all(folder);
  long start = onset(out, 64, 0.01);
  ASSERT_GE(start, 0) << out.size() / 2 << " frames captured";
  // The onset is only roughly known, so 256 frames are left out at both ends to keep the edges of
  // the sound out of the average.
  size_t from = size_t(start) + 256, to = size_t(start) + size_t(rate) / 10 - 256;
  // Right gets 0.5 * 0.5 = 0.25, and left half of that again, 0.125.
  EXPECT_NEAR(rms(out, 0, from, to), 0.125, 2e-3);  // gain 0.5, left 0.5 at balance 512
  EXPECT_NEAR(rms(out, 1, from, to), 0.25, 2e-3);
  // This window begins 256 frames after the sound's expected end: `to` lies 256 before it, and 512
  // are added.
  EXPECT_LT(rms(out, 1, to + 512, to + 2000), 1e-3);
}

}  // namespace

namespace {

// All three sources are shut off, the loaded SoundFont, the variable and the system folders, so
// songs have nothing to play through. Sound must still start, and the message must tell the user
// what to do.
TEST(MixerWithoutSoundFont, SongsAreSilentAndTheHintNamesWhatWorks) {
  snd_mix_close();
  snd_soundfont_unload();
  unsetenv("DRAVO_SOUNDFONT");
  snd_soundfont_search_system(false);
  ASSERT_EQ(snd_mix_open_offline(44100), 1);
  EXPECT_EQ(snd_init_sound(), 0x229);
  EXPECT_EQ(snd_init_midi(), 0);
  EXPECT_STREQ(snd_midi_device_name(), "(no MIDI device)");
  EXPECT_STREQ(snd_midi_missing_message(),
               "dravo: MIDI needs a SoundFont, and none was found.\n"
               "       Keep one named `soundfont.sf2` beside the executable, install a General MIDI SoundFont in "
               "/usr/share/sounds/sf2, or set DRAVO_SOUNDFONT to one.\n"
               "       Sound effects are unaffected.");
  Bytes t;
  event(t, 0, {0x90, 60, 100});
  end_of_track(t);
  Bytes file = midi_file({t});
  SoundRecord* r = snd_make_record(4, file.data(), int32_t(file.size()));
  ASSERT_NE(r, nullptr);
  // The record is made all the same, but without a song, and playing it is refused like a broken
  // sample.
  EXPECT_EQ(r->song, nullptr);
  EXPECT_EQ(snd_mix_play(r, 1, 1024, 0, 1), -1);
  snd_free_record(r);
  snd_mix_close();
  // Put back for the tests that run after this one in the same process.
  snd_soundfont_search_system(true);
  snd_soundfont_unload();
}

}  // namespace
