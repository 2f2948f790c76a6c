#include "core/engine/frame.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/common/lzss.h"
#include "core/engine/tests/temp_folder.h"

#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"
#include "render_sw/flic.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/dbpiece.h"
#include "script/sched.h"
#include "world/define.h"
#include "world/records/world.h"

namespace {

// Nanoseconds that hold exactly `units` engine units (1/16384 s), rounded up
// so that the whole units are reached and less than one unit is left over.
uint64_t ns_for_units(int64_t units) { return static_cast<uint64_t>((units * 1000000000 + 16383) / 16384); }

TEST(Ticks, TickLength) {
  const struct {
    int32_t hz, t;
  } cases[] = {{0, 512}, {-3, 512}, {32, 512}, {1, 16384}, {60, 273}, {240, 68}, {20000, 1}};
  for (const auto& c : cases) EXPECT_EQ(eng_tick_length(c.hz), c.t) << c.hz;
}

// Elapsed clock time against ticks run and the carry kept, through both steps
// of the count: the clock reading and the tick division.
TEST(Ticks, ElapsedTimeAgainstTicksAndCarry) {
  const struct {
    const char* what;
    int32_t hz;
    int32_t carry_in;
    int64_t units;  // elapsed on the clock
    int ticks;
    int32_t carry_out;
  } cases[] = {
      {"one tick at 32 Hz", 32, 0, 512, 1, 0},
      {"a 60 Hz frame runs none", 32, 0, 273, 0, 273},
      {"the next 60 Hz frame runs one", 32, 273, 273, 1, 34},
      {"exactly five ticks", 32, 0, 2560, 5, 0},
      {"a stall beyond five ticks counts as one", 32, 0, 2561, 1, 0},
      {"a stall keeps the carry", 32, 300, 100000, 1, 300},
      {"four ticks and a carry just short of a fifth", 32, 511, 2048, 4, 511},
      {"five ticks at most, the rest dropped", 32, 2, 2559, 5, 0},
      {"no tick, only carry", 32, 0, 0, 0, 0},
      {"240 Hz", 240, 0, 68 * 3 + 5, 3, 5},
      {"240 Hz cap", 240, 60, 340, 5, 0},
      {"1 Hz", 1, 0, 16383, 0, 16383},
      {"1 Hz with carry", 1, 16383, 1, 1, 0},
      {"default rate", 0, 0, 1024, 2, 0},
  };
  for (const auto& c : cases) {
    TickState s{};
    s.tick_carry = c.carry_in;
    uint64_t start = 5000000000ull;
    s.last_stamp = start;
    int32_t e = eng_tick_elapsed(&s, c.hz, start + ns_for_units(c.units), 0);
    EXPECT_EQ(eng_tick_count(&s, c.hz, e), c.ticks) << c.what;
    EXPECT_EQ(s.tick_carry, c.carry_out) << c.what;
    if (c.units > 5 * eng_tick_length(c.hz)) {
      EXPECT_EQ(s.clock_remainder, 0u) << c.what;
    }
  }
}

TEST(Ticks, FirstFrameAndBackwardClockUseTheGivenTime) {
  TickState s{};
  EXPECT_EQ(eng_tick_elapsed(&s, 32, 7000, 1024), 1024);  // no earlier stamp
  EXPECT_EQ(s.last_stamp, 7000u);
  EXPECT_EQ(eng_tick_elapsed(&s, 32, 0, 99), 99);  // a clock that gives 0 keeps the stamp
  EXPECT_EQ(s.last_stamp, 7000u);
  EXPECT_EQ(eng_tick_elapsed(&s, 32, 7000, 51), 51);  // not older
  EXPECT_EQ(eng_tick_elapsed(&s, 32, 6000, 51), 51);  // backwards: the stamp follows
  EXPECT_EQ(s.last_stamp, 6000u);
}

TEST(Ticks, NoTimeIsLostBetweenFrames) {
  // 60 frames whose lengths add up to exactly one second hold 16384 units and
  // 32 ticks at 32 Hz, and the simulated milliseconds add up to 1000.
  TickState s{};
  uint64_t now = 1000;
  eng_tick_elapsed(&s, 32, now, 0);
  int64_t units = 0;
  int ticks = 0, ms = 0;
  for (int i = 1; i <= 60; ++i) {
    uint64_t next = 1000 + 1000000000ull * i / 60;
    int32_t e = eng_tick_elapsed(&s, 32, next, 0);
    units += e;
    int n = eng_tick_count(&s, 32, e);
    ticks += n;
    for (int k = 0; k < n; ++k) ms += eng_tick_ms(&s, 32);
    now = next;
  }
  EXPECT_EQ(units, 16384);
  EXPECT_EQ(ticks, 32);
  EXPECT_EQ(s.tick_carry, 0);
  EXPECT_EQ(ms, 1000);
}

TEST(Ticks, SimulatedMillisecondsCarryTheirRemainderFromTickToTick) {
  TickState s{};
  const int want[] = {31, 31, 31, 32, 31};  // 1000 / 32 = 31.25 ms per tick
  for (int w : want) EXPECT_EQ(eng_tick_ms(&s, 32), w);
  // Frames of any length in between count nothing: the ticks alone do.
  eng_tick_count(&s, 32, 100);
  eng_tick_count(&s, 32, 3000);
  const int next[] = {31, 31, 32};
  for (int w : next) EXPECT_EQ(eng_tick_ms(&s, 32), w);
  TickState d{};
  EXPECT_EQ(eng_tick_ms(&d, 0), 31) << "the default rate is 32";
  EXPECT_EQ(eng_tick_ms(&d, 240), 4);
}

// ---- Game commands ----

class GameCommand : public testing::Test {
 protected:
  Fixed result = 77;
  void SetUp() override {
    vm_skill_result = &result;
    vm_request_flags = 0;
    sched_inkey_active = 0;
    flic_play_reset();
    msg_reports_armed = 1;
  }
  void TearDown() override {
    vm_skill_result = nullptr;
    vm_request_flags = 0;
    sched_inkey_active = 0;
    flic_play_reset();
  }
};

TEST_F(GameCommand, OutcomeToResultAndStatus) {
  const struct {
    int outcome, status;
    Fixed result;
  } cases[] = {{1, 3, 1024},   {-1, 3, -1024}, {-3, 3, -1024}, {-2, 3, -2048}, {-8, 3, -8192},
               {2, 2, 2048},   {3, 3, 3072},   {-4, -4, -4096}, {-5, -5, -5120}, {-6, -6, -6144}};
  for (const auto& c : cases) {
    result = 77;
    EXPECT_EQ(eng_game_command_status(c.outcome, &result), c.status) << c.outcome;
    EXPECT_EQ(result, c.result) << c.outcome;
  }
  result = 77;
  EXPECT_EQ(eng_game_command_status(0, &result), 0);
  EXPECT_EQ(result, 77);  // nothing to tell: RESULT stays
  EXPECT_EQ(eng_game_command_status(1, nullptr), 3);  // without a RESULT skill
}

TEST_F(GameCommand, DroppedRequestsAndExit) {
  const struct {
    const char* what;
    int32_t flags;
    int inkey, flic;
    int status;
    Fixed result;
    int32_t flags_after;
  } cases[] = {
      {"nothing requested", 0, 0, 0, 0, 77, 0},
      {"nothing requested while INKEY edits", 0, 1, 0, 3, -1024, 0},
      {"nothing requested during a FLIC", 0, 0, 1, 3, -1024, 0},
      {"unknown bits only", 0x100, 0, 0, 0, 77, 0x100},
      {"exit", GAMECMD_EXIT, 0, 0, 4, 77, GAMECMD_EXIT},
      {"exit during a FLIC", GAMECMD_EXIT | GAMECMD_SAVE, 0, 1, 4, 77, GAMECMD_EXIT | GAMECMD_SAVE},
      {"exit while INKEY edits", GAMECMD_EXIT, 1, 0, 3, -1024, 0},
      {"load while INKEY edits", GAMECMD_LOAD, 1, 0, 3, -1024, 0},
      {"save during a FLIC", GAMECMD_SAVE, 0, 1, 3, -1024, 0},
  };
  for (const auto& c : cases) {
    result = 77;
    vm_request_flags = c.flags;
    sched_inkey_active = c.inkey;
    // PLAY_FLIC without an animation: pending until the next FLIC step.
    if (c.flic) vm_play_flic(0, 0);
    else flic_play_reset();
    EXPECT_EQ(eng_game_command(), c.status) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(vm_request_flags, c.flags_after) << c.what;
  }
}

TEST_F(GameCommand, LoadOfAMissingSaveTellsTheScript) {
  std::snprintf(vm_request_name, sizeof vm_request_name, "%s", "nosuchgame");
  vm_request_number = 3 * 1024;
  vm_request_flags = GAMECMD_LOAD;
  EXPECT_EQ(eng_game_command(), 3);
  EXPECT_EQ(result, -2048);

  // A demo replay of a missing tape is reported and no replay starts.
  int32_t errors = msg_error_count;
  result = 77;
  vm_request_flags = GAMECMD_PLAY_DEMO;
  EXPECT_EQ(eng_game_command(), 3);
  EXPECT_EQ(result, -2048);
  EXPECT_EQ(msg_error_count, errors + 1);
}

// A full save whose directory is whole but whose end mark is wrong is refused
// before anything changed: the game goes on with RESULT -6.
TEST_F(GameCommand, ALoadRefusedForItsEndMarkGoesOn) {
  TempFolder folder;
  std::vector<uint8_t> body;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
  };
  put(1690);                             // a full save
  body.insert(body.end(), 39, 0);        // script, map and archive names
  put(0);                                // the total
  for (int i = 0; i < 13; ++i) {         // thirteen empty sections
    put(0);
    put(static_cast<uint32_t>(body.size()));  // the offset of this very word
  }
  put(1);  // not the end mark 9765
  std::vector<uint8_t> packed = lzss_encode(body);
  std::string file(8, '\0');
  for (int i = 0; i < 4; ++i) {
    file[i] = char(packed.size() >> (24 - 8 * i));
    file[4 + i] = char(body.size() >> (24 - 8 * i));
  }
  file.append(packed.begin(), packed.end());
  folder.write("mark3.SAV", file);

