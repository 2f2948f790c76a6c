// The per-tick scheduler of event actions and wait queues, and the action
// slots that the script's binding statements fill.
#pragma once
#include <cstdint>

struct ScriptAction;

constexpr int SCHED_KEY_SLOTS = 129;
constexpr int SCHED_EACH_SLOTS = 16;

// Slot 0 is IF_LOAD, slot k + 1 the IF_ action of the key with scan code k.
extern ScriptAction* sched_key_actions[SCHED_KEY_SLOTS];
// IF_START: run once by the first frame, then cleared.
extern ScriptAction* sched_start_action;
extern ScriptAction* sched_each_sec_actions[SCHED_EACH_SLOTS];
extern ScriptAction* sched_each_tick_actions[SCHED_EACH_SLOTS];
// The mouse buttons, any key, joystick button 4, the click and the stopped mouse.
extern ScriptAction* sched_left_action;
extern ScriptAction* sched_middle_action;
extern ScriptAction* sched_right_action;
extern ScriptAction* sched_anykey_action;
extern ScriptAction* sched_joy4_action;
extern ScriptAction* sched_klick_action;
extern ScriptAction* sched_mstop_action;
// 1 while INKEY edits a line.
extern int32_t sched_inkey_active;

// Once per simulation tick.
void sched_run_frame();
