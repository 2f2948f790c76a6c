#include "core/engine/frame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/audio/sound.h"
#include "core/clock.h"
#include "core/engine_state.h"
#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/loop_calls.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "core/sys.h"
#include "core/types.h"
#include "render_sw/flic.h"
#include "render_sw/marks.h"
#include "render_sw/palette.h"
#include "render_sw/pick.h"
#include "render_sw/screen.h"
#include "render_sw/sw.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/geometry.h"
#include "world/herecheck.h"
#include "world/net.h"
#include "world/records/world.h"
#include "world/save_path.h"
#include "world/sim/level.h"
#include "world/sim/move.h"
#include "world/sim/save.h"
#include "world/sim/tick.h"

TickState eng_tick_state{};

namespace {

constexpr int kMaxTicks = 5;
constexpr int32_t kInterpLimit = 262144;  // 256.0: a larger jump is a teleport, not a move
constexpr int32_t kTurn = 6433;
constexpr int32_t kTurnsBias = 823424;    // 128 turns, keeps the angle operands positive
constexpr int32_t kCommandBits = GAMECMD_SAVE | GAMECMD_LOAD | GAMECMD_LEVEL | GAMECMD_MAP | GAMECMD_SAVE_INFO |
                                 GAMECMD_LOAD_INFO | GAMECMD_SCAN | GAMECMD_SAVE_DEMO | GAMECMD_PLAY_DEMO;

// 32-bit sums that wrap as the engine's counters do.
int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
void add(Fixed* cell, Fixed v) {
  if (cell) *cell = wrap_add(*cell, v);
}

// Input latched across the frames of one tick (deterministic mode), so that no
// press is lost in a frame without a tick nor seen twice by later ticks.
struct InputLatch {
  uint8_t pressed[128];
  uint8_t any_key;
  uint8_t clicks;
  Fixed any_input;
  int64_t mickey_x, mickey_y;
};
InputLatch latch{};
uint64_t (*ns_source)() = nullptr;
FrameSplit* frame_split = nullptr;
uint64_t split_stamp() { return frame_split ? clock_ns() : 0; }

void latch_frame_input() {
  latch.mickey_x += fix_cell(input_skill_mickey_x);
  latch.mickey_y += fix_cell(input_skill_mickey_y);
  for (int k = 0; k < 128; ++k) latch.pressed[k] |= input_pressed[k];
  if (input_any_key) latch.any_key = 1;
  latch.clicks |= input_clicks;
  if (input_any_input) latch.any_input = input_any_input;
}

void hand_latch_to_tick() {
  fix_cell_set(input_skill_mickey_x, fix_saturate32(latch.mickey_x));
  fix_cell_set(input_skill_mickey_y, fix_saturate32(latch.mickey_y));
  std::memcpy(input_pressed, latch.pressed, sizeof latch.pressed);
  input_any_key = latch.any_key;
  input_clicks = latch.clicks;
  input_any_input = latch.any_input;
  latch = InputLatch{};
}

// ---- Interpolation state ----
struct PlayerValues {
  int32_t x, y, z, angle, tilt;
};
PlayerValues player_snap{}, player_true{};
int32_t player_snapped = 0;
int32_t blend_applied = 0;
int32_t interp_active = 0;
WorldObject* marked_object = nullptr;
int32_t marked_x = 0, marked_y = 0, marked_z = 0, marked_height = 0;
// The objects the last blend moved; the restore puts back only these. Nothing
// runs between the two that could free an object.
std::vector<WorldObject*> blended_objects;
// The snapshotted things and actors that differ from their snapshot (or
// whose ANGLE is outside one turn, which the blend writes back within it),
// found once after the ticks: the others would be blended to where they
// stand, so the frames drawn between two ticks pass them by. Stale from each
// snapshot, and whenever the world may have changed outside a tick, until
// the next blend finds them again.
std::vector<WorldObject*> moved_objects;
bool moved_stale = true;

bool is_moving_kind(const WorldObject* o) { return (o->flags & (OBJ_THING | OBJ_ACTOR)) && o->vertex1; }

PlayerValues read_player() {
  return {fix_cell(vm_skill_player_x), fix_cell(vm_skill_player_y), fix_cell(vm_skill_player_z),
          fix_cell(input_skill_player_angle), fix_cell(input_skill_player_tilt)};
}

void write_player(const PlayerValues& v) {
  fix_cell_set(vm_skill_player_x, v.x);
  fix_cell_set(vm_skill_player_y, v.y);
  fix_cell_set(vm_skill_player_z, v.z);
  fix_cell_set(input_skill_player_angle, v.angle);
  fix_cell_set(input_skill_player_tilt, v.tilt);
}

int32_t lerp(int32_t snap, int32_t now, int32_t f) {
  return static_cast<int32_t>(snap + ((static_cast<int64_t>(now) - snap) * f >> 10));
}

int32_t turn_mod(int64_t v) {
  int64_t r = v % kTurn;
  return static_cast<int32_t>(r < 0 ? r + kTurn : r);
}

// The shorter way round from snap to now.
int32_t lerp_angle(int32_t snap, int32_t now, int32_t f) {
  int32_t a = turn_mod(static_cast<int64_t>(snap) + kTurnsBias);
  int32_t b = turn_mod(static_cast<int64_t>(now) + kTurnsBias) - a;
  if (b > 3216) b -= kTurn;
  if (b < -3216) b += kTurn;
  return turn_mod((static_cast<int64_t>(b) * f >> 10) + a + kTurnsBias);
}

bool far_apart(int32_t a, int32_t b) {
  int64_t d = static_cast<int64_t>(a) - b;
  return d > kInterpLimit || d < -kInterpLimit;
}

// Whether blending the snapshotted object would change anything it shows.
bool moved_since_snapshot(const WorldObject* o) {
  const ObjInterp& s = o->interp;
  const Vertex* v = o->vertex1;
  return v->x != s.snap_x || v->y != s.snap_y || v->z != s.snap_z || o->height != s.snap_height ||
         o->angle != s.snap_angle || o->angle < 0 || o->angle >= kTurn;
}

void find_moved_objects() {
  moved_objects.clear();
  for (WorldObject* o : world_things_and_actors())
    if (is_moving_kind(o) && (o->interp.state & INTERP_SNAPPED) && moved_since_snapshot(o)) moved_objects.push_back(o);
  moved_stale = false;
}

// Something outside the ticks may have moved objects: the next blend looks at
// every one again.
void objects_may_have_moved() { moved_stale = true; }

// ---- The frame's tick work ----

// Per-tick engine skills of the deterministic mode.
void set_tick_skills(int32_t t) {
  fix_cell_set(input_skill_time_corr, t);
  fix_cell_set(vm_skill_time_total, t * 64);
  add(vm_skill_total_frames, 1024);
  add(vm_skill_total_time, t);
  add(vm_skill_ticks, t);
  fix_cell_set(vm_skill_time_fac, 1048576 / t);
  hand_latch_to_tick();
}

uint64_t now_ns() { return ns_source ? ns_source() : clock_ns(); }

// A variable-step frame counts its time in TIME_CORR in engine units, but
// never as less than 51 nor more than 8192 (half a second: a stall, whose
// rest is dropped). What a count of 51 takes ahead of a shorter frame, up to
// one such count, comes off the next frames. TIME_TOTAL is the count x 64, as
// in deterministic mode, so that TIME_CORR = TIME_TOTAL / 64 gives it back
// for the tape and a replay counts the recorded frames alike.
constexpr int32_t kShortestCount = 51;
constexpr int32_t kLongestCount = 8192;

// The frame's units so far, carry included, from the nanosecond clock
// reading `now`; *remainder takes the part below one unit. Without an earlier
// reading, the frame's time since it began (16 units a millisecond); a clock
// that went back or stands still counts nothing.
int64_t frame_units_at(const TickState& s, uint64_t now, uint64_t* remainder) {
  *remainder = s.frame_remainder;
  if (now == 0 || s.frame_stamp == 0) return (2000 - int64_t{clock_elapsed()}) * 16 + s.frame_carry;
  if (now <= s.frame_stamp) return s.frame_carry;
  unsigned __int128 x = static_cast<unsigned __int128>(now - s.frame_stamp) * ENGINE_UNITS_PER_SECOND + s.frame_remainder;
  unsigned __int128 units = x / 1000000000u;
  *remainder = static_cast<uint64_t>(x - units * 1000000000u);
  return fix_saturate64(static_cast<__int128>(units)) + s.frame_carry;
}

// A variable-step frame shorter than a count of 51 lasts until the clock has
// counted it, so that frames faster than that do not run the game ahead of
// the clock. The wait is bounded, and a clock that stands still cannot hold
// the frame.
void wait_for_shortest_frame() {
  uint64_t last = 0, remainder;
  for (int round = 0; round < 80; ++round) {
    uint64_t now = now_ns();
    if (frame_units_at(eng_tick_state, now, &remainder) >= kShortestCount || (round > 0 && now == last)) return;
    last = now;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Frame time after the network step: TIME_TOTAL and TIME_CORR from the
// frame's length.
void frame_time() {
  if (!opt.deterministic) add(vm_skill_total_frames, 1024);
  TickState& s = eng_tick_state;
  Fixed time_corr;
  if (snd_timer_on) {
    bool replay = tape_mode() == TAPE_REPLAY;
    if (!opt.deterministic && !replay) wait_for_shortest_frame();
    uint64_t now = now_ns(), remainder;
    int64_t units = frame_units_at(s, now, &remainder);
    if (now != 0) s.frame_stamp = now;
    int32_t count = static_cast<int32_t>(std::clamp<int64_t>(units, kShortestCount, kLongestCount));
    s.frame_remainder = units >= kLongestCount ? 0 : remainder;
    s.frame_carry = static_cast<int32_t>(std::clamp<int64_t>(units - count, -kShortestCount, 0));
    int32_t d = count * 64;
    fix_cell_set(vm_skill_time_total, d);
    tape_sync_time(2000, &d);
    fix_cell_set(vm_skill_time_total, d);
    // In replay the recorded time, which is the recording's count x 64 (or a
    // tape's milliseconds x 1024).
    time_corr = d >= 0x80040 ? 8192 : d > 3263 ? d / 64 : 51;
    if (replay) s.frame_carry = 0;
  } else {
    // The clock is still read, so that a timer switched on later counts from here.
    if (uint64_t now = now_ns()) s.frame_stamp = now;
    s.frame_remainder = 0;
    s.frame_carry = 0;
    fix_cell_set(vm_skill_time_total, 0);
    time_corr = 1024;
  }
  fix_cell_set(input_skill_time_corr, time_corr);
  if (!opt.deterministic) {
    add(vm_skill_total_time, time_corr);
    add(vm_skill_ticks, time_corr);
    fix_cell_set(vm_skill_time_fac, 1048576 / time_corr);
  }
}

// Counts this frame's ticks; in variable-step mode always one.
int count_ticks() {
  if (!opt.deterministic) return 1;
  latch_frame_input();
  int32_t t = eng_tick_length(opt.sim_hz);
  Fixed time_corr = input_skill_time_corr ? *input_skill_time_corr : t;
  // The tape keeps each frame's elapsed units (plus 1, so that 0 marks a tape
  // made without them) in its third reserved value: the replay runs the same
  // ticks on the same frames. Older tapes replay by the recorded frame times.
  int32_t recorded = 0;
  int32_t elapsed;
  if (tape_mode() == TAPE_REPLAY) {
    tape_player_vals(nullptr, nullptr, &recorded);
    elapsed = recorded > 0 ? recorded - 1 : time_corr;  // never the wall clock
  } else {
    elapsed = eng_tick_elapsed(&eng_tick_state, opt.sim_hz, now_ns(), opt.fuzz_walk_seed ? t : time_corr);
    recorded = elapsed + 1;
    tape_player_vals(nullptr, nullptr, &recorded);
  }
  return eng_tick_count(&eng_tick_state, opt.sim_hz, elapsed);
}

void run_if_load() {
  if (sched_key_actions[0]) vm_run_action(sched_key_actions[0]);
}

// One tick; false when the frame must end here.
bool run_tick() {
  // A full-screen FLIC steps with the ticks: in deterministic mode by the
  // tick's time, so that the world waits for it the same ticks at every
  // frame rate; otherwise by one frame a step, as a frame runs one tick.
  flic_play_tick(opt.deterministic ? eng_tick_ms(&eng_tick_state, opt.sim_hz) : 0);
  // A vertex moves once per tick, however often its regions are shifted.
  move_marks_clear_for_tick();
  eng_interp_snapshot();
  if (opt.deterministic) {
    set_tick_skills(eng_tick_length(opt.sim_hz));
    // The keyboard forces and what the views see come from this tick, not
    // from the frames drawn between ticks.
    input_tick_forces();
    sw_mark_views();
  }
  sched_run_frame();
  fix_cell_set(vm_skill_time_actions, 0);
  if (!flic_playing()) {
    fix_cell_set(vm_skill_time_targets, 0);
    world_tick_objects();
    fix_cell_set(vm_skill_time_objects, 0);
    if (snd_timer_on) snd_tick();
  }
  int32_t request = vm_request_flags;
  eng_frame_status = eng_game_command();
  switch (eng_frame_status) {
    case 0:
      break;
    // The request is cleared before IF_LOAD runs: what IF_LOAD asks for
    // (an EXIT above all) waits for the next command step.
    case 2:
      vm_request_flags = 0;
      if (request & GAMECMD_LOAD) run_if_load();
      return false;
    case 3:
      vm_request_flags = 0;
      if (request & (GAMECMD_LOAD | GAMECMD_SCAN)) run_if_load();
      break;
    case 4:
    case -1:
    case -5:
    case -6:
      vm_request_flags = 0;
      eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING);
      return false;
    default:
      vm_request_flags = 0;
      break;
  }
  if (!flic_playing()) {
    input_mouse_look();
    input_joy_look();
    input_center_cursor();
    herecheck_before_step();
    world_tick_player();
    herecheck_after_step();
  }
  return true;
}

// The frame's world, step by step in every renderer: the software views into
// the plane, then the OpenGL world from the last of them under the plane.
void draw_world_in_every_renderer() {
  const PlatRenderer* const renderers[] = {&sw_renderer(), &plat_gl_renderer()};
  for (const PlatRenderer* r : renderers)
    if (r->begin_frame) r->begin_frame();
  for (const PlatRenderer* r : renderers)
    if (r->draw_world) r->draw_world();
  for (const PlatRenderer* r : renderers)
    if (r->end_frame) r->end_frame();
}

// Sets RESULT to the dropped-request value and gives "done".
int drop_request() {
  vm_request_flags = 0;
  fix_cell_set(vm_skill_result, -1024);
  return 3;
}

}  // namespace

void eng_clear_frame_state() { eng_frame_status = 0; }

void eng_set_clock_ns_source(uint64_t (*now_ns)()) { ns_source = now_ns; }

void eng_set_frame_split(FrameSplit* split) { frame_split = split; }

// ---- Ticks ----

int32_t eng_tick_length(int32_t hz) {
  if (hz <= 0) return 512;
  int32_t t = ENGINE_UNITS_PER_SECOND / hz;
  return t < 1 ? 1 : t;
}

int32_t eng_tick_elapsed(TickState* s, int32_t hz, uint64_t now_ns, int32_t first_units) {
  int32_t t = eng_tick_length(hz);
  int64_t m = static_cast<int64_t>(kMaxTicks) * t;
  if (now_ns == 0 || s->last_stamp == 0 || s->last_stamp >= now_ns) {
    if (now_ns != 0) s->last_stamp = now_ns;
    return first_units;
  }
  // (ns x 16384) / 10^9 with the remainder carried, so that no time is lost.
  uint64_t x = (now_ns - s->last_stamp) * 16384u + s->clock_remainder;
  uint64_t e = x / 1000000000u;
  s->clock_remainder = x - e * 1000000000u;
  s->last_stamp = now_ns;
  if (e > static_cast<uint64_t>(m)) {
    s->clock_remainder = 0;
    return t;
  }
  return static_cast<int32_t>(e);
}

int eng_tick_count(TickState* s, int32_t hz, int32_t elapsed) {
  int32_t t = eng_tick_length(hz);
  int64_t m = static_cast<int64_t>(kMaxTicks) * t;
  int64_t p = static_cast<int64_t>(elapsed) + s->tick_carry;
  if (p < 0) p = 0;
  int ticks;
  if (p > m) {
    ticks = kMaxTicks;
    s->tick_carry = static_cast<int32_t>(m % t);
  } else {
    ticks = static_cast<int>(p / t);
    s->tick_carry = static_cast<int32_t>(p % t);
  }
  return ticks;
}

int32_t eng_tick_ms(TickState* s, int32_t hz) {
  int32_t h = hz > 0 ? hz : 32;
  int32_t x = 1000 + s->ms_remainder;
  s->ms_remainder = x % h;
  return x / h;
}

// ---- The frame ----

void eng_frame() {
  // Stereoscopic frames draw into the third buffer while EYE_DIST is set.
  if (fix_cell(vm_skill_eye_dist) != 0 && (eng_display_flags & 0x04)) {
    if (!(eng_display_flags & 0x08)) eng_display_flags |= 0x08;
    plat_select_target(1);
  } else if (eng_display_flags & 0x08) {
    eng_display_flags &= ~0x08;
    plat_select_target(0);
  }
  tape_read_frame();
  if (snd_timer_on) clock_resume();
  if (sched_start_action) {
    ScriptAction* start = sched_start_action;
    sched_start_action = nullptr;
    vm_run_action(start);
    objects_may_have_moved();
  }
  if (input_frame()) {
    eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING);
    return;
  }
  pick_frame_clicks = input_clicks;
  uint64_t started = split_stamp();
  int ticks = count_ticks();
  for (int i = 0; i < ticks; ++i)
    if (!run_tick()) return;
  uint64_t ticked = split_stamp();
  if (frame_split) frame_split->ticks_ns += ticked - started;
  if (!flic_playing()) {
    int32_t t = eng_tick_length(opt.sim_hz);
    // In deterministic mode the ticks own what the views mark and write: the
    // drawn views, taken from the blended camera, leave it as they found it.
    if (opt.deterministic) sw_keep_tick_marks();
    eng_interp_blend(opt.deterministic ? eng_tick_state.tick_carry * 1024 / t : 0);
    draw_world_in_every_renderer();
    eng_interp_restore();
    if (opt.deterministic) sw_put_back_tick_marks();
    scr_draw_panels();
    scr_draw_layers();
    uint64_t drawn = split_stamp();
    plat_present();
    if (frame_split) {
      frame_split->draw_ns += drawn - ticked;
      frame_split->present_ns += split_stamp() - drawn;
    }
  }
  net_frame();
  // The other nodes' players move between the ticks.
  for (const WorldObject* o : net_player_actors)
    if (o) objects_may_have_moved();
  frame_time();
  tape_write_frame();
}