  std::snprintf(eng_save_dir, sizeof eng_save_dir, "%s", folder.dir().c_str());
  eng_save_dir_from_script = 0;
  std::snprintf(vm_request_name, sizeof vm_request_name, "%s", "mark");
  vm_request_number = 3 * 1024;
  vm_request_flags = GAMECMD_LOAD;
  EXPECT_EQ(eng_game_command(), 3);
  EXPECT_EQ(result, -6144);
  eng_save_dir[0] = 0;
}

// ---- Interpolation ----

class Interp : public testing::Test {
 protected:
  Fixed px = 0, py = 0, pz = 0, pangle = 0, ptilt = 0;
  Vertex v1{}, v2{}, v3{};
  WorldObject mover{}, setter{}, wall{};
  int32_t saved_det = opt.deterministic, saved_interp = opt.interp;

  void SetUp() override {
    opt.deterministic = 1;
    opt.interp = 1;
    vm_skill_player_x = &px, vm_skill_player_y = &py, vm_skill_player_z = &pz;
    input_skill_player_angle = &pangle, input_skill_player_tilt = &ptilt;
    mover.flags = OBJ_THING | OBJ_ACTOR, mover.vertex1 = &v1, mover.next = &setter;
    setter.flags = OBJ_THING, setter.vertex1 = &v2, setter.next = &wall;
    wall.flags = 0, wall.vertex1 = &v3;
    world_objects = &mover;
    obj_object_list_changed();
    eng_interp_reset();
  }
  void TearDown() override {
    world_objects = nullptr;
    obj_object_list_changed();
    eng_interp_reset();
    opt.deterministic = saved_det, opt.interp = saved_interp;
    vm_skill_player_x = vm_skill_player_y = vm_skill_player_z = nullptr;
    input_skill_player_angle = input_skill_player_tilt = nullptr;
  }
};

