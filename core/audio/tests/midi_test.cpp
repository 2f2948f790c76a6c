/*
 * Tests the reader that turns Standard MIDI File bytes into a list of events timed in audio
 * frames, and the player that renders such a list through a SoundFont. The reader tests build
 * files byte by byte and compare the events that come out, so they need no SoundFont. The player
 * tests share a fixture that names a SoundFont in the environment, renders songs in blocks and
 * judges them by loudness in chosen frame windows. The last test sets the output beside that of
 * the `fluidsynth` program. The loaded SoundFont is shared by the whole process, so the fixture
 * unloads it before and after each test.
 */
#include "core/audio/midi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

#include "core/audio/tests/audio_fixtures.h"

namespace {

using Event = std::tuple<int64_t, int, int, int>;  // frame, status, data1, data2

// Builds a song from the file and flattens its events into tuples that compare with ==. A file
// that gives no song returns an empty list, the same as a song with no events.
std::vector<Event> events_of(const Bytes& file, int rate = 44100) {
  // An exact-size heap copy, so that any read past the end shows under the sanitizer.
  auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
  std::copy(file.begin(), file.end(), data);
  MidiReader reader{};
  MidiSong* song = midi_build_song(data, static_cast<int32_t>(file.size()), &reader, rate);
  std::vector<Event> out;
  if (song)
    for (int i = 0; i < song->count; ++i)
      out.emplace_back(song->events[i].frame, song->events[i].status, song->events[i].data1, song->events[i].data2);
  midi_free_song(song);
  std::free(data);
  // Checked after success and failure alike: midi_build_song must not leave the reader's track
  // table behind.
  EXPECT_EQ(reader.tracks, nullptr);
  return out;
}

TEST(MidiReader, ConvertsEventsToFramesWithTempoRunningStatusAndSysex) {
  Bytes t;
  // The sysex event carries its own length (5) and must be skipped whole; it has no entry in the
  // expected list.
  event(t, 0, {0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7});  // GM reset first
  event(t, 0, {0xc0, 0x13});
  event(t, 0, {0x90, 0x3c, 0x64});
  // The status byte is left out, so 0x90 carries over from the event before. The reader keeps it
  // as a note-on with velocity 0 and does not rewrite it to 0x80; the expected list has {22050,
  // 0x90, 0x3c, 0}.
  event(t, 96, {0x3c, 0x00});                    // running status, velocity 0
  event(t, 0, {0xff, 0x51, 0x03, 0x0f, 0x42, 0x40});  // 1000000 us a quarter: half speed from here
  event(t, 0, {0xff, 0x01, 0x02, 'h', 'i'});     // text: skipped
  event(t, 96, {0x90, 0x40, 0x64});
  event(t, 96, {0x80, 0x40, 0x00});
  end_of_track(t);
  event(t, 0, {0x90, 0x50, 0x50});  // after the end of the track: never read
  // 96 ticks at 120 beats a minute are half a second: 22050 frames; after the change, a second.
  std::vector<Event> expected = {{0, 0xc0, 0x13, 0}, {0, 0x90, 0x3c, 0x64}, {22050, 0x90, 0x3c, 0},
                                 {66150, 0x90, 0x40, 0x64}, {110250, 0x80, 0x40, 0}};
  EXPECT_EQ(events_of(midi_file({t})), expected);

  Bytes twice = midi_file({t});
  MidiReader reader{};
  // The same bytes at 48000 Hz, built directly because events_of does not hand out end_frame.
  MidiSong* song = midi_build_song(twice.data(), int32_t(twice.size()), &reader, 48000);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->events[2].frame, 24000);
  // The last event falls at 0.5 + 1 + 1 = 2.5 seconds, frame 120000, and the song's end lies two
  // seconds after it, at 216000.
  EXPECT_EQ(song->end_frame, 120000 + 2 * 48000);
  midi_free_song(song);
}