// ---- Game commands ----

int eng_game_command_status(int outcome, Fixed* result) {
  switch (outcome) {
    case 0:
      return 0;
    case 1:
      fix_cell_set(result, 1024);
      return 3;
    case -1:
    case -3:
      fix_cell_set(result, -1024);
      return 3;
    case -2:
      fix_cell_set(result, -2048);
      return 3;
    case -8:
      fix_cell_set(result, -8192);
      return 3;
    default:
      fix_cell_set(result, fix_saturate32(static_cast<int64_t>(outcome) * 1024));
      return outcome;
  }
}

int eng_game_command() {
  int32_t flags = vm_request_flags;
  // While a line is edited, and while a full-screen FLIC is pending, every
  // step tells the script so in RESULT, whether a command was asked for or not.
  if (sched_inkey_active) return drop_request();
  if (flags & GAMECMD_EXIT) return 4;
  if (flic_playing()) return drop_request();
  if (!(flags & kCommandBits)) return 0;

  pal_anim_step(fix_cell(vm_skill_palanim_delay), fix_cell(input_skill_time_corr));
  snd_stop_all();

  const char* name = vm_request_name;
  Fixed slot = vm_request_number;
  int outcome = 0;
  bool loaded_save = false;
  char path[VM_REQUEST_NAME_SIZE];
  if (flags & GAMECMD_SAVE) {
    outcome = save_game_full(name, slot);
  } else if (flags & GAMECMD_LOAD) {
    outcome = save_load_full(name, slot);
    loaded_save = true;
  } else if (flags & GAMECMD_SAVE_INFO) {
    outcome = save_game_info(name, slot);
  } else if (flags & GAMECMD_LOAD_INFO) {
    outcome = save_load_info(name, slot);
  } else if (flags & GAMECMD_SAVE_DEMO) {
    outcome = save_make_path(name, slot, 1, "rec", path, sizeof path);
    if (outcome != 0)
      msg_report_error("no demo tape's file name can be made of %s in the save folder", name);
    else if (tape_start_record(path, 1) == 0)
      outcome = save_game_full(name, slot);
    // A tape that cannot be opened was reported; nothing is saved and RESULT stays.
  } else if (flags & GAMECMD_PLAY_DEMO) {
    outcome = save_make_path(name, slot, 0, "rec", path, sizeof path);
    if (outcome != 0) {
      msg_report_error("no demo tape's file name can be made of %s in the save folder", name);
    } else {
      rng_seed(1);
      tape_start_replay(path, 1);
      outcome = save_load_full(name, slot);
      loaded_save = true;
    }
  } else if (flags & GAMECMD_LEVEL) {
    // The names are copied: loading a level releases the strings they came from.
    char script[VM_REQUEST_NAME_SIZE], archive[VM_REQUEST_NAME_SIZE];
    std::snprintf(script, sizeof script, "%s", name);
    std::snprintf(archive, sizeof archive, "%s", vm_request_name2);
    outcome = level_load(script, nullptr, archive[0] ? archive : nullptr, 34);
  } else if (flags & GAMECMD_SCAN) {
    outcome = level_reload_world(name);
  } else if (flags & GAMECMD_MAP) {
    outcome = level_change(name);
  }

  snd_music_play(snd_requested_song, snd_song_volume, snd_song_once);
  int status = eng_game_command_status(outcome, vm_skill_result);
  // A save whose end mark is wrong is refused before anything changed, so
  // the game goes on with RESULT -6, as after any other refused load.
  if (loaded_save && outcome == -6) status = 3;
  return status;
}