TEST_F(Interp, PlayerBlendsHalfwayAndTheShortWayRound) {
  pangle = 6400;
  eng_interp_snapshot();
  px = 1024, py = -2048, pz = 100, pangle = 30, ptilt = 513;
  eng_interp_blend(512);
  EXPECT_EQ(px, 512);
  EXPECT_EQ(py, -1024);
  EXPECT_EQ(pz, 50);
  EXPECT_EQ(ptilt, 256);   // arithmetic shift: 513 * 512 >> 10
  EXPECT_EQ(pangle, 6431); // 6400 + 31 of a 63-unit turn across 0
  eng_interp_restore();
  EXPECT_EQ(px, 1024);
  EXPECT_EQ(py, -2048);
  EXPECT_EQ(pangle, 30);
  EXPECT_EQ(ptilt, 513);
  // Fractions are held to 0..1024.
  eng_interp_blend(5000);
  EXPECT_EQ(px, 1024);
  eng_interp_restore();
  eng_interp_blend(-7);
  EXPECT_EQ(px, 0);
  eng_interp_restore();
  EXPECT_EQ(px, 1024);
}

TEST_F(Interp, OnlyMoverMovesBlendAndATeleportBlendsNothing) {
  v1.x = 1000, v2.x = 1000, v3.x = 1000;
  eng_interp_snapshot();
  // The actor moves through the mover; the thing is set directly; the wall moves too.
  eng_interp_mark(&mover);
  v1.x = 3048, mover.height = 400;
  eng_interp_shift(&mover);
  v2.x = 3048;
  v3.x = 3048;
  eng_interp_blend(256);
  EXPECT_EQ(v1.x, 1512);
  EXPECT_EQ(mover.height, 100);
  EXPECT_EQ(v2.x, 3048);
  EXPECT_EQ(v3.x, 3048);
  eng_interp_restore();
  EXPECT_EQ(v1.x, 3048);
  EXPECT_EQ(mover.height, 400);

  // A player jump beyond 256.0 shows every value as it is.
  px = 262145;
  eng_interp_blend(256);
  EXPECT_EQ(px, 262145);
  EXPECT_EQ(v1.x, 3048);
  eng_interp_restore();
  EXPECT_EQ(px, 262145);
}

