// Placeholder: stands for the scheduler until it is built; no action runs.
#include "script/sched.h"

ScriptAction* sched_key_actions[SCHED_KEY_SLOTS] = {};
ScriptAction* sched_start_action = nullptr;
ScriptAction* sched_each_sec_actions[SCHED_EACH_SLOTS] = {};
ScriptAction* sched_each_tick_actions[SCHED_EACH_SLOTS] = {};
ScriptAction* sched_left_action = nullptr;
ScriptAction* sched_middle_action = nullptr;
ScriptAction* sched_right_action = nullptr;
ScriptAction* sched_anykey_action = nullptr;
ScriptAction* sched_joy4_action = nullptr;
ScriptAction* sched_klick_action = nullptr;
ScriptAction* sched_mstop_action = nullptr;
int32_t sched_inkey_active = 0;

void sched_run_frame() {}
