#include "core/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"

namespace {

uint64_t fake_now = 0;
uint64_t fake_step = 0;  // advanced on every read, to let waits finish
uint64_t fake_clock() {
  uint64_t t = fake_now;
  fake_now += fake_step;
  return t;
}

struct FakeClock {
  FakeClock() {
    fake_now = 1000000;
    fake_step = 0;
    clock_set_time_source(fake_clock);
  }
  ~FakeClock() { clock_set_time_source(nullptr); }
};

TEST(Rng, FirstValuesAfterSeedOne) {
  rng_seed(1);
  const int32_t want[] = {16838, 5758, 10113, 17515};
  for (int32_t w : want) EXPECT_EQ(rng_next(), w);
  // Every result fits 15 bits, and reseeding repeats the sequence.
  rng_seed(1);
  for (int32_t w : want) EXPECT_EQ(rng_next(), w);
  for (int i = 0; i < 1000; ++i) {
    int32_t v = rng_next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 0x7FFF);
  }
}

TEST(GameClock, CountdownMarkAndResume) {
  FakeClock fc;
  clock_start(70000);  // only the low 16 bits are kept
  int32_t elapsed = -1;
  EXPECT_EQ(clock_elapsed(&elapsed), 4464);
  EXPECT_EQ(elapsed, 0);
  fake_now += 5000;
  EXPECT_EQ(clock_elapsed(&elapsed), -536);  // runs past zero
  EXPECT_EQ(elapsed, 5000);
  clock_resume();
  EXPECT_EQ(clock_elapsed(), 4464);
  clock_mark();
  fake_now += 42;
  EXPECT_EQ(clock_since_mark(), 42);
}

// A game that runs past the 32-bit millisecond count (about 25 days) keeps
// counting its time: the clock's differences wrap with it.
TEST(GameClock, TimesCarryOnAcrossTheMillisecondWrap) {
  FakeClock fc;
  for (uint64_t start : {uint64_t{0x7FFFFF00}, uint64_t{0xFFFFFF00}}) {
    fake_now = start;
    clock_start(3000);
    clock_mark();
    fake_now += 0x200;  // past 2^31, or past 2^32
    int32_t elapsed = -1;
    EXPECT_EQ(clock_elapsed(&elapsed), 3000 - 0x200);
    EXPECT_EQ(elapsed, 0x200);
    EXPECT_EQ(clock_since_mark(), 0x200);
  }
}

// The frame-side input that the tape records from and replays into.
struct Input {
  uint8_t held[128] = {};
  uint8_t pressed[128] = {};
  uint8_t any_key = 0;
  int32_t dx = 0, dy = 0;
  uint8_t clicks = 0, buttons = 0;
  bool operator==(const Input& o) const {
    return std::memcmp(held, o.held, 128) == 0 && std::memcmp(pressed, o.pressed, 128) == 0 &&
           any_key == o.any_key && dx == o.dx && dy == o.dy && clicks == o.clicks && buttons == o.buttons;
  }
};

Input live;
int32_t live_devices = 0x03;  // the devices found: mouse 0x01, joystick 0x02

void bind_live() {
  tape_bind_input({live.held, live.pressed, &live.any_key, &live.dx, &live.dy, &live.clicks, &live.buttons,
                   &live_devices});
}

Input frame_input(int n) {
  Input in;
  in.held[17 + n] = 1;
  in.held[57] = static_cast<uint8_t>(n & 1);
  in.pressed[30 + n] = 1;
  in.any_key = 0;  // a replay ends on a live 1, so the recorded frames keep 0 here
  in.dx = n * 7 - 5;
  in.dy = -n * 300;
  in.clicks = static_cast<uint8_t>(n % 3);
  in.buttons = static_cast<uint8_t>(n % 2);
  return in;
}

std::string tape_path(const char* name) { return testing::TempDir() + name; }

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

int32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24));
}

