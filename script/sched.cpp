/*
 * Keeps parked actions in two arrays that swap roles each time the waits run: one is drained while
 * the other collects what is parked for the next tick. sched_run_frame drives it: it first lets
 * run_waiting resume or re-park the waiting actions, then starts the actions hooked to mouse, keys
 * and timers, and last refreshes the RANDOM skill. The array pointers and positions are shared
 * state, because an action that runs can park, cancel or move entries while the drain is under
 * way.
 */
#include "script/sched.h"

#include <cstring>

#include "core/clock.h"
#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/types.h"
#include "script/action.h"
#include "script/base/hooks.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/vm.h"
#include "world/records/world.h"

ScriptAction* sched_key_actions[SCHED_KEY_SLOTS] = {};
ScriptAction* sched_left_action = nullptr;
ScriptAction* sched_middle_action = nullptr;
ScriptAction* sched_right_action = nullptr;
ScriptAction* sched_anykey_action = nullptr;
ScriptAction* sched_joy4_action = nullptr;
ScriptAction* sched_mstop_action = nullptr;
ScriptAction* sched_start_action = nullptr;
ScriptAction* sched_each_sec_actions[SCHED_EACH_SLOTS] = {};
ScriptAction* sched_each_tick_actions[SCHED_EACH_SLOTS] = {};
int32_t sched_each_sec_time = 0;
int32_t sched_tick_flag = 0;
int32_t sched_inkey_active = 0;
char sched_inkey_saved[8000] = "";

namespace {

constexpr int kLastSlot = SCHED_QUEUE_SIZE - 1;  // 498
constexpr int32_t kFreezeLimit = -511;           // MOVE_MODE below it stops waits and timers

WaitEntry queue_a[SCHED_QUEUE_SIZE];
WaitEntry queue_b[SCHED_QUEUE_SIZE];
// fill_base and drain_base must point at different arrays; run_waiting swaps them and sched_reset
// restores this first pairing.
WaitEntry* fill_base = queue_b;
int fill_pos = 0;
WaitEntry* drain_base = queue_a;
int drain_pos = 0;
int drain_end = 0;

// A missing MOVE_MODE skill counts as not frozen. The limit itself still runs: -511 is not frozen,
// -512 is.
bool frozen() { return vm_skill_move_mode && *vm_skill_move_mode < kFreezeLimit; }

// Entries written into the fill array: its write position, and slot 498 too
// once the full-array rule has written there.
int filled_count() { return fill_pos == kLastSlot && fill_base[kLastSlot].action ? SCHED_QUEUE_SIZE : fill_pos; }

void run(ScriptAction* action) {
  if (action) vm_run_action(action);
}

// Stores an entry into the fill array by the enqueue rule; kept entries of the
// drain go the same way, so the array never overflows whatever a tick parks.
void store(const WaitEntry& entry) {
  // The slot after the new entry is marked free each time, so leftovers of an earlier tick are not
  // taken for live entries, and slot 498 is known to be empty when the write position first gets
  // there.
  if (fill_pos < kLastSlot) {
    fill_base[fill_pos++] = entry;
    fill_base[fill_pos].action = nullptr;
    return;
  }
  // The write position has reached its end, so the first free slot is reused, be it a cancelled
  // entry or slot 498. An entry put into a cancelled slot is reached before others that were
  // parked earlier.
  for (int i = 0; i <= kLastSlot; ++i) {
    if (!fill_base[i].action) {
      fill_base[i] = entry;
      return;
    }
  }
  int same_action = 0, same_my = 0, live = 0;
  for (int i = 0; i <= kLastSlot; ++i) {
    const WaitEntry& e = fill_base[i];
    if (!e.action) continue;
    ++live;
    if (e.action == entry.action) ++same_action;
    if (e.my == entry.my) ++same_my;
  }
  const char* my_name = entry.my && entry.my->name ? entry.my->name : "NULL";
  int my_number = entry.my ? entry.my->number : 0;
  // Without a MY the loop has counted the other entries that have none, which says nothing about
  // one object, so 0 is shown.
  if (!entry.my) same_my = 0;
  msg_printf("action %s %d times (%d total, %d by %s %d) - scheduler overflow\n",
             entry.action->name ? entry.action->name : "", same_action, live, same_my, my_name, my_number);
  // The entry that held the last slot is lost; the new one takes its place.
  fill_base[kLastSlot] = entry;
}

void resume(const WaitEntry& e) {
  // The action has a single resume field while several entries may park the same action, so each
  // entry puts its own point back just before the run.
  e.action->resume = e.resume;
  vm_my = e.my;
  vm_there = e.there;
  vm_run_action(e.action);
  vm_my = nullptr;
  vm_there = nullptr;
}

void run_waiting() {
  WaitEntry* filled = fill_base;
  // The count reads fill_base and fill_pos, so it must be taken before the swap below changes
  // both.
  int filled_end = filled_count();
  fill_base = drain_base;
  fill_pos = 0;
  fill_base[0].action = nullptr;
  drain_base = filled;
  drain_pos = 0;
  drain_end = filled_end;
  sched_tick_flag = 0;
  // The read position is global: an action run here may cancel entries still to come.
  while (drain_pos < drain_end) {
    // The entry is copied and the position advanced before the action runs; a cancel or move made
    // by that action then touches only entries still to come.
    WaitEntry e = drain_base[drain_pos++];
    if (!e.action) continue;
    // This test must precede the counter test, because for INKEY the counter holds a pointer and
    // not a time.
    if (e.waiting && e.waiting->opcode == OP_INKEY) {
      if (sched_edit_inkey_line(reinterpret_cast<StringDef*>(e.counter)) == -1)
        resume(e);
      else
        store(e);
      continue;
    }
    // Less than one whole unit left means the wait is over. A WAIT parked with 2048 goes to 1024,
    // then to 0, and resumes on the third pass; WAITT takes off TIME_CORR instead of 1024.
    if (e.counter <= 1023) {
      resume(e);
      continue;
    }
    e.counter -= (e.waiting && e.waiting->opcode == OP_WAITT) ? fix_cell(input_skill_time_corr, 0) : 1024;
    store(e);
  }
}

void end_line(StringDef* s) {
  s->cursor = -1;
  s->editing = 0;
  input_text_end();
  sched_inkey_active = 0;
}

}  // namespace