// The frames drawn between two ticks blend alike: a thing that only turned
// turns between its snapshot and its present angle in each of them.
TEST_F(Interp, ATurnAloneBlendsInEveryFrameBeforeTheNextTick) {
  v1.x = 1000, setter.angle = 1000;
  eng_interp_snapshot();
  eng_interp_mark(&mover);
  v1.x = 3048;
  eng_interp_shift(&mover);
  setter.angle = 1400;
  for (int32_t f : {512, 256, 0, 1024}) {
    SCOPED_TRACE(f);
    eng_interp_blend(f);
    EXPECT_EQ(setter.angle, 1000 + 400 * f / 1024);
    EXPECT_EQ(v1.x, 1000 + 2048 * f / 1024);
    eng_interp_restore();
    EXPECT_EQ(setter.angle, 1400);
    EXPECT_EQ(v1.x, 3048);
  }
}

// An ANGLE beyond one turn, or below 0, is shown within the turn though the
// thing stood still ((snapshot + 128 turns) mod 6433), and kept as it is.
TEST_F(Interp, AnAngleOutsideOneTurnIsShownWithinIt) {
  for (auto [angle, shown] : {std::pair{6433 + 100, 100}, {-100, 6333}, {6432, 6432}}) {
    SCOPED_TRACE(angle);
    setter.angle = angle;
    eng_interp_snapshot();
    eng_interp_blend(512);
    EXPECT_EQ(setter.angle, shown);
    eng_interp_restore();
    EXPECT_EQ(setter.angle, angle);
  }
}

// A thing that joins the world's list between two ticks, as a database
// piece's objects do when the piece is put in, is blended from the next tick
// on wherever the list takes it in; once taken out again it is left as it is,
// though it was blended while it was in.
TEST_F(Interp, APieceThingIsBlendedOnlyWhileItIsInTheWorld) {
  mover.number = 10, setter.number = 5, wall.number = 1;
  Vertex at{};
  WorldObject thing{};
  thing.flags = OBJ_THING, thing.vertex1 = &at, thing.number = 7;
  DatabasePiece piece{};
  piece.first_object = piece.last_object = &thing;
  piece.object_number = 7, piece.object_count = 1;
  eng_interp_snapshot();  // the world before the piece
  eng_interp_blend(512);
  eng_interp_restore();
  for (bool in_world : {true, false}) {
    SCOPED_TRACE(in_world ? "put in" : "taken out");
    if (in_world) db_link_piece_objects(&piece, 0);
    else db_unlink_piece_objects(&piece, 0);
    ASSERT_EQ(world_objects, &mover);  // taken in behind the list's head
    ASSERT_EQ(mover.next, in_world ? &thing : &setter);
    at.x = 1000;
    eng_interp_snapshot();
    eng_interp_mark(&thing);  // as the mover moves it
    at.x = 3048;
    eng_interp_shift(&thing);
    eng_interp_blend(512);
    EXPECT_EQ(at.x, in_world ? 2024 : 3048);
    eng_interp_restore();
    EXPECT_EQ(at.x, 3048);
  }
}

