/*
 * Tests the sound module through its public calls, using samples and songs built in memory and a
 * mixer opened offline, so voices move on as a test renders frames. The fixture lends the module
 * script skills that live here; a test sets a skill cell or option, makes a call or a tick, then
 * reads back the slot, its gains or the rendered frames. Slots, hooks, snd_caps and opt are
 * global, so SetUp and TearDown put them into a known state around each test. Volumes and gains
 * are fixed point, with 1024 as 1.0.
 */
#include "core/audio/sound.h"

#include <gtest/gtest.h>

#include "core/audio/mixer.h"
#include "core/audio/tests/audio_fixtures.h"
#include "core/options.h"
#include "core/tests/game_folder_fixture.h"

// The script's SOUND object as far as these tests need it.
struct SoundDef {
  // Deleting a SoundDef does not free its record, so TearDown frees the record first, while this
  // pointer can still be read.
  SoundRecord* record;
  // The size is the file's length in bytes; kind is 2 for a sample and 4 for a song.
  int32_t size, kind;
};

namespace {

Fixed sound_vol_cell, music_vol_cell, psound_vol_cell, psound_tone_cell, player_z_cell, render_mode_cell;
// SetUp points these two at their cells again for every test, since a test may null one to act as
// a script without that skill.
Fixed* sound_vol_skill;
Fixed* music_vol_skill;
Fixed* psound_vol_skill = &psound_vol_cell;
Fixed* psound_tone_skill = &psound_tone_cell;
Fixed* player_z_skill = &player_z_cell;
Fixed* render_mode_skill = &render_mode_cell;

SoundDef* new_object(SoundRecord* record, int32_t size, int32_t kind) { return new SoundDef{record, size, kind}; }

class Sound : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    ASSERT_EQ(snd_mix_open_offline(44100), 1);
    // The hooks take the addresses of the skill pointers, so a test can swap or null a pointer
    // later without setting the hooks again.
    snd_set_hooks(SoundHooks{&sound_vol_skill, &music_vol_skill, &psound_vol_skill, &psound_tone_skill,
                             &player_z_skill, &render_mode_skill, [](SoundDef* s) { return s->record; }, new_object,
                             [](SoundDef* s) { delete s; }});
    sound_vol_cell = music_vol_cell = 1024;
    sound_vol_skill = &sound_vol_cell;
    music_vol_skill = &music_vol_cell;
    render_mode_cell = 1;
    opt.sound_vol = opt.music_vol = 100;
    snd_open(0x24);
    snd_caps = 0x24;  // sound and music on, whatever SoundFont the machine has
  }
  void TearDown() override {
    // Objects made through new_object are not in the owned list, so the loop below does not
    // release them.
    snd_forget_files();
    // The mixer closes before the records are freed, so that no voice still plays from freed data.
    snd_mix_close();
    for (SoundDef* s : owned) {
      snd_free_record(s->record);
      delete s;
    }
    snd_reset();
    snd_caps = 0;
    opt.sound_vol = opt.music_vol = 100;
    opt.compat368 = 0;
    GameFolder::TearDown();
  }
  SoundDef* sample(const Bytes& file) {
    SoundDef* s = new SoundDef{snd_make_record(2, file.data(), int32_t(file.size())), int32_t(file.size()), 2};
    owned.push_back(s);
    return s;
  }
  SoundDef* song(const Bytes& file) {
    SoundDef* s = new SoundDef{snd_make_record(4, file.data(), int32_t(file.size())), int32_t(file.size()), 4};
    owned.push_back(s);
    return s;
  }
  static float gain_of(int slot) {
    float gain = 0, left = 0, right = 0;
    snd_track_gains(slot, &gain, &left, &right);
    return gain;
  }
  // The result is interleaved stereo: frame n has its left value at 2n and its right value at 2n +
  // 1. Each call also moves the voices on by that many frames.
  std::vector<float> render(int frames) {
    std::vector<float> out(size_t(frames) * 2);
    snd_mix_render(out.data(), frames);
    return out;
  }
  std::vector<SoundDef*> owned;
};

TEST_F(Sound, OpenKeepsTheRequestedBitsTheMixerOffers) {
  bool music = snd_init_midi() != 0;
  EXPECT_EQ(snd_open(0x24), music ? 0x24 : 0x20);
  // The two results differ by 0x14, the bits that need music; 64 and 128 never come back, even
  // when requested.
  EXPECT_EQ(snd_open(0xff), music ? 0x3f : 0x2b);
  EXPECT_EQ(snd_open(64 | 128), 0);  // both switched off
  snd_mix_close();
  EXPECT_STREQ(snd_device_name(), "(no sound device)");
  EXPECT_EQ(snd_midi_missing_message(), nullptr);
}

