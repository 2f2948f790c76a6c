// What the code below the scheduler asks of it: a click on a panel, a button
// or a touched texture starts an action while the screen is drawn. The
// scheduler lies above the drawing side, so the engine installs its table
// here (sched_hook_table); a null entry runs nothing.
#pragma once

struct ScriptAction;
struct WorldObject;
struct Region;

struct SchedHooks {
  int (*run_action)(ScriptAction* action);                                          // as vm_run_action
  int (*run_action_with)(WorldObject* thing, Region* region, ScriptAction* action);  // as sched_run_action_with
  void (*defer_action)(ScriptAction* action);                                       // as sched_defer_action
};
void sched_set_hooks(const SchedHooks& hooks);
const SchedHooks& sched_hooks();

// The entries called through the table: 0 (and nothing run) for a null one.
int sched_hook_run_action(ScriptAction* action);
int sched_hook_run_action_with(WorldObject* thing, Region* region, ScriptAction* action);
void sched_hook_defer_action(ScriptAction* action);