void sched_run_frame() {
  bool waits_run = !frozen();
  if (waits_run) run_waiting();
  if (input_skill_mouse_moving && *input_skill_mouse_moving == 0) run(sched_mstop_action);
  for (int k = 0; k < 128; ++k) {
    if (!input_pressed[k]) continue;
    // Cleared before the action runs, so a press of this key noted during the run is kept for the
    // next tick.
    input_pressed[k] = 0;
    run(sched_key_actions[k + 1]);
  }
  if (input_any_key) {
    run(sched_anykey_action);
    input_any_key = 0;
  }
  if (input_clicks & 0x01) run(sched_left_action);
  if (input_clicks & 0x04) run(sched_middle_action);
  if (input_clicks & 0x02) run(sched_right_action);
  // Asked again, since an action run above may have changed MOVE_MODE.
  if (!frozen()) {
    sched_each_sec_time += fix_cell(input_skill_time_corr, 0);
    if (sched_each_sec_time >= ENGINE_UNITS_PER_SECOND) {
      sched_each_sec_time = 0;
      if (vm_skill_secs) *vm_skill_secs += 1024;
      for (ScriptAction* a : sched_each_sec_actions) run(a);
    }
    sched_tick_flag = 1;
    for (ScriptAction* a : sched_each_tick_actions) run(a);
    sched_tick_flag = 0;
  }
  // Drawn only when the script has RANDOM, so that runs without the skill keep the sequence.
  if (vm_skill_random) *vm_skill_random = static_cast<Fixed>((static_cast<int64_t>(rng_next()) * 1024) >> 15);
}

int sched_enqueue(ScriptAction* action, Instruction* waiting, Instruction* resume_at, int64_t counter,
                  WorldObject* my, Region* there) {
  if (!action) return -1;
  // The entry lands in the fill array, so even a counter of 0 waits for the next run_waiting.
  store(WaitEntry{action, waiting, resume_at, counter, my, there});
  return 0;
}

int sched_run_action_with(WorldObject* thing, Region* region, ScriptAction* action) {
  if (!action) return 0;
  // Runs can nest inside another action, so the flag, MY and THERE of the caller are put back
  // afterwards. A thing wins over the region argument: THERE becomes the thing's own region.
  int32_t saved_flag = sched_tick_flag;
  WorldObject* saved_my = vm_my;
  Region* saved_there = vm_there;
  sched_tick_flag = 0;
  if (region) vm_there = region;
  if (thing) {
    vm_my = thing;
    vm_there = thing->region;
  }
  int result = vm_run_action(action);
  sched_tick_flag = saved_flag;
  vm_my = saved_my;
  vm_there = saved_there;
  return result;
}