TEST_F(Sound, PlaySoundGainFollowsTheSkillAndTheSetting) {
  SoundDef* hit = sample(constant_wav(4410, 0.5, 44100));
  // The gain is skill * volume / 1024 * setting / 100, held to 1024, and a result of 0 plays
  // nothing. The expected 440 shows rounding at each step: 300 * 1000 / 1024 = 292.97 becomes 293,
  // and 293 * 1.5 = 439.5 becomes 440. In the same way 100 * 5 / 1024 = 0.49 becomes 0.
  struct Case {
    Fixed skill;
    int32_t volume, setting;
    int32_t gain;  // -1: nothing plays
  } cases[] = {
      {512, 1024, 100, 512}, {512, 1024, 200, 1024}, {1024, 1024, 0, -1},   {1024, 0, 100, -1},
      {1024, 2048, 100, 1024}, {300, 1000, 150, 440}, {1024, 1, 100, 1},   {100, 5, 100, -1},
      {1024, -300, 100, -1},  {1024, 1024, 400, 1024}, {256, 1024, 999, 1024},
  };
  for (const Case& c : cases) {
    sound_vol_cell = c.skill;
    opt.sound_vol = c.setting;
    int32_t slot = snd_play_sound(hit, c.volume, 7, 0, -1);
    if (c.gain < 0) {
      EXPECT_EQ(slot, -1) << c.skill << " " << c.volume << " " << c.setting;
    } else {
      ASSERT_GE(slot, 0) << c.skill << " " << c.volume << " " << c.setting;
      EXPECT_FLOAT_EQ(gain_of(slot), c.gain / 1024.0f) << c.skill << " " << c.volume << " " << c.setting;
    }
    // Clears the voice so that the next case cannot find one left under owner 7.
    snd_stop_all();
  }
  opt.sound_vol = 100;
  sound_vol_skill = nullptr;  // a script without SOUND_VOL plays nothing
  EXPECT_EQ(snd_play_sound(hit, 1024, 7, 0, -1), -1);
  EXPECT_EQ(snd_play_sound(hit, 1024, 7, 0, 1), -1);
  sound_vol_skill = &sound_vol_cell;
  snd_caps = 0x04;  // music only
  EXPECT_EQ(snd_play_sound(hit, 1024, 7, 0, -1), -1);
}

TEST_F(Sound, LoopingVoiceOfAnOwnerChangesWithoutRestarting) {
  std::vector<int16_t> ramp(44100);
  // Each sample value tells its frame: frame 1000 holds 500, and the last holds 22049, which still
  // fits 16 bits.
  for (int i = 0; i < 44100; ++i) ramp[i] = static_cast<int16_t>(i / 2);
  SoundDef* hum = sample(wav_file(ramp, 1, 44100));
  sound_vol_cell = 1024;
  int32_t slot = snd_play_sound(hum, 1024, 42, 0, 1);
  ASSERT_GE(slot, 0);
  render(1000);
  EXPECT_EQ(snd_play_sound(hum, 512, 42, 2048, 1), slot);  // same voice: balance limited to 1024
  float gain = 0, left = 0, right = 0;
  snd_track_gains(slot, &gain, &left, &right);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  EXPECT_FLOAT_EQ(left, 0.0f);
  std::vector<float> out = render(10);
  // The right channel is read because the balance has silenced the left. A voice that had
  // restarted would give about 0 here instead of 0.0076.
  EXPECT_NEAR(out[1], 0.5 * 500 / 32768.0, 1e-4);  // went on from frame 1000
  EXPECT_EQ(snd_play_sound(hum, 0, 42, 0, 1), -1);  // volume 0 stops it
  EXPECT_EQ(snd_slot_find(42), -1);
  EXPECT_EQ(render(10)[1], 0.0f);
  // Starts a new voice, so that the call with no sound has something to stop.
  ASSERT_GE(snd_play_sound(hum, 1024, 42, 0, 1), 0);
  EXPECT_EQ(snd_play_sound(nullptr, 1024, 42, 0, 1), -1);  // no sound stops it too
  EXPECT_EQ(snd_slot_find(42), -1);
}

