// Placeholder: stands for the scheduler until it is built; no action runs.
#include "script/sched.h"

ScriptAction* sched_key_actions[129] = {};
ScriptAction* sched_start_action = nullptr;
int32_t sched_inkey_active = 0;

void sched_run_frame() {}
