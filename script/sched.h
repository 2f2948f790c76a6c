// The per-tick scheduler: the wait queues of WAIT, WAITT and INKEY, and the
// event slots of key, mouse, timer and start actions.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "script/base/hooks.h"
#include "script/base/records.h"

struct ScriptAction;
struct Instruction;
struct WorldObject;
struct Region;
struct StringDef;

struct WaitEntry {
  ScriptAction* action;  // null for a free or cancelled entry
  Instruction* waiting;  // the WAIT, WAITT or INKEY, or the resume point of a deferred action
  Instruction* resume;   // where the action continues
  int64_t counter;       // remaining wait in 22.10; for INKEY the STRING being edited
  WorldObject* my;
  Region* there;
};
static_assert(sizeof(WaitEntry) == 48, "a wait entry is 48 bytes");

constexpr int SCHED_QUEUE_SIZE = 499;
constexpr int SCHED_EACH_SLOTS = 16;
constexpr int SCHED_KEY_SLOTS = 129;

// Slot 0 is IF_LOAD, slot k + 1 the IF_ action of the key with scan code k.
extern ScriptAction* sched_key_actions[SCHED_KEY_SLOTS];
extern ScriptAction* sched_left_action;
extern ScriptAction* sched_middle_action;
extern ScriptAction* sched_right_action;
extern ScriptAction* sched_anykey_action;  // also written IF_TAST
extern ScriptAction* sched_joy4_action;
extern ScriptAction* sched_mstop_action;
// IF_START: run once by the first frame, then cleared.
extern ScriptAction* sched_start_action;
extern ScriptAction* sched_each_sec_actions[SCHED_EACH_SLOTS];
extern ScriptAction* sched_each_tick_actions[SCHED_EACH_SLOTS];

extern int32_t sched_each_sec_time;  // accumulated TIME_CORR
extern int32_t sched_tick_flag;      // 1 while the EACH_TICK slots run (WAIT counts in place)
extern int32_t sched_inkey_active;   // 1 while INKEY edits a line

// Once per simulation tick.
void sched_run_frame();
// Parks an action: 0, or -1 for a null action.
int sched_enqueue(ScriptAction* action, Instruction* waiting, Instruction* resume, int64_t counter,
                  WorldObject* my, Region* there);
// Runs an action with MY and THERE set; the run's result (0 for a null action).
int sched_run_action_with(WorldObject* thing, Region* region, ScriptAction* action);
// The action continues at its resume point at the next tick.
void sched_defer_action(ScriptAction* action);
// The table the engine installs for the code below the scheduler
// (script/base/hooks.h): vm_run_action, sched_run_action_with, sched_defer_action.
const SchedHooks& sched_hook_table();
// EXCLUSIVE: cancels the parked entries of that MY, else of that THERE, else of that action.
void sched_cancel(ScriptAction* action, WorldObject* my, Region* there);
// The action's list from is replaced by the list to: its parked entries go on
// at the same place of the new list; an entry whose place there holds another
// kind of instruction (or none) is cancelled, a line input with it.
void sched_move_entries(const ScriptAction* action, const Instruction* from, Instruction* to);
// Both queues emptied; the event slots are left alone.
void sched_reset();
// Every event slot emptied (world release).
void sched_clear_slots();

// For save games.
int sched_count_active();
int sched_count_pending();
WaitEntry* sched_get_queue_a();
// The entries the running tick has still to reach, and those parked for the next tick.
void sched_queue_entries(const WaitEntry** running, int* running_count, const WaitEntry** next,
                         int* next_count);
WaitEntry* sched_get_queue_b();
int sched_get_entry_size();
void sched_read_entry(const WaitEntry* entry, WaitEntry* out);
void sched_write_entry(WaitEntry* entry, const WaitEntry& in);

// Line input of a parked INKEY: 0 while editing goes on, -1 when the line is finished.
int sched_edit_inkey_line(StringDef* string);
// The text saved when INKEY started (restored by Esc and the paging keys).
extern char sched_inkey_saved[8000];