// Every cell but one starts above its upper limit, which is 1024 for volumes and 2048 for the
// tone; the negative one must rise to 0.
TEST_F(Sound, TickLimitsTheVolumeSkills) {
  music_vol_cell = 2000;
  sound_vol_cell = -5;
  psound_vol_cell = 4000;
  psound_tone_cell = 3000;
  snd_tick();
  EXPECT_EQ(music_vol_cell, 1024);
  EXPECT_EQ(sound_vol_cell, 0);
  EXPECT_EQ(psound_vol_cell, 1024);
  EXPECT_EQ(psound_tone_cell, 2048);
}

TEST_F(Sound, MusicFollowsMusicVolAndTheSetting) {
  if (!snd_init_midi()) GTEST_SKIP() << "no SoundFont";
  Bytes t;
  // Program change, note on and note off on channel 0; the note is released after 24 ticks, so the
  // song is very short.
  event(t, 0, {0xc0, 19});
  event(t, 0, {0x90, 60, 0x64});
  event(t, 24, {0x80, 60, 0x40});
  end_of_track(t);
  SoundDef* tune = song(midi_file({t}));
  ASSERT_NE(tune->record->song, nullptr);
  music_vol_cell = 512;
  snd_music_play(tune, 1024, 0);
  ASSERT_GE(snd_music_slot, 0);
  int slot = snd_music_slot;
  EXPECT_FLOAT_EQ(gain_of(slot), 0.5f);
  EXPECT_GT(rms(render(4096), 0, 1024, 4096), 0.002);
  music_vol_cell = 1024;
  snd_tick();
  EXPECT_EQ(snd_music_slot, slot);  // the same voice, louder
  EXPECT_FLOAT_EQ(gain_of(slot), 1.0f);
  opt.music_vol = 50;
  snd_tick();
  EXPECT_FLOAT_EQ(gain_of(slot), 0.5f);
  // Volume 0 ends the voice but not the request, which is why raising the volume again is enough
  // to bring the song back.
  music_vol_cell = 0;
  snd_tick();
  EXPECT_EQ(snd_music_slot, -1);
  EXPECT_EQ(snd_current_song, nullptr);
  opt.music_vol = 100;
  music_vol_cell = 1024;
  snd_tick();  // the requested song comes back
  EXPECT_GE(snd_music_slot, 0);

  snd_music_play(nullptr, 0, 0);  // PLAY_SONG OFF
  EXPECT_EQ(snd_music_slot, -1);
  snd_music_play(tune, 1024, 1024);  // PLAY_SONG_ONCE
  ASSERT_GE(snd_music_slot, 0);
  // Three seconds run well past the end of the short song, and the ticks after it give a wrong
  // restart its chance to show.
  render(44100 * 3);
  snd_tick();
  snd_tick();
  EXPECT_FALSE(snd_track_playing(snd_music_slot)) << "a song played once does not start again";
  snd_music_play(tune, 1024, 1024);
  EXPECT_TRUE(snd_track_playing(snd_music_slot)) << "until it is asked for again";
  snd_stop_all();
  EXPECT_EQ(snd_music_slot, -1);
}