TEST_F(Interp, OffWithoutTheOptions) {
  opt.interp = 0;
  eng_interp_snapshot();
  px = 1024;
  eng_interp_blend(512);
  EXPECT_EQ(px, 1024);
  eng_interp_restore();
  // Switched on again, a fresh snapshot is needed before anything blends.
  opt.interp = 1;
  eng_interp_blend(512);
  EXPECT_EQ(px, 1024);
  eng_interp_snapshot();
  px = 2048;
  eng_interp_blend(512);
  EXPECT_EQ(px, 1536);
  eng_interp_restore();
}

// ---- Whole frames ----

uint64_t frame_clock_ns = 0;
uint64_t frame_clock() { return frame_clock_ns; }

class FrameLoop : public testing::Test {
 protected:
  Fixed time_corr = 512, total_frames = 0, total_time = 0, ticks = 0, time_fac = 0, time_total = 0;
  int32_t saved_det = opt.deterministic, saved_hz = opt.sim_hz, saved_timer = snd_timer_on, saved_flags = input_device_flags;

  void SetUp() override {
    opt.deterministic = 1;
    opt.sim_hz = 32;
    snd_timer_on = 0;
    input_device_flags = 0;
    input_skill_time_corr = &time_corr, vm_skill_total_frames = &total_frames, vm_skill_total_time = &total_time;
    vm_skill_ticks = &ticks, vm_skill_time_fac = &time_fac, vm_skill_time_total = &time_total;
    eng_tick_state = TickState{};
    frame_clock_ns = 0;
    eng_set_clock_ns_source(frame_clock);
    input_clear_keys();
  }
  void TearDown() override {
    eng_set_clock_ns_source(nullptr);
    input_skill_time_corr = vm_skill_total_frames = vm_skill_total_time = nullptr;
    vm_skill_ticks = vm_skill_time_fac = vm_skill_time_total = nullptr;
    opt.deterministic = saved_det, opt.sim_hz = saved_hz, snd_timer_on = saved_timer, input_device_flags = saved_flags;
    input_clear_keys();
    eng_tick_state = TickState{};
  }
  // One frame that lasted `units` engine units.
  void frame_after(int64_t units) {
    frame_clock_ns += ns_for_units(units);
    eng_frame();
  }
};

TEST_F(FrameLoop, DeterministicTicksSetTheTimeSkills) {
  frame_clock_ns = 1000000;
  eng_frame();  // the first frame counts TIME_CORR (512): one tick
  EXPECT_EQ(total_frames, 1024);
  EXPECT_EQ(ticks, 512);
  EXPECT_EQ(time_fac, 2048);
  EXPECT_EQ(time_corr, 1024);  // rewritten by the frame time without a timer
  frame_after(1024 + 100);     // two ticks, 100 units carried
  EXPECT_EQ(total_frames, 3 * 1024);
  EXPECT_EQ(total_time, 3 * 512);
  EXPECT_EQ(eng_tick_state.tick_carry, 100);
  frame_after(200);            // no tick: nothing counts
  EXPECT_EQ(total_frames, 3 * 1024);
}

// A clock that has moved on by `ns_per_read` each time it is read: a machine
// so fast that a whole frame takes a millisecond or less.
uint64_t fast_ns = 0, ns_per_read = 1000000;
uint64_t fast_clock() { return fast_ns += ns_per_read; }

// In variable-step mode TIME_CORR counts engine units (16384 a second) and
// never fewer than 51 (3.1 ms). Frames faster than that must not run the
// game's time ahead of the clock: each one waits until its count is the
// clock's own. A clock that stands still cannot hold the frame; it is counted
// 51.
TEST_F(FrameLoop, VariableStepGameTimeNeverRunsAheadOfTheClock) {
  opt.deterministic = 0;
  snd_timer_on = 1;
  fast_ns = 1000000000;
  ns_per_read = 1000000;
  eng_set_clock_ns_source(fast_clock);
  eng_frame();
  const uint64_t start_ns = fast_ns;
  total_time = 0;
  for (int frame = 0; frame < 5; ++frame) {
    eng_frame();
    EXPECT_GT(time_corr, 51) << "frame " << frame << " counted from the clock, not the floor";
  }
  EXPECT_LE(total_time, static_cast<Fixed>(16384 * (fast_ns - start_ns) / 1000000000));
  ns_per_read = 0;  // stands still
  eng_frame();
  EXPECT_EQ(time_corr, 51);
}