void sched_defer_action(ScriptAction* action) {
  if (action) sched_enqueue(action, action->resume, action->resume, 0, nullptr, nullptr);
}

const SchedHooks& sched_hook_table() {
  static constexpr SchedHooks table{vm_run_action, sched_run_action_with, sched_defer_action};
  return table;
}

void sched_move_entries(const ScriptAction* action, const Instruction* from, Instruction* to) {
  // An instruction of the old list becomes the one at its place in the new.
  auto moved = [&](Instruction* at) {
    // An instruction that is not in the old list, or a null one, gives a negative place and stays
    // as it is.
    int32_t place = qsc_instruction_place(from, at);
    return place < 0 ? at : qsc_instruction_at(to, place);
  };
  auto move = [&](WaitEntry& e) {
    if (e.action != action) return;
    Instruction* waiting = moved(e.waiting);
    if (e.waiting && (!waiting || waiting->opcode != e.waiting->opcode)) {
      if (e.waiting->opcode == OP_INKEY && sched_inkey_active) end_line(reinterpret_cast<StringDef*>(e.counter));
      e.action = nullptr;
      return;
    }
    e.waiting = waiting;
    e.resume = moved(e.resume);
  };
  for (int i = 0, n = filled_count(); i < n; ++i) move(fill_base[i]);
  // Entries before drain_pos have already been copied out, so changing them would have no effect.
  for (int i = drain_pos; i < drain_end; ++i) move(drain_base[i]);
}

void sched_cancel(ScriptAction* action, WorldObject* my, Region* there) {
  auto cancel = [&](WaitEntry& e) {
    if (!e.action) return;
    bool hit = my ? e.my == my : there ? e.there == there : e.action == action;
    // Clearing the action is enough: run_waiting skips the entry and store may reuse its slot.
    if (hit) e.action = nullptr;
  };
  for (int i = 0, n = filled_count(); i < n; ++i) cancel(fill_base[i]);
  for (int i = drain_pos; i < drain_end; ++i) cancel(drain_base[i]);
}

void sched_reset() {
  std::memset(queue_a, 0, sizeof queue_a);
  std::memset(queue_b, 0, sizeof queue_b);
  fill_base = queue_b;
  fill_pos = 0;
  drain_base = queue_a;
  drain_pos = 0;
  drain_end = 0;
  sched_tick_flag = 0;
  sched_each_sec_time = 0;
}

void sched_clear_slots() {
  std::memset(sched_key_actions, 0, sizeof sched_key_actions);
  sched_left_action = sched_middle_action = sched_right_action = sched_anykey_action = nullptr;
  sched_joy4_action = sched_klick_action = sched_mstop_action = nullptr;
  sched_start_action = nullptr;
  std::memset(sched_each_sec_actions, 0, sizeof sched_each_sec_actions);
  std::memset(sched_each_tick_actions, 0, sizeof sched_each_tick_actions);
}

// Counts slots and not live waits: cancelled entries with a null action are included.
int sched_count_active() { return filled_count(); }
int sched_count_pending() { return drain_end - drain_pos; }
WaitEntry* sched_get_queue_a() { return queue_a; }
void sched_queue_entries(const WaitEntry** running, int* running_count, const WaitEntry** next,
                         int* next_count) {
  *running = drain_base + drain_pos;
  *running_count = drain_end - drain_pos;
  *next = fill_base;
  *next_count = sched_count_active();
}
WaitEntry* sched_get_queue_b() { return queue_b; }
int sched_get_entry_size() { return static_cast<int>(sizeof(WaitEntry)); }
void sched_read_entry(const WaitEntry* entry, WaitEntry* out) { *out = *entry; }
void sched_write_entry(WaitEntry* entry, const WaitEntry& in) { *entry = in; }