TEST_F(Sound, ObjectVolumeFallsWithDistance) {
  // Traced for the 256 case: 1024 * (100 - 50) / 100 = 512, then the vertical factor (80 - 40) /
  // 80 halves it to 256. Without the flag, 512 * 3 / 4 = 384.
  struct Case {
    int32_t volume, range, distance, vertical_range, vertical_distance;
    bool flag;
    int32_t expected;
  } cases[] = {
      {1024, 100, 100, 0, 0, true, 0},     // at the edge: nothing
      {1024, 100, 101, 0, 0, true, 0},
      {1024, 100, 50, 0, 0, true, 512},    // half way: half
      {1024, 100, 50, 0, 0, false, 384},   // three quarters of that without flag 0x400
      {1024, 100, 0, 0, 0, true, 1024},
      {1024, 100, 50, 0, 40, true, 512},   // no vertical range: no vertical factor (and no division by 0)
      {1024, 100, 50, -5, 40, true, 512},
      {1024, 100, 50, 80, 40, true, 256},
      {1024, 100, 50, 80, 90, true, 0},
      {1024, 0, 0, 0, 0, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(snd_object_volume(c.volume, c.range, c.distance, c.vertical_range, c.vertical_distance, c.flag),
              c.expected)
        << c.range << " " << c.distance << " " << c.vertical_range << " " << c.vertical_distance;
}

TEST_F(Sound, LoopingObjectSoundStartsAndStopsWithTheRange) {
  SoundDef* hum = sample(constant_wav(4410, 0.5, 44100));
  uint32_t state = 0;
  int32_t pan = 0;
  SoundObjectView thing{};
  thing.owner = 0x1234;
  thing.texture_sound = hum;
  thing.range = 100;
  thing.texture_volume = 1024;
  thing.sloop = true;
  thing.visible_flag = true;
  thing.clipped_or_far = true;
  thing.distance = 50;
  // The stored pan is the projected x: 512 * 1024 / 1024 = 512. The balance takes the opposite
  // sign, so -512 leaves the right side (1024 - 512) / 1024 = 0.5.
  thing.camera_x[0] = 512;
  thing.camera_z[0] = -1024;
  thing.stored_pan[0] = &pan;
  thing.projection = 1024;
  // The call sets looping_bit in this word while the voice runs and clears it when the voice
  // stops.
  thing.state = &state;
  thing.looping_bit = 0x10;
  snd_play_object_sound(thing, nullptr, 0);
  int32_t slot = snd_slot_find(0x1234);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(state, 0x10u);
  EXPECT_EQ(pan, 512);
  float gain = 0, left = 0, right = 0;
  snd_track_gains(slot, &gain, &left, &right);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  EXPECT_FLOAT_EQ(left, 1.0f);
  EXPECT_FLOAT_EQ(right, 0.5f);  // to the left of the camera: balance -512
  thing.camera_z[0] = 600;       // behind the near plane: the stored pan is used
  thing.distance = 0;
  snd_play_object_sound(thing, nullptr, 0);
  EXPECT_EQ(snd_slot_find(0x1234), slot);
  snd_track_gains(slot, &gain, &left, &right);
  EXPECT_FLOAT_EQ(gain, 1.0f);
  EXPECT_FLOAT_EQ(right, 0.5f);
  // Twice the range, so the voice must stop instead of staying on at volume 0.
  thing.distance = 200;
  snd_play_object_sound(thing, nullptr, 0);
  EXPECT_EQ(snd_slot_find(0x1234), -1);
  EXPECT_EQ(state, 0u);

  // A thing with SVDIST 0 high above the player still plays (no vertical factor).
  thing.distance = 50;
  player_z_cell = 0;
  thing.centre_z = 5000;
  snd_play_object_sound(thing, nullptr, 0);
  EXPECT_GE(snd_slot_find(0x1234), 0);
  render_mode_cell = 0;
  snd_play_object_sound(thing, nullptr, 0);
  EXPECT_EQ(snd_slot_find(0x1234), -1);
}

TEST_F(Sound, SoundFilesLoadOncePerNameByTheirExtension) {
  Bytes wav = constant_wav(100, 0.5, 44100);
  write("HIT.WAV", std::string(wav.begin(), wav.end()));
  write("HIT.VOC", "Creative Voice File");
  write("HIT.WAV.BAK", std::string(wav.begin(), wav.end()));
  write("SND.OLD/HIT.WAV", std::string(wav.begin(), wav.end()));
  SoundDef* hit = snd_load_file("HIT.WAV");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, 2);
  EXPECT_EQ(hit->size, int32_t(wav.size()));
  EXPECT_EQ(hit->record->kind, SOUND_RECORD_SAMPLE);
  EXPECT_EQ(snd_load_file("hit.wav"), hit);  // one object per file
  int32_t slot = snd_play_sound(hit, 1024, reinterpret_cast<uint64_t>(hit), 0, -5);
  EXPECT_GE(slot, 0);

  // With compat368 at 0, HIT.WAV.BAK has the extension .WAV.BAK and SND.OLD/HIT.WAV has
  // .OLD/HIT.WAV, so both are refused although the files exist. Each refusal must report exactly
  // one error.
  struct Case {
    const char* file;
    int compat;
    bool loads;
  } cases[] = {{"HIT.VOC", 0, false}, {"NONE.WAV", 0, false}, {"HIT.WAV.BAK", 0, false}, {"HIT.WAV.BAK", 1, true},
                 // The extension runs from the name's first ".", as for a SOUND statement's file.
                 {"SND.OLD/HIT.WAV", 0, false}, {"SND.OLD/HIT.WAV", 1, true}};
  for (const Case& c : cases) {
    opt.compat368 = c.compat;
    msg_error_count = 0;
    SoundDef* s = snd_load_file(c.file);
    EXPECT_EQ(s != nullptr, c.loads) << c.file;
    EXPECT_EQ(msg_error_count, c.loads ? 0 : 1) << c.file;
  }
  snd_forget_files();  // the world release: the voice stops with its record
  // Nothing was rendered since the start, so the 100-frame sample cannot have ended by itself.
  EXPECT_FALSE(snd_track_playing(slot));
}

}  // namespace