// The game clock in milliseconds, read from the frame clock of the fixture,
// for the frame's start and the replay's wait.
uint64_t frame_clock_ms() { return frame_clock_ns / 1000000; }

// Without deterministic mode each frame counts its own time: ten seconds of
// frames of any length, 1 to 30 ms, come to 160 sixteenths of a second in
// TIME_CORR, one more or less, whatever of them falls between the frames or
// below a millisecond.
TEST_F(FrameLoop, VariableStepGameTimeKeepsToTheClock) {
  opt.deterministic = 0;
  snd_timer_on = 1;
  clock_set_time_source(frame_clock_ms);
  frame_clock_ns = 1000000000;
  clock_start(2000);
  eng_frame();  // the first frame has no earlier one to count from
  ticks = 0;
  const uint64_t start = frame_clock_ns;
  uint32_t seed = 7;
  while (frame_clock_ns - start < 10000000000ull) {
    seed = seed * 1103515245u + 12345u;
    uint64_t length = 1000000 + (seed >> 8) % 29000001;  // 1 to 30 ms, to the nanosecond
    frame_clock_ns += std::min<uint64_t>(length, start + 10000000000ull - frame_clock_ns);
    eng_frame();
  }
  EXPECT_NEAR(ticks, 160 * 1024, 1024);
  clock_set_time_source(nullptr);
}

int key_runs[2];
int64_t count_key_a(int64_t, int64_t) { return ++key_runs[0]; }
int64_t count_key_s(int64_t, int64_t) { return ++key_runs[1]; }

TEST_F(FrameLoop, KeyPressBetweenTicksIsSeenOnceByTheNextTick) {
  // The scheduler runs the key's action and consumes the press.
  Instruction run_a{}, run_s{};
  run_a.opcode = run_s.opcode = OP_NATIVE_ADDR;
  run_a.fn.pointer = reinterpret_cast<void*>(count_key_a);
  run_s.fn.pointer = reinterpret_cast<void*>(count_key_s);
  ScriptAction key_a{}, key_s{};
  key_a.first = key_a.resume = &run_a;
  key_s.first = key_s.resume = &run_s;
  sched_key_actions[30 + 1] = &key_a;
  sched_key_actions[31 + 1] = &key_s;
  key_runs[0] = key_runs[1] = 0;
  frame_clock_ns = 1000000;
  eng_frame();
  plat_keyboard().pressed[30] = 1;
  plat_keyboard().any_key = 1;
  frame_after(100);  // no tick in this frame; the press is latched
  EXPECT_EQ(key_runs[0], 0);
  frame_after(450);  // one tick: it sees the press
  EXPECT_EQ(key_runs[0], 1);
  EXPECT_EQ(input_pressed[30], 0);
  EXPECT_EQ(input_any_key, 0);
  frame_after(512);  // the next tick does not see it again
  EXPECT_EQ(key_runs[0], 1);
  plat_keyboard().pressed[31] = 1;
  frame_after(1024);  // two ticks: only the first sees the press
  EXPECT_EQ(key_runs[1], 1);
  EXPECT_EQ(input_pressed[31], 0);
  sched_key_actions[30 + 1] = sched_key_actions[31 + 1] = nullptr;
}

