// The interpreter of compiled actions.
#pragma once

struct ScriptAction;

// Runs one action from its resume point: 0 normally, 1 when the run ended
// with EXIT. A null action does nothing.
int vm_run_action(ScriptAction* action);