// Events of different tracks at the same tick must come out in the order of the tracks in the
// file, and within a track in their own order. At tick 10 the note-off of the first track
// therefore precedes the pitch bend of the second, although both tracks reach that tick by
// different deltas.
TEST(MidiReader, MergesTracksInTimeThenFileOrder) {
  Bytes a, b;
  event(a, 0, {0x90, 0x30, 0x10});
  event(a, 10, {0x80, 0x30, 0x00});
  end_of_track(a);
  event(b, 0, {0x91, 0x40, 0x20});
  event(b, 0, {0xb1, 0x07, 0x64});
  event(b, 5, {0x91, 0x41, 0x20});
  event(b, 5, {0xe1, 0x00, 0x40});
  end_of_track(b);
  // Kept in thousandths so that integer division gives the truncated frame: ten ticks are 2296875
  // / 1000 = 2296, and five ticks are 2296875 / 2000 = 1148 (from 1148.4375).
  const int64_t f = 2296875;  // ten ticks of 229.6875 frames, times 1000
  std::vector<Event> expected = {{0, 0x90, 0x30, 0x10}, {0, 0x91, 0x40, 0x20}, {0, 0xb1, 0x07, 0x64},
                                 {f / 2000, 0x91, 0x41, 0x20}, {f / 1000, 0x80, 0x30, 0}, {f / 1000, 0xe1, 0, 0x40}};
  EXPECT_EQ(events_of(midi_file({a, b}, 1)), expected);
}

// Damage in one track must cost only the rest of that track. Events read before the damage stay,
// and the next track, found by the chunk length, is read in full.
TEST(MidiReader, DamagedTracksEndWhereTheirChunkEnds) {
  struct Case {
    const char* what;
    Bytes broken_track;
  } cases[] = {
      {"sysex longer than its chunk", {0x00, 0x90, 0x3c, 0x64, 0x00, 0xf0, 0x64, 0x01, 0x02}},
      {"meta longer than its chunk", {0x00, 0x90, 0x3c, 0x64, 0x00, 0xff, 0x01, 0x70, 'x'}},
      {"event bytes past its chunk", {0x00, 0x90, 0x3c, 0x64, 0x00, 0x90, 0x3c}},
      {"delta of five bytes", {0x00, 0x90, 0x3c, 0x64, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3d, 0x64}},
      {"data byte without a status", {0x00, 0x3c, 0x64, 0x00, 0x90, 0x3c, 0x64}},
      {"undefined status", {0x00, 0x90, 0x3c, 0x64, 0x00, 0xf4, 0x00, 0x90, 0x3d, 0x64}},
  };
  // The healthy track plays on channel 1 (0x91), so its note can't be mistaken for one from the
  // broken track.
  Bytes next;
  event(next, 0, {0x91, 0x50, 0x40});
  end_of_track(next);
  for (const Case& c : cases) {
    std::vector<Event> got = events_of(midi_file({c.broken_track, next}, 1));
    std::vector<Event> expected = {{0, 0x90, 0x3c, 0x64}, {0, 0x91, 0x50, 0x40}};
    // Here the damage comes first, so the broken track gives nothing, not even the well-formed
    // note-on further along.
    if (std::string(c.what) == "data byte without a status") expected.erase(expected.begin());
    EXPECT_EQ(got, expected) << c.what;
  }
}

// 0x0fffffff is the largest delta that four bytes can hold. Eight of them add up to 2147483640,
// just inside a signed 32-bit integer; the ninth brings the sum to 2415919095 and would wrap a
// 32-bit tick counter to a negative time.
TEST(MidiReader, TickSumsBeyondThirtyOneBitsKeepCounting) {
  Bytes t;
  for (int i = 0; i < 9; ++i) event(t, 0x0fffffff, {0xb0, 0x07, static_cast<uint8_t>(i)});
  end_of_track(t);
  std::vector<Event> got = events_of(midi_file({t}));
  ASSERT_EQ(got.size(), 9u);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(std::get<0>(got[i]), std::get<0>(got[i - 1])) << i;
  // 229.6875 is frames per tick at 44100 Hz, 120 beats a minute and 96 ticks a quarter. One frame
  // of tolerance covers the rounding.
  EXPECT_NEAR(double(std::get<0>(got.back())), 9.0 * 0x0fffffff * 229.6875, 1.0);
}