// Records `frames` frames as the engine drives the tape: frame start, the input
// pass, the mouse reader, INKEY's extra values, the frame time, frame end.
// Frame 1 carries three extra integers.
void record(const std::string& path, int frames, int with_header) {
  bind_live();
  rng_seed(1);  // as each start-up phase does
  ASSERT_EQ(tape_start_record(path.c_str(), with_header), 0);
  if (!with_header) {
    int32_t flags = 0x03;
    tape_header(&flags, nullptr);
  }
  for (int n = 0; n < frames; ++n) {
    tape_read_frame();
    live = frame_input(n);
    tape_input_block();
    tape_player_pos();
    if (n == 1)
      for (int32_t v : {65, 0, 72}) tape_extra_int(&v);
    int32_t time_total = 20000 + n;
    tape_sync_time(2000, &time_total);
    tape_write_frame();
  }
  tape_stop();
  EXPECT_EQ(tape_mode(), TAPE_OFF);
}

// Replays frame by frame; gives the inputs seen until the tape ended.
std::vector<Input> replay(const std::string& path, int max_frames, std::vector<int32_t>* extras = nullptr,
                          std::vector<int32_t>* times = nullptr) {
  std::vector<Input> seen;
  bind_live();
  rng_seed(1);
  if (tape_start_replay(path.c_str(), 0) != 0) return seen;
  int32_t flags = 0;
  tape_header(&flags, nullptr);
  for (int n = 0; n < max_frames && tape_mode() == TAPE_REPLAY; ++n) {
    tape_read_frame();
    if (tape_mode() != TAPE_REPLAY) break;
    live = Input{};  // what the devices gave: nothing
    tape_input_block();
    tape_player_pos();
    if (extras)
      for (int k = 0; k < 4; ++k) {
        int32_t v = -1;
        tape_extra_int(&v);
        extras->push_back(v);
      }
    int32_t time_total = 1000000;  // already past the recorded time: no wait
    tape_sync_time(2000, &time_total);
    if (times) times->push_back(time_total);
    seen.push_back(live);
  }
  return seen;
}

TEST(Tape, RecordingLayoutHasHeaderFramesAndEndMarker) {
  FakeClock fc;
  std::string path = tape_path("layout.rec");
  record(path, 3, 0);
  std::vector<uint8_t> b = read_file(path);
  // Header, frames 0 and 2 plain, frame 1 with its 80 bytes of extras, end marker.
  ASSERT_EQ(b.size(), size_t(TAPE_HEADER_SIZE + 4 * TAPE_FRAME_SIZE + 80));
  EXPECT_EQ(le32(b, 0), 1);     // the sync values come from the tape's own generator
  EXPECT_EQ(le32(b, 9), 1);     // mouse present
  EXPECT_EQ(le32(b, 13), 0x03); // device flags
  size_t f0 = TAPE_HEADER_SIZE, f1 = f0 + TAPE_FRAME_SIZE, f2 = f1 + TAPE_FRAME_SIZE + 80;
  size_t end = f2 + TAPE_FRAME_SIZE;
  EXPECT_EQ(b[f0 + 17], 1);               // held W in frame 0
  EXPECT_EQ(le32(b, f0 + 258), 20000);    // frame time
  EXPECT_EQ(le32(b, f1 + 284), 3);        // extra count
  EXPECT_EQ(le32(b, f1 + 288), 0);        // no random draws
  EXPECT_EQ(le32(b, f1 + TAPE_FRAME_SIZE), 65);
  EXPECT_EQ(le32(b, f1 + TAPE_FRAME_SIZE + 8), 72);
  EXPECT_EQ(le32(b, f1 + TAPE_FRAME_SIZE + 12), 0);  // closing 0
  EXPECT_EQ(static_cast<int16_t>(b[f2 + 280] | (b[f2 + 281] << 8)), -600);
  EXPECT_EQ(le32(b, end + 258), -1);      // the end marker
}

