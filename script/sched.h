// The per-tick scheduler of event actions and wait queues.
#pragma once
#include <cstdint>

struct ScriptAction;

// Slot 0 is IF_LOAD, slot k + 1 the IF_ action of the key with scan code k.
extern ScriptAction* sched_key_actions[129];
// IF_START: run once by the first frame, then cleared.
extern ScriptAction* sched_start_action;
// 1 while INKEY edits a line.
extern int32_t sched_inkey_active;

// Once per simulation tick.
void sched_run_frame();