TEST(MidiReader, OpenGivesTheErrorOfEachBrokenFile) {
  Bytes note;
  event(note, 0, {0x90, 0x3c, 0x64});
  Bytes good = midi_file({note});
  // Returns a copy of the good file with bytes overwritten at an offset; its size stays the same.
  // The offsets follow the header: 0 is the chunk name, 4 its length, 8 the format, 10 the number
  // of tracks, and 14 is where the first track chunk starts.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  Bytes text_chunk = good;
  Bytes chunk{'M', 'T', 'x', 't', 0, 0, 0, 1, 'x'};
  text_chunk.insert(text_chunk.begin() + 14, chunk.begin(), chunk.end());
  Bytes past_end = good;
  // The track chunk still announces its full length, so it now reaches one byte beyond the file.
  past_end.pop_back();
  Bytes two_announced = with(10, {0x00, 0x02});
  struct Case {
    const char* what;
    Bytes file;
    int error;
  } cases[] = {
      {"good", good, 0},
      {"no MThd", with(0, {'R', 'I', 'F', 'F'}), MIDI_ERR_NOT_MIDI},
      {"text chunk before the track", text_chunk, MIDI_ERR_NOT_MIDI},
      {"format 2", with(8, {0x00, 0x02}), MIDI_ERR_FORMAT},
      {"no tracks", with(10, {0x00, 0x00}), MIDI_ERR_NO_TRACKS},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 13), MIDI_ERR_TRUNCATED},
      {"track past the end", past_end, MIDI_ERR_TRUNCATED},
      {"fewer tracks than announced", two_announced, MIDI_ERR_TRUNCATED},
      {"huge header length", with(4, {0xff, 0xff, 0xff, 0xff}), MIDI_ERR_TRUNCATED},
  };
  for (const Case& c : cases) {
    MidiReader reader{};
    EXPECT_EQ(midi_open(&reader, c.file.data(), int32_t(c.file.size())), c.error) << c.what;
    // The track table exists only after a successful open; a failed one must leave nothing
    // allocated.
    EXPECT_EQ(reader.tracks != nullptr, c.error == 0) << c.what;
    // Called for failed opens as well, so it has to accept a reader whose tracks pointer is null.
    midi_reader_reset(&reader);
  }
}

TEST(MidiReader, FilesWithoutChannelEventsMakeNoSong) {
  Bytes only_meta;
  event(only_meta, 0, {0xff, 0x51, 0x03, 0x07, 0xa1, 0x20});
  end_of_track(only_meta);
  Bytes note;
  event(note, 0, {0x90, 0x3c, 0x64});
  // With a division of 0 there are no ticks in a quarter, and deltas can't be turned into time.
  Bytes no_division = midi_file({note}, 0, 0);
  std::vector<Bytes> files = {midi_file({only_meta}), no_division, Bytes(13, 'M'), midi_file({note}, 2)};
  for (const Bytes& f : files) EXPECT_TRUE(events_of(f).empty());
}

// --- The player, through the SoundFont --------------------------------------