TEST(Tape, ReplayGivesTheRecordedInputsWithoutDrift) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string path = tape_path("roundtrip.rec");
  record(path, 5, 0);
  int32_t errors = msg_error_count;
  std::vector<int32_t> extras, times;
  std::vector<Input> seen = replay(path, 10, &extras, &times);
  ASSERT_EQ(seen.size(), 5u);
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(seen[n] == frame_input(n)) << "frame " << n;
  // The end marker ended the replay without a drift report.
  EXPECT_EQ(tape_mode(), TAPE_OFF);
  EXPECT_EQ(msg_error_count, errors);
  // Frame 1 hands out exactly its three values, then 0; the others only 0.
  std::vector<int32_t> want(20, 0);
  want[4] = 65, want[5] = 0, want[6] = 72, want[7] = 0;
  EXPECT_EQ(extras, want);
  EXPECT_EQ(times, (std::vector<int32_t>{20000, 20001, 20002, 20003, 20004}));
}

// A recording stopped inside a frame (a level change) ends with that frame as
// its marker: the replay's frame that reads it draws its number too, so the
// numbers that follow are the recording's.
TEST(Tape, TheEndMarkerFrameDrawsItsNumberLikeTheRecording) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string path = tape_path("marker.rec");
  bind_live();
  rng_seed(1);
  ASSERT_EQ(tape_start_record(path.c_str(), 0), 0);
  int32_t flags = 0;
  tape_header(&flags, nullptr);
  for (int n = 0; n < 3; ++n) {
    tape_read_frame();
    tape_write_frame();
  }
  tape_read_frame();
  tape_stop();
  int32_t recording_next = rng_next();

  int32_t errors = msg_error_count;
  rng_seed(1);
  ASSERT_EQ(tape_start_replay(path.c_str(), 0), 0);
  tape_header(&flags, nullptr);
  int frames = 0;
  while (tape_mode() == TAPE_REPLAY && frames < 10) {
    tape_read_frame();
    ++frames;
  }
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(rng_next(), recording_next);
  EXPECT_EQ(msg_error_count, errors);
}

TEST(Tape, DemoCommandTapeCarriesHeaderAndFirstFrame) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string path = tape_path("demo.rec");
  bind_live();
  live = frame_input(3);
  live_devices = 0x02;
  ASSERT_EQ(tape_start_record(path.c_str(), 1), 0);
  EXPECT_EQ(tape_start_record(path.c_str(), 1), -1);  // one tape at a time
  tape_write_frame();                                   // the frame that asked for it ends
  for (int n = 0; n < 2; ++n) {
    tape_read_frame();
    live = frame_input(n);
    tape_input_block();
    tape_write_frame();
  }
  tape_stop();
  int32_t errors = msg_error_count;
  std::vector<uint8_t> b = read_file(path);
  ASSERT_GE(b.size(), size_t(TAPE_HEADER_SIZE));
  EXPECT_EQ(le32(b, 9), 0);     // no mouse among the devices
  EXPECT_EQ(le32(b, 13), 0x02); // the bound device flags
  live = Input{};
  live_devices = 0x03;
  rng_seed(1);
  ASSERT_EQ(tape_start_replay(path.c_str(), 1), 0);
  EXPECT_EQ(live_devices, 0x02);        // the replay's devices are the recording's
  live_devices = 0x03;
  EXPECT_TRUE(live == frame_input(3));  // the first frame's input is in place at once
  for (int n = 0; n < 2; ++n) {
    tape_read_frame();
    ASSERT_EQ(tape_mode(), TAPE_REPLAY);
    live = Input{};
    tape_input_block();
    EXPECT_EQ(live.held[17 + n], 1);
  }
  tape_read_frame();
  EXPECT_EQ(tape_mode(), TAPE_OFF);
  EXPECT_EQ(msg_error_count, errors);
}

