// One frame of the running game: input, the simulation ticks (scheduler,
// world, sound, the pending game command, look and player), drawing with render
// interpolation, the network step and the demo tape.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_state.h"
#include "core/game_request.h"
#include "core/types.h"

struct WorldObject;

// ---- Frame state -------------------------------------------------------------

void eng_frame();
// Where the frames' time goes, added up frame by frame in nanoseconds: the
// ticks (and counting them), the drawing (render interpolation, the views and
// the 2D layers) and the presentation.
struct FrameSplit {
  uint64_t ticks_ns, draw_ns, present_ns;
};
// Benchmark hook: the frames add their time to *split (null: they time nothing).
void eng_set_frame_split(FrameSplit* split);
// Clears the frame state that the option defaults reset (the last
// game-command status).
void eng_clear_frame_state();

// ---- Fixed-step ticks --------------------------------------------------------

// Tick state of the deterministic mode. Time in engine units (1/16384 s).
struct TickState {
  int32_t tick_carry;        // units carried to the next frame, below one tick
  uint64_t clock_remainder;  // part of (ns x 16384) below one unit
  uint64_t last_stamp;       // clock_ns at the previous frame, 0 before the first
  int32_t ms_remainder;      // remainder of a tick's ms division, carried from tick to tick
  // The frame time of every mode, in units, from one frame's reading of the
  // nanosecond clock to the next, so that the time between frames counts too.
  uint64_t frame_stamp;      // clock_ns at the last frame time, 0 before the first
  uint64_t frame_remainder;  // part of (ns x 16384) below one unit
  int32_t frame_carry;       // units TIME_CORR took ahead of the clock (0 or below)
};
extern TickState eng_tick_state;

// 16384 / hz, at least 1; 512 when hz is 0 or less (the 32 Hz default).
int32_t eng_tick_length(int32_t hz);
// Elapsed units of this frame from the nanosecond clock reading now_ns; when
// there is no usable earlier stamp the frame counts first_units. A stall longer
// than five ticks counts as one tick and drops the clock remainder.
int32_t eng_tick_elapsed(TickState* s, int32_t hz, uint64_t now_ns, int32_t first_units);
// The number of ticks (0 to 5) that elapsed units plus the carry hold; keeps
// the rest in the carry.
int eng_tick_count(TickState* s, int32_t hz, int32_t elapsed);
// The simulated milliseconds of the next tick, 1000 / hz (32 when hz is 0 or
// less) with the remainder carried: they follow the ticks alone, whatever
// frames the ticks fall in. The full-screen FLIC player steps by them.
int32_t eng_tick_ms(TickState* s, int32_t hz);
// Test hook: the nanosecond clock the frame reads (null restores clock_ns).
void eng_set_clock_ns_source(uint64_t (*now_ns)());

// ---- Game commands -------------------------------------------------------------

// The request words (core/game_request.h) are written by the interpreter.
// Carries out the pending request. Gives 0 (nothing done or nothing to tell),
// 2 (a game was loaded and the level replaced), 3 (done; RESULT tells how),
// 4 (EXIT), or the negative status of a failed load (-5 and -6 abort).
int eng_game_command();
// RESULT and status of a command's outcome (for outcome 0: status 0, RESULT untouched).
int eng_game_command_status(int outcome, Fixed* result);

// ---- Render interpolation --------------------------------------------------------

// Takes the snapshot before a tick (only with both the deterministic and the
// interp options; switching either forgets every snapshot).
void eng_interp_snapshot();
// Shows the player and the snapshotted things and actors between snapshot and
// present, by fraction (0 to 1024).
void eng_interp_blend(int32_t fraction);
// Puts back the true values after drawing.
void eng_interp_restore();
void eng_interp_reset();
// Around a move of an actor through the mover: mark before, shift after.
void eng_interp_mark(WorldObject* object);
void eng_interp_shift(WorldObject* object);

// Installs the loop's entries that the subsystems below it call
// (core/loop_calls.h): the game-command step (SAVE, SAVE_INFO and LOAD_INFO
// run at once inside the running action) and the interpolation marks.
void eng_install_loop_calls();