class MidiPlayerTest : public testing::Test {
 protected:
  // The SoundFont is unloaded after the variable is set, so a load in the test starts a new search
  // and finds this one. When none is installed, the skip keeps the test body from running.
  void SetUp() override {
    soundfont = test_soundfont();
    if (!soundfont) GTEST_SKIP() << "no General MIDI SoundFont installed";
    setenv("DRAVO_SOUNDFONT", soundfont, 1);
    snd_soundfont_unload();
  }
  void TearDown() override {
    snd_soundfont_unload();
    unsetenv("DRAVO_SOUNDFONT");
  }
  // Renders a song whole (up to frames) in blocks as the stream callback does.
  std::vector<float> render(const Bytes& file, int rate, int loop, int frames, int* rendered = nullptr) {
    // render may be called twice in one test, so loading must also report 1 when a SoundFont is
    // already loaded. A test that changes the rate unloads it first.
    EXPECT_EQ(snd_soundfont_load(rate), 1);
    MidiReader reader{};
    MidiSong* song = midi_build_song(file.data(), int32_t(file.size()), &reader, rate);
    EXPECT_NE(song, nullptr);
    MidiPlayer* p = midi_player_new(song, loop);
    // The buffer starts at zero, so frames that the player does not write after the song's end
    // read as silence.
    std::vector<float> out(size_t(frames) * 2);
    int total = 0;
    for (int at = 0; at < frames; at += 1000) {
      int n = std::min(1000, frames - at);
      total += midi_player_render(p, out.data() + 2 * at, n);
    }
    if (rendered) *rendered = total;
    // The player was made on the song, so it goes first.
    midi_player_free(p);
    midi_free_song(song);
    return out;
  }
  // One held note of an organ (it sounds until released); the note-off is given or not.
  static Bytes organ_note(int key, bool with_off, bool off_as_velocity_zero) {
    Bytes t;
    event(t, 0, {0xc0, 19});
    event(t, 0, {0x90, static_cast<uint8_t>(key), 0x64});
    if (with_off) {
      if (off_as_velocity_zero) event(t, 96, {0x90, static_cast<uint8_t>(key), 0x00});
      else event(t, 96, {0x80, static_cast<uint8_t>(key), 0x40});
    } else {
      // A controller event takes the place of the note-off at the same tick. Both variants have
      // their last event at 96 ticks and end together; they differ only in whether the key is
      // released.
      event(t, 96, {0xb0, 0x07, 0x64});
    }
    end_of_track(t);
    return midi_file({t});
  }
  const char* soundfont = nullptr;
};

TEST_F(MidiPlayerTest, FindsTheNamedSoundFontAndRejectsBrokenOnes) {
  EXPECT_EQ(snd_soundfont_load(44100), 1);
  EXPECT_STREQ(snd_soundfont_path(), soundfont);
  snd_soundfont_unload();
  char broken[] = "/tmp/velmor_broken_XXXXXX";
  int fd = mkstemp(broken);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "RIFFnonsense", 12), 12);
  close(fd);
  // With no other SoundFont to fall back on, a broken one leaves none.
  setenv("DRAVO_SOUNDFONT", broken, 1);
  // This switch is global and is turned on again below; left off, later tests would not find the
  // system SoundFonts.
  snd_soundfont_search_system(false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snd_soundfont_load(44100), 0);
  testing::internal::GetCapturedStderr();
  snd_soundfont_search_system(true);
  EXPECT_EQ(snd_soundfont_path(), nullptr);
  std::remove(broken);
  MidiPlayer* p = midi_player_new(nullptr, 0);
  float buffer[64];
  EXPECT_EQ(midi_player_render(p, buffer, 32), 0);  // no song: nothing rendered
  midi_player_free(p);
}

