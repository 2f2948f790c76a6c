// Calls from below into the engine loop. The loop (core/engine/) drives every
// subsystem and nothing below it includes it, yet the subsystems below need it
// for three things: the interpreter's SAVE, SAVE_INFO and LOAD_INFO are carried
// out at once, inside the running action, by the loop's game-command step; the
// mover marks an actor's move for render interpolation; a level change forgets
// every interpolation snapshot. The loop installs its entries here when it
// starts; a null entry does nothing (no game command carried out, no marks).
#pragma once

struct WorldObject;

struct EngLoopCalls {
  int (*game_command)();                      // the pending request (core/game_request.h)
  void (*interp_mark)(WorldObject* object);   // before an actor's move through the mover
  void (*interp_shift)(WorldObject* object);  // after it
  void (*interp_reset)();                     // forgets every interpolation snapshot
};

void eng_set_loop_calls(const EngLoopCalls& calls);
const EngLoopCalls& eng_loop_calls();