// The replay runs the recording's ticks on the same frames, whatever the wall
// clock does; a tape made without tick units follows the recorded frame time.
TEST_F(FrameLoop, ReplayRunsTheRecordedTicksOnTheSameFrames) {
  std::string path = testing::TempDir() + "frame_replay" + std::to_string(getpid()) + ".rec";
  msg_reports_armed = 1;
  int32_t flags = 0;
  for (bool with_units : {true, false}) {
    SCOPED_TRACE(with_units ? "deterministic recording" : "variable-step recording");
    opt.deterministic = with_units ? 1 : 0;
    eng_tick_state = TickState{};
    total_frames = 0;
    time_corr = 512;
    rng_seed(1);
    ASSERT_EQ(tape_start_record(path.c_str(), 0), 0);
    tape_header(&flags);
    frame_clock_ns = 1000000;
    std::vector<Fixed> recorded;
    for (int64_t units : {300, 300, 700, 100, 1100}) {
      frame_after(units);
      recorded.push_back(total_frames);
    }
    tape_stop();

    opt.deterministic = 1;
    eng_tick_state = TickState{};
    int32_t errors = msg_error_count;
    rng_seed(1);
    ASSERT_EQ(tape_start_replay(path.c_str(), 0), 0);
    tape_header(&flags);
    time_corr = 1024;
    total_frames = 0;
    for (size_t i = 0; i < recorded.size(); ++i) {
      frame_after(i % 2 ? 0 : 5000);  // the wall clock stands still or races
      if (with_units)
        EXPECT_EQ(total_frames, recorded[i]) << i;
      else
        EXPECT_EQ(total_frames, Fixed(i + 1) * 2048) << i;  // TIME_CORR 1024 holds two ticks
      EXPECT_EQ(tape_mode(), TAPE_REPLAY);
    }
    frame_after(0);  // the end marker ends the replay without a drift report
    EXPECT_EQ(tape_mode(), TAPE_OFF);
    EXPECT_EQ(msg_error_count, errors);
  }
}

// What the views are drawn from, read where the OpenGL world would be drawn:
// between the blend and the restore.
int32_t drawn_angle = 0;
WorldObject* watched = nullptr;
int64_t turn_watched(int64_t, int64_t) {
  watched->angle = 1400;
  return 0;
}

// A thing turned outside the ticks, by the network step after a frame (the
// other node's player) or by the start action before a frame's ticks, is
// blended in the next frame drawn before the next tick like one turned by a
// tick: halfway into the tick, halfway round.
TEST_F(FrameLoop, ThingsTurnedOutsideTheTicksBlendInTheNextFrame) {
  Fixed px = 0, py = 0, pz = 0, pangle = 0, ptilt = 0;
  vm_skill_player_x = &px, vm_skill_player_y = &py, vm_skill_player_z = &pz;
  input_skill_player_angle = &pangle, input_skill_player_tilt = &ptilt;
  const PlatRenderer saved_renderer = plat_gl_renderer();
  PlatRenderer world{};
  world.draw_world = [] { drawn_angle = watched->angle; };
  plat_set_gl_renderer(world);
  Instruction turn{};
  turn.opcode = OP_NATIVE_ADDR;
  turn.fn.pointer = reinterpret_cast<void*>(turn_watched);
  ScriptAction start{};
  start.first = start.resume = &turn;
  for (bool by_network : {true, false}) {
    SCOPED_TRACE(by_network ? "the network step" : "the start action");
    Vertex v{};
    WorldObject thing{};
    thing.flags = OBJ_THING | OBJ_ACTOR, thing.vertex1 = &v, thing.angle = 1000;
    world_objects = watched = &thing;
    obj_object_list_changed();
    if (by_network) net_player_actors[0] = &thing;
    eng_interp_reset();
    eng_tick_state = TickState{};
    frame_clock_ns = 1000000;
    eng_frame();  // one tick, its snapshot, and a frame drawn at it
    EXPECT_EQ(drawn_angle, 1000);
    if (by_network) thing.angle = 1400;
    else sched_start_action = &start;
    frame_after(256);  // no tick: half a tick carried
    EXPECT_EQ(drawn_angle, 1200);
    EXPECT_EQ(thing.angle, 1400);
    net_player_actors[0] = nullptr;
    sched_start_action = nullptr;
    world_objects = watched = nullptr;
    obj_object_list_changed();
    eng_interp_reset();
  }
  plat_set_gl_renderer(saved_renderer);
  vm_skill_player_x = vm_skill_player_y = vm_skill_player_z = nullptr;
  input_skill_player_angle = input_skill_player_tilt = nullptr;
}

TEST_F(FrameLoop, VariableStepRunsOneTickPerFrame) {
  opt.deterministic = 0;
  for (int i = 0; i < 3; ++i) frame_after(5000);
  EXPECT_EQ(total_frames, 3 * 1024);
  EXPECT_EQ(ticks, 3 * 1024);
  EXPECT_EQ(time_fac, 1024);
  EXPECT_EQ(time_corr, 1024);
}

}  // namespace