// A DRAVO_SOUNDFONT that does not load is named with why, and the search goes
// on through the other candidates: the system SoundFonts in their order.
TEST_F(MidiPlayerTest, ANamedSoundFontThatDoesNotLoadIsNamedAndTheOthersAreTried) {
  // The order matters: the first readable path here is the one that the search is expected to
  // settle on.
  const char* system_paths[] = {"/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                                "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
  // Not empty once SetUp has passed, because both paths that test_soundfont tries are in this
  // list.
  std::string first_installed;
  for (const char* path : system_paths)
    if (access(path, R_OK) == 0) {
      first_installed = path;
      break;
    }
  char broken[] = "/tmp/velmor_broken_XXXXXX";
  int fd = mkstemp(broken);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "RIFFnonsense", 12), 12);
  close(fd);
  struct Case {
    std::string named, why;
  } cases[] = {
      {"/nonexistent.sf2", "No such file or directory"},
      {broken, "not a SoundFont 2 file"},
      {"/tmp", "a folder"},
  };
  for (const Case& c : cases) {
    // The case before left a system SoundFont loaded; each case has to start its search from
    // nothing.
    snd_soundfont_unload();
    setenv("DRAVO_SOUNDFONT", c.named.c_str(), 1);
    testing::internal::CaptureStderr();
    int loaded = snd_soundfont_load(44100);
    std::string said = testing::internal::GetCapturedStderr();
    // The whole of stderr is compared, so a second message, or a missing one, fails too.
    EXPECT_EQ(said, "dravo: DRAVO_SOUNDFONT names " + c.named + ", which does not load (" + c.why +
                        "); trying the others\n");
    EXPECT_EQ(loaded, 1) << c.named;
    // The path is checked for null first, since comparing a null pointer with a std::string is
    // undefined.
    EXPECT_EQ(snd_soundfont_path() ? snd_soundfont_path() : "", first_installed) << c.named;
  }
  std::remove(broken);
}

TEST_F(MidiPlayerTest, OneShotSongEndsTwoSecondsAfterItsLastEvent) {
  int rendered = 0;
  std::vector<float> out = render(organ_note(60, true, false), 44100, 0, 200000, &rendered);
  // The last event is at frame 22050 and two seconds more are 88200, so 110250 of the 200000
  // frames asked for are rendered.
  EXPECT_EQ(rendered, 22050 + 88200);
  EXPECT_GT(rms(out, 0, 2000, 20000), 0.01);
  // From one second after the note-off until the song's end only the faint rest of the release may
  // remain.
  EXPECT_LT(rms(out, 0, 66150, 110250), 0.002);
  EXPECT_EQ(rms(out, 0, 110250, 200000), 0.0);
}

TEST_F(MidiPlayerTest, VelocityZeroStopsTheNote) {
  std::vector<float> stopped = render(organ_note(60, true, true), 44100, 0, 66150);
  std::vector<float> held = render(organ_note(60, false, false), 44100, 0, 66150);
  // The window opens half a second after the velocity-0 event at frame 22050, when the release has
  // died away; the held note must still sound there.
  EXPECT_LT(rms(stopped, 0, 44100, 66150), 0.002);
  EXPECT_GT(rms(held, 0, 44100, 66150), 0.01);
}

// The two-second tail belongs to the loop: the second pass starts at frame 110250, not right after
// the last event. The windows lie on either side of that point, and the second note lasts until
// 132300.
TEST_F(MidiPlayerTest, LoopingSongStartsAgainAtItsEnd) {
  std::vector<float> out = render(organ_note(60, true, false), 44100, 1, 140000);
  EXPECT_LT(rms(out, 0, 80000, 110000), 0.002);
  EXPECT_GT(rms(out, 0, 112000, 130000), 0.01);
}

TEST_F(MidiPlayerTest, PitchDoesNotDependOnTheSampleRate) {
  auto frequency = [&](int rate) {
    // Makes the next load take the new rate; a synthesiser kept from the other rate would shift
    // the pitch by 48000 / 44100, about 9 percent, well over the 3 percent allowed.
    snd_soundfont_unload();
    std::vector<float> out = render(organ_note(69, true, false), rate, 0, rate / 2);
    int crossings = 0;
    size_t from = size_t(rate) / 10, to = size_t(rate) * 4 / 10;
    // Counts sign changes between neighbouring left samples from 0.1 to 0.4 seconds, past the
    // attack. A cycle has at least two, so 264 changes in 0.3 seconds would give 440 Hz. Overtones
    // can add more, which is why only the ratio of the two rates is compared.
    for (size_t i = from + 1; i < to; ++i) crossings += (out[2 * i - 2] < 0) != (out[2 * i] < 0);
    return crossings / 2.0 / (double(to - from) / rate);
  };
  double at44 = frequency(44100), at48 = frequency(48000);
  // Also rules out silence, which would leave the ratio below without meaning.
  EXPECT_GT(at44, 100.0);
  EXPECT_NEAR(at48 / at44, 1.0, 0.03) << at44 << " Hz against " << at48 << " Hz";
}

}  // namespace

