// What the code below the scheduler asks of it: a click on a panel, a button
// or a touched texture starts an action while the screen is drawn. The
// scheduler lies above the drawing side, so the engine installs its table
// here (sched_hook_table); a null entry runs nothing.
//
// The table and its calls are defined here, in the header: the code that
// calls them and the code that installs them then link in any order.
#pragma once

struct ScriptAction;
struct WorldObject;
struct Region;

struct SchedHooks {
  int (*run_action)(ScriptAction* action);                                          // as vm_run_action
  int (*run_action_with)(WorldObject* thing, Region* region, ScriptAction* action);  // as sched_run_action_with
  void (*defer_action)(ScriptAction* action);                                       // as sched_defer_action
};

// The installed table; written only by sched_set_hooks.
inline constinit SchedHooks sched_installed_hooks{};

inline void sched_set_hooks(const SchedHooks& hooks) { sched_installed_hooks = hooks; }
inline const SchedHooks& sched_hooks() { return sched_installed_hooks; }

// The entries called through the table: 0 (and nothing run) for a null one.
inline int sched_hook_run_action(ScriptAction* action) {
  return sched_installed_hooks.run_action ? sched_installed_hooks.run_action(action) : 0;
}
inline int sched_hook_run_action_with(WorldObject* thing, Region* region, ScriptAction* action) {
  return sched_installed_hooks.run_action_with ? sched_installed_hooks.run_action_with(thing, region, action) : 0;
}
inline void sched_hook_defer_action(ScriptAction* action) {
  if (sched_installed_hooks.defer_action) sched_installed_hooks.defer_action(action);
}