TEST(Tape, TruncatedOrCorruptTapeEndsTheReplay) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string good = tape_path("good.rec");
  record(good, 4, 0);
  std::vector<uint8_t> bytes = read_file(good);
  size_t f1 = TAPE_HEADER_SIZE + TAPE_FRAME_SIZE;
  struct Case {
    const char* what;
    size_t cut;          // file length kept (0: whole file)
    size_t patch_at;     // byte offset to overwrite (0: none)
    int32_t patch;       // i32 written there
    size_t frames_seen;  // frames replayed before the end
  } cases[] = {
      {"empty file", 5, 0, 0, 0},
      {"inside the header", 10, 0, 0, 0},
      {"inside frame 0", TAPE_HEADER_SIZE + 100, 0, 0, 0},
      {"inside frame 1's extras", f1 + TAPE_FRAME_SIZE + 40, 0, 0, 1},
      {"no end marker", bytes.size() - TAPE_FRAME_SIZE, 0, 0, 4},
      {"draw count too big", 0, f1 + 288, 1000, 1},
      {"draw count negative", 0, f1 + 288, -1, 1},
      {"extra count too big", 0, f1 + 284, 20, 1},
      {"extra count negative", 0, f1 + 284, -7, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> broken = bytes;
    if (c.cut) broken.resize(c.cut);
    if (c.patch_at)
      for (int k = 0; k < 4; ++k) broken[c.patch_at + k] = static_cast<uint8_t>(uint32_t(c.patch) >> (8 * k));
    std::string path = tape_path("broken.rec");
    write_file(path, broken);
    std::vector<Input> seen = replay(path, 10);
    EXPECT_EQ(seen.size(), c.frames_seen) << c.what;
    for (size_t n = 0; n < seen.size(); ++n) EXPECT_TRUE(seen[n] == frame_input(static_cast<int>(n))) << c.what;
    EXPECT_EQ(tape_mode(), TAPE_OFF) << c.what;
  }
}

// The game's generator as the engine defines it, for the tests' own count.
int32_t lcg(uint32_t* x) {
  *x = *x * 1103515245u + 12345u;
  return static_cast<int32_t>((*x >> 16) & 0x7FFF);
}

// A recording and its replay draw their sync values from a generator of the
// tape's own: the game's numbers run as they do without a tape.
TEST(Tape, RecordingAndReplayLeaveTheGamesNumbersAlone) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string path = tape_path("own_sync.rec");
  record(path, 4, 0);
  EXPECT_EQ(rng_next(), 16838) << "the first number after seed 1";
  std::vector<uint8_t> b = read_file(path);
  ASSERT_GE(b.size(), size_t(TAPE_HEADER_SIZE));
  EXPECT_EQ(le32(b, 0), 1) << "the tape says where its sync values come from";
  int32_t errors = msg_error_count;
  EXPECT_EQ(replay(path, 10).size(), 4u);
  EXPECT_EQ(msg_error_count, errors) << "no drift";
  EXPECT_EQ(rng_next(), 16838);
}

// A tape made before (its header's first word 0) drew each frame's sync value
// from the game's generator: it replays without drift, and the game draws the
// numbers it drew while it was recorded.
TEST(Tape, AnOlderTapeReplaysWithTheGamesNumbers) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string path = tape_path("older.rec");
  record(path, 3, 0);
  std::vector<uint8_t> b = read_file(path);
  for (int k = 0; k < 4; ++k) b[k] = 0;
  uint32_t x = 1;
  // Frame 1 carries its 80 bytes of extra integers.
  const size_t frames[] = {TAPE_HEADER_SIZE, TAPE_HEADER_SIZE + TAPE_FRAME_SIZE,
                           TAPE_HEADER_SIZE + 2 * TAPE_FRAME_SIZE + 80};
  for (size_t at : frames) {
    int32_t sync = lcg(&x);
    for (int k = 0; k < 4; ++k) b[at + 262 + k] = uint8_t(uint32_t(sync) >> (8 * k));
  }
  lcg(&x);  // the end marker's frame draws too
  write_file(path, b);
  int32_t errors = msg_error_count;
  EXPECT_EQ(replay(path, 10).size(), 3u);
  EXPECT_EQ(msg_error_count, errors) << "no drift";
  EXPECT_EQ(rng_next(), lcg(&x));
}