// ---- Interpolation ----

void eng_interp_reset() {
  player_snapped = 0;
  blend_applied = 0;
  blended_objects.clear();
  moved_objects.clear();
  moved_stale = true;
  marked_object = nullptr;
  for (WorldObject* o = world_objects; o; o = o->next) o->interp.state = 0;
}

void eng_interp_snapshot() {
  bool should_run = opt.deterministic && opt.interp;
  if (!should_run) {
    if (interp_active) {
      interp_active = 0;
      eng_interp_reset();
    }
    return;
  }
  if (!interp_active) {
    interp_active = 1;
    eng_interp_reset();
  }
  player_snap = read_player();
  player_snapped = 1;
  moved_stale = true;
  // Walls never carry the state bits: the world's index of its things and
  // actors passes them by, which in a large level would cost a cache line
  // each, twice a frame. A thing or actor out of the map loses its snapshot,
  // so that one placed again during the tick is not drawn gliding from where
  // it was.
  for (WorldObject* o : world_things_and_actors()) {
    ObjInterp& s = o->interp;
    if (!o->vertex1) {
      s.state = 0;
      continue;
    }
    s.snap_x = o->vertex1->x;
    s.snap_y = o->vertex1->y;
    s.snap_z = o->vertex1->z;
    s.snap_height = o->height;
    s.snap_angle = o->angle;
    s.shift_x = s.shift_y = s.shift_z = s.shift_height = 0;
    s.state = INTERP_SNAPPED;
  }
}