namespace {

// The same file and SoundFont through the `fluidsynth` program's own player, with the
// settings the runtime uses, must sound the same: onsets and loudness per window.
TEST_F(MidiPlayerTest, SoundsLikeTheSynthesiserProgramsOwnPlayer) {
  if (std::system("command -v fluidsynth >/dev/null 2>&1") != 0) GTEST_SKIP() << "fluidsynth is not installed";
  Bytes conductor, melody, drums;
  event(conductor, 0, {0xff, 0x51, 0x03, 0x09, 0x27, 0xc0});  // 600000 us: 100 beats a minute
  event(conductor, 192, {0xff, 0x51, 0x03, 0x06, 0x1a, 0x80});  // 400000 us from the second beat on
  end_of_track(conductor);
  event(melody, 0, {0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7});
  event(melody, 0, {0xc0, 0x00});
  // Each key lasts 48 ticks, so the tempo change at tick 192 falls exactly where the fifth key
  // starts. A tempo applied late or to the wrong track would move the later notes.
  const uint8_t keys[] = {60, 64, 67, 72, 67, 64, 60, 55};
  for (uint8_t k : keys) {
    event(melody, 0, {0x90, k, 0x60});
    event(melody, 48, {k, 0x00});  // running status, velocity 0
  }
  end_of_track(melody);
  for (int i = 0; i < 8; ++i) {
    // The first hit waits 24 ticks, which puts the drums halfway between the melody's notes, so
    // the merge has to interleave the tracks.
    event(drums, i == 0 ? 24 : 0, {0x99, 36, 0x70});
    event(drums, 48, {0x89, 36, 0x00});
  }
  end_of_track(drums);
  Bytes file = midi_file({conductor, melody, drums}, 1, 96);
  char folder[] = "/tmp/velmor_fluid_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string mid = std::string(folder) + "/song.mid", raw = std::string(folder) + "/song.raw";
  FILE* f = std::fopen(mid.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  // Reverb and chorus are off (-R 0 -C 0), and the output is raw interleaved floats at 44100 Hz,
  // the same layout that render gives.
  std::string command = "fluidsynth -n -i -q -g 0.5 -r 44100 -R 0 -C 0 -o synth.polyphony=64 -T raw -O float "
                        "-F '" + raw + "' '" + soundfont + "' '" + mid + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<float> theirs;
  if (FILE* in = std::fopen(raw.c_str(), "rb")) {
    float buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof(float), 4096, in)) > 0) theirs.insert(theirs.end(), buffer, buffer + n);
    std::fclose(in);
  }
  std::filesystem::remove_all(folder);
  // Counts floats, two to a frame: at least half a second must have been captured, or the
  // comparison would pass on almost nothing.
  ASSERT_GT(theirs.size(), 44100u);
  std::vector<float> ours = render(file, 44100, 0, int(theirs.size() / 2));
  const size_t window = 2205;  // 50 ms
  // onset moves on by a quarter of its window, 64 frames here, so the start is found only roughly.
  // The 256 frames allowed below are about 6 ms.
  long their_onset = onset(theirs, 256, 0.01), our_onset = onset(ours, 256, 0.01);
  ASSERT_GE(their_onset, 0);
  EXPECT_NEAR(double(our_onset), double(their_onset), 256);
  for (size_t at = 0; at + window <= theirs.size() / 2; at += window) {
    double a = rms(theirs, 0, at, at + window) + rms(theirs, 1, at, at + window);
    double b = rms(ours, 0, at, at + window) + rms(ours, 1, at, at + window);
    // The fixed 0.01 lets quiet windows differ by a little noise, and the 15 percent scales with
    // loudness: a window at 0.2 may be off by 0.04.
    EXPECT_NEAR(b, a, 0.01 + 0.15 * a) << "window at " << at;
  }
}

}  // namespace