TEST(Tape, DriftIsReportedOncePerFrameAndTheReplayGoesOn) {
  FakeClock fc;
  msg_reports_armed = 1;
  std::string path = tape_path("drift.rec");
  record(path, 3, 0);
  std::vector<uint8_t> b = read_file(path);
  for (int n = 0; n < 2; ++n) b[TAPE_HEADER_SIZE + n * TAPE_FRAME_SIZE + 262] ^= 0x55;  // frames 0 and 1
  write_file(path, b);
  int32_t errors = msg_error_count;
  EXPECT_EQ(replay(path, 10).size(), 3u);
  EXPECT_EQ(msg_error_count, errors + 2);
}

TEST(Tape, LiveKeyEndsTheReplay) {
  FakeClock fc;
  std::string path = tape_path("live.rec");
  record(path, 3, 0);
  bind_live();
  rng_seed(1);
  ASSERT_EQ(tape_start_replay(path.c_str(), 0), 0);
  int32_t flags = 0;
  tape_header(&flags, nullptr);
  EXPECT_EQ(flags, 0x03);
  tape_read_frame();
  live = Input{};
  live.any_key = 1;
  live.held[1] = 1;
  tape_input_block();
  EXPECT_EQ(tape_mode(), TAPE_OFF);
  EXPECT_EQ(live.held[1], 1);  // the live input stays
  EXPECT_EQ(live.held[17], 0);
}

TEST(Tape, ReplayWaitsForTheRecordedFrameTimeButNotPastTheLimit) {
  FakeClock fc;
  std::string path = tape_path("wait.rec");
  record(path, 1, 0);  // frame time 20000, about 19.5 ms
  bind_live();
  rng_seed(1);
  ASSERT_EQ(tape_start_replay(path.c_str(), 0), 0);
  int32_t flags = 0;
  tape_header(&flags, nullptr);
  tape_read_frame();
  clock_start(2000);
  fake_step = 1;  // every clock read takes a millisecond
  int32_t t = 1024;
  tape_sync_time(2000, &t);
  EXPECT_EQ(t, 20000);
  int32_t elapsed = 0;
  clock_elapsed(&elapsed);
  EXPECT_GE(elapsed, 19);
  EXPECT_LE(elapsed, 22);
  tape_stop();

  // A damaged frame time holds the game for the clock limit at most.
  std::vector<uint8_t> b = read_file(path);
  for (int k = 0; k < 4; ++k) b[TAPE_HEADER_SIZE + 258 + k] = k == 3 ? 0x7F : 0xFF;
  write_file(path, b);
  ASSERT_EQ(tape_start_replay(path.c_str(), 0), 0);
  tape_header(&flags, nullptr);
  rng_seed(1);
  tape_read_frame();
  clock_start(2000);
  t = 0;
  tape_sync_time(2000, &t);
  clock_elapsed(&elapsed);
  EXPECT_LE(elapsed, 2002);
  tape_stop();
}

TEST(Tape, MissingFileIsReportedAndLeavesTheModeOff) {
  msg_reports_armed = 1;
  int32_t errors = msg_error_count;
  EXPECT_EQ(tape_start_replay(tape_path("no/such/dir/x.rec").c_str(), 1), -1);
  EXPECT_EQ(tape_mode(), TAPE_OFF);
  EXPECT_EQ(tape_start_record(tape_path("no/such/dir/x.rec").c_str(), 0), -1);
  EXPECT_EQ(tape_mode(), TAPE_OFF);
  EXPECT_EQ(msg_error_count, errors + 2);
  // Without a tape every operation does nothing.
  int32_t v = 5;
  tape_extra_int(&v);
  tape_sync_time(2000, &v);
  tape_read_frame();
  tape_write_frame();
  EXPECT_EQ(v, 5);
}

}  // namespace