void eng_interp_blend(int32_t f) {
  if (!interp_active || blend_applied || !player_snapped) return;
  player_true = read_player();
  if (far_apart(player_true.x, player_snap.x) || far_apart(player_true.y, player_snap.y) ||
      far_apart(player_true.z, player_snap.z))
    return;
  f = f < 0 ? 0 : f > 1024 ? 1024 : f;
  PlayerValues shown = player_true;
  shown.x = lerp(player_snap.x, player_true.x, f);
  shown.y = lerp(player_snap.y, player_true.y, f);
  shown.z = lerp(player_snap.z, player_true.z, f);
  shown.tilt = lerp(player_snap.tilt, player_true.tilt, f);
  shown.angle = lerp_angle(player_snap.angle, player_true.angle, f);
  // Absent skills stay unwritten; only bound cells change.
  write_player(shown);
  if (moved_stale) find_moved_objects();
  for (WorldObject* o : moved_objects) {
    ObjInterp& s = o->interp;
    Vertex* v = o->vertex1;
    s.true_x = v->x, s.true_y = v->y, s.true_z = v->z;
    s.true_height = o->height, s.true_angle = o->angle;
    if (far_apart(v->x, s.snap_x) || far_apart(v->y, s.snap_y) || far_apart(v->z, s.snap_z)) continue;
    // Only moves made through the mover are smooth; a set position is shown as it is.
    if (wrap_sub(v->x, s.snap_x) != s.shift_x || wrap_sub(v->y, s.snap_y) != s.shift_y ||
        wrap_sub(v->z, s.snap_z) != s.shift_z || wrap_sub(o->height, s.snap_height) != s.shift_height)
      continue;
    v->x = lerp(s.snap_x, s.true_x, f);
    v->y = lerp(s.snap_y, s.true_y, f);
    v->z = lerp(s.snap_z, s.true_z, f);
    o->height = lerp(s.snap_height, s.true_height, f);
    o->angle = lerp_angle(s.snap_angle, s.true_angle, f);
    s.state |= INTERP_BLENDED;
    blended_objects.push_back(o);
  }
  blend_applied = 1;
}

