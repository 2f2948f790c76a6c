// Sounds heard as a player hears them: dravo runs a game folder with SDL's disk
// audio driver, and the capture is cut into blocks whose left and right levels
// are compared with what the volume and balance rules give for the things'
// places. Each folder under sound-games/ holds the game and its print file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/audio/tests/audio_fixtures.h"
#include "process.h"

namespace fs = std::filesystem;

namespace {

// ---- The volume and balance rules, worked in the test ----

// Volume of a thing at its distance, in 1/1024 (all values Fixed).
int64_t thing_volume(int64_t volume, int64_t range, int64_t distance, bool visible) {
  int64_t v = ((volume * (range - distance) + 512) >> 10) * 1024 / range;
  return visible ? v : (3 * v) >> 2;
}
// Balance of a thing `side` to the left and `depth` ahead, for the view's
// projection factor f = 1024 / tan(arc / 2) (the default arc is 1.0).
int64_t balance(double side, double depth) {
  double f = 1024.0 / std::tan(0.5);
  double pan = side * 1024.0 / std::max(depth, 0.5);
  return std::lround(std::clamp(pan * -f / 1024.0, -1024.0, 1024.0));
}
struct Level {
  double left, right;
};
// The two channels of a sample at `level` played at a gain and balance.
Level heard(double level, int64_t gain, int64_t bal) {
  double g = level * static_cast<double>(gain) / 1024.0, d = static_cast<double>(bal) / 1024.0;
  return d > 0 ? Level{g * (1 - d), g} : Level{g, g * (1 + d)};
}

// ---- The capture ----

constexpr size_t kBlock = 960;  // frames of one measured block

std::vector<Level> block_levels(const std::string& path) {
  std::vector<Level> blocks;
  std::string raw = read_file(path);
  size_t frames = raw.size() / 4;
  auto sample = [&](size_t i) {
    int16_t v;
    std::memcpy(&v, raw.data() + 2 * i, 2);
    return v / 32768.0;
  };
  for (size_t b = 0; (b + 1) * kBlock <= frames; ++b) {
    double l = 0, r = 0;
    for (size_t i = b * kBlock; i < (b + 1) * kBlock; ++i) {
      l += sample(2 * i) * sample(2 * i);
      r += sample(2 * i + 1) * sample(2 * i + 1);
    }
    blocks.push_back({std::sqrt(l / kBlock), std::sqrt(r / kBlock)});
  }
  return blocks;
}

bool near(double got, double want) { return std::fabs(got - want) <= 0.06 * want + 0.003; }

struct Phase {
  const char* name;
  Level level;
};

// The names of the phases the blocks pass through, in order: a block that
// matches none (a change of gain inside it) is left out, and so is a run of
// fewer than `least` blocks.
std::vector<std::string> phases_heard(const std::vector<Level>& blocks, const std::vector<Phase>& phases, size_t least) {
  std::vector<std::string> seen;
  std::string current;
  size_t run = 0;
  auto close = [&] {
    if (!current.empty() && run >= least && (seen.empty() || seen.back() != current)) seen.push_back(current);
  };
  for (const Level& b : blocks) {
    std::string name;
    for (const Phase& p : phases)
      if (near(b.left, p.level.left) && near(b.right, p.level.right)) name = p.name;
    if (name.empty()) continue;
    if (name != current) {
      close();
      current = name;
      run = 0;
    }
    ++run;
  }
  close();
  return seen;
}

// Runs the game of sound-games/<game> in a fresh folder with the disk audio
// driver, beside HUM.WAV (a second of a steady level, to loop) and the file
// once_file (four tenths of a second, to play once); the capture is
// capture.raw in that folder.
ProcessResult play_sound_game(const std::string& game, const std::string& once_file, std::string* work) {
  *work = make_temp_folder(game);
  if (work->empty()) return {};
  fs::copy(fs::path(E2E_SOURCE_DIR) / "sound-games" / game / "game", *work, fs::copy_options::recursive);
  Bytes hum = constant_wav(44100, 0.5, 44100), once = constant_wav(17640, 0.5, 44100);
  write_file(*work + "/HUM.WAV", std::string(hum.begin(), hum.end()));
  write_file(*work + "/" + once_file, std::string(once.begin(), once.end()));
  return run_process(DRAVO_BIN, {"GAME.QSC", "-OM", "-OCD", "-NM", "-NJ", "-WND"}, *work,
                     {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + *work + "/capture.raw"}, 120);
}

std::string names(const std::vector<std::string>& phases) {
  std::string text;
  for (const std::string& p : phases) text += p + " ";
  return text;
}

TEST(SoundFromThings, LoopingAndOneShotSoundsFollowTheThingsPlaces) {
  std::string work;
  ProcessResult r = play_sound_game("sound-from-things", "VOICE.WAV", &work);
  ASSERT_FALSE(work.empty());
  std::string capture = work + "/capture.raw";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dravo mixer (disk) activated"), std::string::npos) << r.err;
  fs::path source = fs::path(E2E_SOURCE_DIR) / "sound-games" / "sound-from-things";
  EXPECT_EQ(read_file(work + "/sound0.TXT"), read_file((source / "expected" / "sound0.TXT").string()));

  // The drone: SDIST 200, SVOL 1, 80 ahead and 30 to the left (DISTANCE 110),
  // in view; then behind the player, out of view, from the pan kept while it
  // was ahead. The caller: SDIST 100, 40 ahead and 20 to the right (DISTANCE
  // 60), PLAY_SOUND at volume 1.
  const int64_t one = 1024;
  Level ahead = heard(0.5, thing_volume(one, 200 * one, 110 * one, true), balance(30, 80));
  Level behind = heard(0.5, thing_volume(one, 200 * one, 110 * one, false), balance(30, 80));
  Level caller = heard(0.5, thing_volume(one, 100 * one, 60 * one, true), balance(-20, 40));
  ASSERT_GT(ahead.left, 3 * ahead.right) << "the drone is heard on the left";
  ASSERT_GT(caller.right, 3 * caller.left) << "the caller is heard on the right";
  std::vector<Level> blocks = block_levels(capture);
  ASSERT_GT(blocks.size(), 100u) << "capture of " << read_file(capture).size() << " bytes";
  std::vector<Phase> phases = {{"silence", {0, 0}}, {"ahead", ahead}, {"behind", behind}, {"caller", caller}};
  std::vector<std::string> heard_phases = phases_heard(blocks, phases, 5);
  // The voice of the caller is one shot of 0.4 s: silence follows it.
  std::vector<std::string> want = {"silence", "ahead", "behind", "silence", "caller", "silence"};
  if (!heard_phases.empty() && heard_phases.front() != "silence") want.erase(want.begin());
  EXPECT_EQ(heard_phases, want) << names(heard_phases);
  remove_tree(work);
}

// A hut of a data file is built straight ahead of the player and its lamp
// hums; UNBUILD takes it out of the world and the hum stops with it, so the
// bell rung a second later is heard alone, with silence on either side.
TEST(SoundFromThings, AnUnbuiltPieceFallsSilent) {
  std::string work;
  ProcessResult r = play_sound_game("unbuilt-hum", "BELL.WAV", &work);
  ASSERT_FALSE(work.empty());
  std::string capture = work + "/capture.raw";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;

  // The lamp: SDIST 200, SVOL 1, 80 straight ahead, in view. The bell:
  // PLAY_SOUND at volume 0.5.
  const int64_t one = 1024;
  Level hum = heard(0.5, thing_volume(one, 200 * one, 80 * one, true), 0);
  Level bell = heard(0.5, one / 2, 0);
  std::vector<Level> blocks = block_levels(capture);
  ASSERT_GT(blocks.size(), 100u) << "capture of " << read_file(capture).size() << " bytes";
  std::vector<std::string> heard_phases = phases_heard(blocks, {{"silence", {0, 0}}, {"hum", hum}, {"bell", bell}}, 5);
  std::vector<std::string> want = {"silence", "hum", "silence", "bell", "silence"};
  EXPECT_EQ(heard_phases, want) << names(heard_phases);
  remove_tree(work);
}

// CD audio from track2.ogg beside the game: heard, and named by CD_TRACK,
// unless -OCD turns CD audio off, when CD_TRACK answers as without a drive.
TEST(CdAudio, TheTrackPlaysUnlessCdAudioIsOff) {
  struct Case {
    bool cd_off;
    const char* track;  // what CD_TRACK said while the track would play
  };
  for (const Case c : {Case{false, "2.000"}, Case{true, "0.000"}}) {
    SCOPED_TRACE(c.cd_off ? "-OCD" : "CD audio on");
    std::string work = make_temp_folder("cd-track");
    ASSERT_FALSE(work.empty());
    fs::copy(fs::path(E2E_SOURCE_DIR) / "sound-games" / "cd-track" / "game", work, fs::copy_options::recursive);
    if (!write_ogg(work + "/track2.ogg", sine_wav(3 * 44100, 0.5, 441, 44100))) {
      remove_tree(work);
      GTEST_SKIP() << "oggenc is not installed";
    }
    std::vector<std::string> args = {"GAME.QSC", "-OGGCD", "-OM", "-NM", "-NJ", "-WND"};
    if (c.cd_off) args.push_back("-OCD");
    ProcessResult r = run_process(DRAVO_BIN, args, work,
                                  {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + work + "/capture.raw"}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(work + "/track0.TXT"), c.track);
    std::vector<Level> blocks = block_levels(work + "/capture.raw");
    ASSERT_GT(blocks.size(), 50u);
    double loudest = 0;
    for (const Level& b : blocks) loudest = std::max({loudest, b.left, b.right});
    // The sine's level is 0.35; the mixer adds nothing else.
    if (c.cd_off)
      EXPECT_EQ(loudest, 0.0);
    else
      EXPECT_GT(loudest, 0.25);
    remove_tree(work);
  }
}

}  // namespace
