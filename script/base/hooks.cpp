/*
 * Holds one table of scheduler entry points and forwards calls through it, so a caller gets 0, or
 * no effect, while the matching entry is null.
 */
#include "script/base/hooks.h"

namespace {

// Constant-initialised with null entries, so a hook called during another unit's static
// initialisation, before a table is set, finds null and runs nothing.
constinit SchedHooks installed{};

}  // namespace

// Copies the whole table, so the caller's struct need not outlive the call. All three entries are
// replaced together: one left null in the new table turns that hook off, even if it was set
// before.
void sched_set_hooks(const SchedHooks& hooks) { installed = hooks; }

// Gives a reference to the live table, not a snapshot: a later sched_set_hooks shows through it.
const SchedHooks& sched_hooks() { return installed; }

int sched_hook_run_action(ScriptAction* action) { return installed.run_action ? installed.run_action(action) : 0; }

// The 0 for a null entry looks the same as an action that ran and returned 0; a caller who must
// tell them apart has to test the entry in sched_hooks().
int sched_hook_run_action_with(WorldObject* thing, Region* region, ScriptAction* action) {
  return installed.run_action_with ? installed.run_action_with(thing, region, action) : 0;
}

// Returns nothing, so the caller gets no sign when the entry is null and the action was dropped.
void sched_hook_defer_action(ScriptAction* action) {
  if (installed.defer_action) installed.defer_action(action);
}
