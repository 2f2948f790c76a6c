// The interpreter's sound instructions and natives reach the sound front-end.
#include <gtest/gtest.h>

#include "core/audio/mixer.h"
#include "core/audio/sound.h"
#include "core/audio/tests/audio_fixtures.h"
#include "core/engine/sound_hooks.h"
#include "core/options.h"
#include "core/tests/game_folder_fixture.h"
#include "script/base/records.h"
#include "script/tests/vm_fixture.h"

namespace {

using vmtest::Builder;
using vmtest::skill;
using vmtest::TestString;

// Each test gets its own open mixer, connected hooks and known skills, so an instruction run
// through vm_run_action has somewhere to put its sound. The sound state is global, so TearDown
// must undo all of it or voices and options would leak into the next test.
class VmSound : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    // Offline, the test pulls the samples itself with snd_mix_render, so results don't depend on
    // timing.
    ASSERT_EQ(snd_mix_open_offline(44100), 1);
    eng_connect_sound();
    skill("SOUND_VOL", 1024);
    skill("CD_TRACK", 0);
    snd_caps = 0x01;
  }
  void TearDown() override {
    snd_stop_all();
    snd_forget_files();
    snd_mix_close();
    snd_reset();
    snd_caps = 0;
    GameFolder::TearDown();
  }
  // PLAY_SOUNDFILE name, 1.0 at the centre.
  static void play_soundfile(TestString* name) {
    Builder b;
    Instruction* play = b.add(OP_PLAY_SOUNDFILE);
    // The operand is the bare address of the StringDef, so the TestString has to outlive the run.
    Builder::constant(play, 1, static_cast<int64_t>(reinterpret_cast<intptr_t>(&name->def)));
    Builder::constant(play, 2, 1024);
    Builder::constant(play, 3, 0);
    vm_run_action(&b.action);
  }
  static int voices() {
    int n = 0;
    // A slot with a non-zero owner counts as one voice.
    for (const SoundSlot& s : snd_slots) n += s.owner != 0;
    return n;
  }
};

TEST_F(VmSound, PlaySoundfileStartsAVoiceAndStopSoundEndsIt) {
  Bytes wav = constant_wav(4000, 0.5, 44100);
  // Stored in upper case and asked for in lower case, so the lookup has to ignore case.
  write("BEEP.WAV", std::string(wav.begin(), wav.end()));
  TestString name("beep.wav");
  play_soundfile(&name);
  EXPECT_EQ(voices(), 1);
  EXPECT_EQ(msg_error_count, 0);

  Builder stop;
  stop.native(OP_NATIVE_ADDR, vm_stop_sound, 0);
  vm_run_action(&stop.action);
  EXPECT_EQ(voices(), 0);
}

TEST_F(VmSound, AMissingSoundfileIsReportedAndPlaysNothing) {
  TestString name("NONE.WAV");
  play_soundfile(&name);
  EXPECT_EQ(voices(), 0);
  EXPECT_EQ(msg_error_count, 1);
}

// PLAY_CD a, b: a track with both, a pause with a = 0, the track going on
// with b = 0; CD_TRACK follows.
TEST_F(VmSound, PlayCdPlaysPausesAndResumesTheTrack) {
  if (!write_ogg("TRACK3.OGG", sine_wav(44100, 0.5, 441, 44100))) GTEST_SKIP() << "oggenc is not installed";
  opt.oggcd = 1;
  // Points at the skill's own cell, so later reads see what each action left there.
  Fixed* track = &skill("CD_TRACK", 0)->val;
  auto play_cd = [](int64_t a, int64_t b) {
    Builder cd;
    cd.native(OP_NATIVE_2, vm_play_cd, a, b);
    vm_run_action(&cd.action);
  };
  auto level = [] {
    std::vector<float> out(2 * 4096);
    // Rendering 4096 stereo frames also moves the stream on, so every call measures a later
    // stretch.
    snd_mix_render(out.data(), 4096);
    return rms(out, 0, 1024, 4096);
  };
  // 3 * 1024 is 3.0 and selects TRACK3.OGG.
  play_cd(3 * 1024, 1024);
  EXPECT_EQ(*track, 3 * 1024);
  EXPECT_GT(level(), 0.1);
  play_cd(0, 1024);
  EXPECT_EQ(level(), 0.0) << "PLAY_CD 0, n pauses";
  EXPECT_EQ(*track, 3 * 1024) << "a paused track is still the CD's track";
  play_cd(0, 1024);
  EXPECT_EQ(level(), 0.0) << "a second pause keeps it paused";
  play_cd(1024, 0);
  EXPECT_GT(level(), 0.1) << "PLAY_CD n, 0 goes on with the track";
  play_cd(0, 0);
  EXPECT_GT(level(), 0.1) << "PLAY_CD 0, 0 changes nothing";
  EXPECT_EQ(*track, 3 * 1024);
  cd_pause();
  opt.oggcd = 0;
}

TEST_F(VmSound, PlayCdWithoutCdAudioLeavesNoTrack) {
  // Starts at 5.0, so the zero below must have been written by the call.
  Fixed* track = &skill("CD_TRACK", 5 * 1024)->val;
  Builder b;
  b.native(OP_NATIVE_2, vm_play_cd, 2 * 1024, 1024);
  vm_run_action(&b.action);
  EXPECT_EQ(*track, 0);
}

}  // namespace