// Called by run_waiting on each pass for a parked INKEY. It works off all queued keys at once;
// Enter, Esc and the up, down and paging keys end the line, and keys behind them stay queued.
int sched_edit_inkey_line(StringDef* s) {
  if (!s || !s->text || s->capacity < 3) {
    // Nothing to edit into: the line ends at once.
    sched_inkey_active = 0;
    return -1;
  }
  s->editing = 1;
  if (s->cursor < 0) s->cursor = 0;
  if (tape_mode() == TAPE_REPLAY) return 0;
  // A string of 10 characters held with capacity 12 gives 9, so positions 0 to 9 can be typed and
  // the terminator still fits at 10.
  const int cap = s->capacity - 3;  // the last usable position
  while (input_keyq_peek()) {
    int32_t key = static_cast<int32_t>(input_keyq_get());
    tape_extra_int(&key);
    if (key == 0) {
      // An extended key reads as 0 and then its scan code.
      int32_t scan = static_cast<int32_t>(input_keyq_get());
      tape_extra_int(&scan);
      key = scan * 256;
    }
    // A full save keeps the line typed, as it keeps every text the game changed.
    s->modified = 1;
    int len = static_cast<int>(std::strlen(s->text));
    int& c = s->cursor;
    if (c > cap) c = cap;
    auto restore = [&](Fixed result) {
      fix_cell_set(vm_skill_result, result);
      // The saved copy has room for 7999 characters and a terminator; a string with a larger
      // capacity keeps what was typed.
      if (s->capacity <= 7999) {
        size_t n = std::strlen(sched_inkey_saved);
        if (n > static_cast<size_t>(s->capacity - 1)) n = static_cast<size_t>(s->capacity - 1);
        std::memcpy(s->text, sched_inkey_saved, n);
        s->text[n] = 0;
      }
      fix_cell_set(vm_skill_str_len, static_cast<Fixed>(std::strlen(s->text) * 1024));
      end_line(s);
    };
    if (key == 13) {
      fix_cell_set(vm_skill_result, 0);
      // Trailing spaces, which moving the cursor right may have added, are cut before the length
      // is stored.
      len = static_cast<int>(std::strlen(s->text));
      while (len > 0 && s->text[len - 1] == ' ') s->text[--len] = 0;
      fix_cell_set(vm_skill_str_len, len * 1024);
      int lines = 1;
      for (const char* p = s->text; *p; ++p)
        if (*p == '\n') ++lines;
      s->line_count = lines;
      end_line(s);
      return -1;
    }
    if (key == 27) {
      restore(-1024);
      return -1;
    }
    if (key == 72 * 256 || key == 73 * 256 || key == 80 * 256 || key == 81 * 256) {
      // The result tells the script which key ended the line: scan code 72 is stored as 73728,
      // which is 72.0.
      restore((key / 256) * 1024);
      return -1;
    }
    if (key == 8) {
      if (c > 0) {
        // The move takes len - c bytes, terminator included: "abc" with the cursor at 2 becomes
        // "ac" with the cursor at 1.
        --c;
        if (c >= cap)
          s->text[c] = ' ';
        else if (c < len)
          std::memmove(s->text + c, s->text + c + 1, static_cast<size_t>(len - c));
      }
    } else if (key == 75 * 256) {
      if (c > 0) --c;
    } else if (key == 77 * 256) {
      if (c < cap) ++c;
      len = static_cast<int>(std::strlen(s->text));
      // Moving past the end of the text pads it with spaces, so the cursor does not stand beyond
      // the terminator.
      while (len < c) {
        s->text[len++] = ' ';
        s->text[len] = 0;
      }
    } else if (key == 83 * 256) {
      if (c >= cap) {
        if (c < len) s->text[c] = ' ';
      } else if (c < len) {
        std::memmove(s->text + c, s->text + c + 1, static_cast<size_t>(len - c));
      }
    } else if (key > 0 && key < 256) {
      char ch = static_cast<char>(key);
      if (c >= cap) {
        // At the last position typing overwrites instead of inserting, and the cursor stays there.
        s->text[c] = ch;
        if (c >= len) s->text[c + 1] = 0;
      } else {
        // Insert: the text moves right; a character pushed past the last position is lost.
        while (len < c) {
          s->text[len++] = ' ';
          s->text[len] = 0;
        }
        // With cap 9, "abcdefghij" and the cursor at 2, typing X gives new_len 10 and moves 7
        // characters: the text becomes "abXcdefghi" and the j is lost.
        int new_len = len + 1 < cap + 1 ? len + 1 : cap + 1;
        int moved = new_len - 1 - c;
        if (moved > 0) std::memmove(s->text + c + 1, s->text + c, static_cast<size_t>(moved));
        s->text[c] = ch;
        s->text[new_len] = 0;
      }
      c = c + 1 < cap ? c + 1 : cap;
    }
  }
  return 0;
}