void eng_interp_restore() {
  if (!blend_applied) return;
  blend_applied = 0;
  write_player(player_true);
  for (WorldObject* o : blended_objects) {
    ObjInterp& s = o->interp;
    if (!(s.state & INTERP_BLENDED)) continue;
    s.state &= static_cast<uint8_t>(~INTERP_BLENDED);
    if (!o->vertex1) continue;
    o->vertex1->x = s.true_x, o->vertex1->y = s.true_y, o->vertex1->z = s.true_z;
    o->height = s.true_height, o->angle = s.true_angle;
  }
  blended_objects.clear();
}

void eng_interp_mark(WorldObject* o) {
  if (!o || !o->vertex1) return;
  marked_object = o;
  marked_x = o->vertex1->x, marked_y = o->vertex1->y, marked_z = o->vertex1->z;
  marked_height = o->height;
}

void eng_interp_shift(WorldObject* o) {
  if (!o || o != marked_object || !o->vertex1) return;
  ObjInterp& s = o->interp;
  s.shift_x = wrap_add(s.shift_x, wrap_sub(o->vertex1->x, marked_x));
  s.shift_y = wrap_add(s.shift_y, wrap_sub(o->vertex1->y, marked_y));
  s.shift_z = wrap_add(s.shift_z, wrap_sub(o->vertex1->z, marked_z));
  s.shift_height = wrap_add(s.shift_height, wrap_sub(o->height, marked_height));
  marked_object = nullptr;
}

void eng_install_loop_calls() {
  eng_set_loop_calls(EngLoopCalls{eng_game_command, eng_interp_mark, eng_interp_shift, eng_interp_reset});
}
