/*
 * Runs script actions: vm_run_action gets an action's list as decoded operations from
 * vm_code_entry and jumps from handler to handler until one ends the run. A decoded operation may
 * hold an operand's address ready; otherwise chain() follows the instruction's pointers at the
 * moment of use, and a null pointer leads to a scratch cell instead of a crash. Opcodes without a
 * handler go through run_other. CALL nests another vm_run_action, BRANCH continues in the same
 * one, and WAIT ends the run after noting where to go on. The globals for the running action and
 * instruction serve error reports and are saved and restored around each run.
 */
#include "script/vm.h"

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/fixcell.h"
#include "core/game_request.h"
#include "core/input/input.h"
#include "core/loop_calls.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"
#include "render_sw/capture.h"
#include "render_sw/flic.h"
#include "script/action.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/database.h"
#include "script/expr.h"
#include "script/expr_code.h"
#include "script/sched.h"
#include "script/vm_code.h"
#include "world/geometry.h"
#include "world/object_sound.h"
#include "world/path.h"
#include "world/records/world.h"
#include "world/save_path.h"

ScriptAction* vm_running_action = nullptr;
// Follows vm_running_action through CALL and BRANCH, except that a run of a null action sets this
// one to null while vm_running_action keeps the caller.
ScriptAction* vm_error_action = nullptr;
Instruction* vm_error_instruction = nullptr;
// The target of the latest CALL, null included; nothing here puts the earlier value back when the
// call returns.
ScriptAction* vm_called_action = nullptr;
// Nonzero only while a RULE that stores into MOVE_MODE works out its expression.
int32_t vm_rule_target_is_move_mode = 0;
const char* vm_exit_text = nullptr;
// The bound is tested with "greater than", so 2147483648 instructions may run and the next one
// stops the chain.
int64_t vm_instruction_limit = int64_t{1} << 31;

namespace {

// Calls of vm_run_action now under way. At 0 no run holds a pointer into decoded code, which is
// why the outermost run alone collects code and settles lists.
int nesting = 0;
// Instructions carried out since the outermost run began.
int64_t run_steps = 0;

// The actions reported for one kind of runaway, each once.
struct RunawayList {
  static constexpr int kSize = 32;
  const ScriptAction* actions[kSize];
  int count;
  // True the first time an action is seen (and always once the list is full).
  bool first_time(const ScriptAction* action) {
    // The search comes before the size test, so an action already listed stays quiet even when the
    // list is full; an unlisted one is then reported at each runaway.
    for (int i = 0; i < count; ++i)
      if (actions[i] == action) return false;
    if (count < kSize) actions[count++] = action;
    return true;
  }
};
// Two lists, so that one action can be reported once for running without end and once for nesting
// too deep.
RunawayList endless_runs{};
RunawayList endless_calls{};
int32_t midi_mode = 0;
// By action number: the actions that name a coordinate of a wall, thing or actor.
std::vector<uint8_t> coordinate_actions;

bool names_coordinates(const ScriptAction* action) {
  // An index past the end of the vector is an action never noted, since only
  // vm_note_coordinate_action makes the vector grow.
  if (!action || action->index < 0) return false;
  size_t i = static_cast<size_t>(action->index);
  return i < coordinate_actions.size() && coordinate_actions[i];
}
// Reads give 0, writes are lost; big enough for a 64-bit store.
int64_t scratch[2];

// The address of a value reached through a chain; the scratch cell when a
// pointer on the way is null.
void* chain(void* base, uint8_t mode, bool indirect_bit, bool doubly_bit, int64_t offset, int64_t field) {
  // An operand the instruction does not have has a null base and ends here too, so callers may
  // resolve operands without asking whether they exist.
  if (!base) return scratch;
  // Two pointers on the way: the base cell holds a record's address, offset picks a pointer in
  // that record, and field picks the value behind it. For an object's vertex x, that is the
  // object, then its vertex1, then x. This form wins when both bits are set.
  if (doubly_bit) {
    char* p = *static_cast<char**>(base);
    if (!p) return scratch;
    char* q = *reinterpret_cast<char**>(p + offset);
    if (!q) return scratch;
    return q + field;
  }
  if (indirect_bit) {
    char* p = *static_cast<char**>(base);
    if (!p) return scratch;
    return p + offset;
  }
  (void)mode;
  // For a direct operand the base is already the cell's own address, so the offset must not be
  // added. It only says where the cell lies in its record, for record_of.
  return base;
}

// Copying bytes lets cells of different types be read without breaking the aliasing or alignment
// rules.
inline int32_t read32(const void* a) {
  int32_t v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
inline int64_t read64(const void* a) {
  int64_t v;
  std::memcpy(&v, a, sizeof v);
  return v;
}
// A write to the scratch cell is dropped, not stored, so that later reads through a null pointer
// still give 0.
inline void write32(void* a, int32_t v) {
  if (a != scratch) std::memcpy(a, &v, sizeof v);
}
inline void write64(void* a, int64_t v) {
  if (a != scratch) std::memcpy(a, &v, sizeof v);
}

// Operand 1's cell less its offset: the record the cell belongs to.
void* record_of(const Instruction* ins, void* a1) { return static_cast<char*>(a1) - ins->op1_offset; }

// The cell stored to may be VAL, MIN or MAX. Taking off op1_offset gives the whole Skill, so
// raising MIN to 60 lifts a VAL of 50 to 60 at once.
void clamp_after_store(const Instruction* ins, void* a1) {
  if (!(ins->link_flags & INSTR_CLAMP_SKILL) || a1 == scratch) return;
  vm_clamp_skill(static_cast<Skill*>(record_of(ins, a1)));
}

// A native's operand: 64 bits when it lives in the instruction or is wide,
// else the sign-extended 32-bit value.
int64_t native_value(const Instruction* ins, const void* a, int n) {
  if (!a) return 0;
  // A constant operand lives in these fields of the instruction itself. They are 64 bits wide and
  // may hold an address, so reading 32 bits would cut it.
  const void* own = n == 1 ? static_cast<const void*>(&ins->op1_field)
                  : n == 2 ? static_cast<const void*>(&ins->op2_field)
                           : static_cast<const void*>(&ins->fn);
  uint8_t bit = n == 1 ? INSTR_OP1_WIDE : n == 2 ? INSTR_OP2_WIDE : INSTR_OP3_WIDE;
  if (a == own || (ins->wide & bit)) return read64(a);
  return read32(a);
}

// ACCEL: speed integration with FRICTION, TIME_CORR and INERTIA.
int32_t shift_adjusted(int64_t product) {
  // Makes the shift round toward zero for negative products no lower than -2^32: a product of -1
  // gives 0, where a bare shift would give -1. Lower products still round down.
  if ((static_cast<uint64_t>(product) >> 32) == 0xffffffffu) product += 1023;
  return static_cast<int32_t>(product >> 10);
}
// The new speed is speed * (1 - q) + force * time / inertia, with q = friction * time / inertia.
// With speed 10.0, force 2.0, friction 0.5, time 1.0 and inertia 1.0, q is 512, the kept part 5120
// and the push 2048, giving 7168, or 7.0. Without a TIME_CORR cell, time and q are 0 and the speed
// stays as it is.
int32_t accel(int32_t speed, int32_t force) {
  Fixed* tc = input_skill_time_corr;
  int64_t f = fix_cell(vm_skill_friction, 0);
  int64_t t = tc ? *tc : 0;
  int64_t inertia = fix_cell(vm_skill_inertia, 0);
  // An inertia of 0 counts as 1.0, since it divides below.
  if (inertia == 0) inertia = 1024;
  int64_t q = 0;
  if (tc) {
    int64_t p = f * t;
    // Bit 0x200 is the half of a 1/1024 step, so this rounds to nearest: a product of 1536 gives 1
    // + 1 = 2.
    int64_t r = (p >> 10) + ((p & 0x200) ? 1 : 0);
    q = r * 1024 / inertia;
  }
  int64_t push = static_cast<int64_t>(shift_adjusted(static_cast<int64_t>(force) * t));
  // From q = 1.0 on, friction would eat the whole old speed or turn it round. The other branch
  // then drops the old speed and gives the balance speed, force over friction.
  if (q <= 1023) {
    int64_t kept = shift_adjusted(static_cast<int64_t>(speed) * (1024 - q));
    return static_cast<int32_t>(kept + (push << 10) / inertia);
  }
  // Multiplying by inertia undoes the division in q and brings back friction * time. A result of 0
  // is replaced by 1.0, because it divides the push.
  int64_t qi = q * inertia;
  int64_t d = (qi >> 10) + ((qi & 0x200) ? 1 : 0);
  if (d == 0) d = 1024;
  return static_cast<int32_t>(push * 1024 / d);
}

// EXIT's text as it is now: a named STRING's current text, or the statement's
// own literal. It is kept here, since the world release that prints it may
// free or change the STRING first.
const char* exit_text(const Instruction* ins) {
  // One static buffer, so the pointer returned is good until the next EXIT overwrites it. Longer
  // text is cut at 1023 characters.
  static char kept[1024];  // as much as the console prints of it
  const char* text = static_cast<const char*>(ins->target.pointer);
  if (const auto* string = static_cast<const StringDef*>(ins->fn.pointer)) text = string->text;
  if (!text) return nullptr;
  std::snprintf(kept, sizeof kept, "%s", text);
  return kept;
}

// WAIT and WAITT; true when the run goes on after the instruction.
bool run_wait(ScriptAction* action, Instruction* ins, int32_t count) {
  if (!action || !action->first) return true;
  // WAITT counts down by TIME_CORR, WAIT by 1.0 for each run.
  int32_t step = ins->opcode == OP_WAITT ? fix_cell(input_skill_time_corr, 0) : 1024;
  // Here the wait is kept in the list itself: the count in the WAIT instruction, the "counting"
  // mark on the list's first instruction, and the resume point on the WAIT. A WAIT of 3.0 goes
  // 3072, 2048, 1024, 0, ending three runs, and the fourth run goes on past it.
  if (sched_tick_flag || opt.v308_vm) {
    Instruction* first = action->first;
    // The count is taken only when a wait begins. Later runs pass the operand again, but a change
    // in it does not alter a wait under way.
    if (!(first->mode & INSTR_WAIT_COUNTING)) {
      ins->target.number = count;
      first->mode |= INSTR_WAIT_COUNTING;
    }
    action->resume = ins;
    // What is left below 1.0 no longer holds the run up.
    if (ins->target.number > 1023) {
      ins->target.number -= step;
      return false;
    }
    // Mark and resume point must both be put back: the mark so that the next WAIT loads its own
    // count, the resume point so that the next run starts from the top.
    first->mode &= static_cast<uint8_t>(~INSTR_WAIT_COUNTING);
    action->resume = action->first;
    return true;
  }
  if (count <= 1023) return true;
  // The count goes into the queue entry here, not the instruction, and action->resume is left
  // alone. The first step is taken off already, so a WAIT of 1.0 is queued with 0.
  sched_enqueue(action, ins, ins->next, static_cast<int64_t>(count) - step, vm_my, vm_there);
  return false;
}

void file_request(Instruction* ins, void* a1, void* a2) {
  // Reading before the scratch test does no harm, as the scratch cell reads as 0.
  auto* name = reinterpret_cast<StringDef*>(read64(a1));
  if (a1 == scratch || !name || !name->text) return;
  int32_t code = ins->fn.value;
  std::strncpy(vm_request_name, name->text, VM_REQUEST_NAME_SIZE - 1);
  vm_request_name[VM_REQUEST_NAME_SIZE - 1] = 0;
  // Keep an EXIT asked for earlier in the tick: a later request must not drop it.
  vm_request_flags = code | (vm_request_flags & GAMECMD_EXIT);
  // These two need nothing but the name; the number of an earlier request stays.
  if (code == GAMECMD_SCAN || code == GAMECMD_MAP) return;
  if (code == GAMECMD_LEVEL) {
    vm_request_name2[0] = 0;
    auto* second = ins->op2_base ? reinterpret_cast<StringDef*>(read64(a2)) : nullptr;
    if (second && second->text) {
      std::strncpy(vm_request_name2, second->text, VM_REQUEST_NAME_SIZE - 1);
      vm_request_name2[VM_REQUEST_NAME_SIZE - 1] = 0;
    }
    return;
  }
  if (!ins->op2_base) return;
  vm_request_number = read32(a2);
  if (code == GAMECMD_SAVE || code == GAMECMD_SAVE_INFO || code == GAMECMD_LOAD_INFO) {
    // Carried out here and now, an EXIT asked for earlier notwithstanding: the
    // statement's own command is the only one the step sees, and the EXIT
    // still ends the game at the tick's step.
    int32_t exit_asked = vm_request_flags & GAMECMD_EXIT;
    vm_request_flags = code;
    if (eng_loop_calls().game_command) eng_loop_calls().game_command();
    // Only the EXIT is put back. The command's own code is dropped, or the tick's step would find
    // it and carry it out a second time.
    vm_request_flags = exit_asked;
  }
}

void run_native(Instruction* ins, void* a1, void* a2) {
  auto fn = reinterpret_cast<VmNative>(ins->fn.pointer);
  assert(fn && "every native row has its function or the stand-in");
  switch (ins->opcode) {
    case OP_NATIVE_ADDR:
      // This form passes the address of operand 1 and calls the function with 0 when there is no
      // operand. The forms below skip the call when one of theirs is missing.
      if (fn) fn(static_cast<int64_t>(reinterpret_cast<intptr_t>(ins->op1_base ? a1 : nullptr)), 0);
      break;
    case OP_NATIVE_VALUE:
      if (fn && ins->op1_base) fn(native_value(ins, a1, 1), 0);
      break;
    case OP_NATIVE_RESULT:
      if (fn && ins->op1_base) {
        // The function gets the address of the very cell its result is then stored in.
        write32(a1, static_cast<int32_t>(fn(static_cast<int64_t>(reinterpret_cast<intptr_t>(a1)), 0)));
        clamp_after_store(ins, a1);
      }
      break;
    case OP_NATIVE_RESULT_1:
      if (fn && ins->op1_base && ins->op2_base) {
        // Operand 2 is the argument and operand 1 the place for the result, which is cut to 32
        // bits.
        write32(a1, static_cast<int32_t>(fn(native_value(ins, a2, 2), 0)));
        clamp_after_store(ins, a1);
      }
      break;
    case OP_NATIVE_2:
      if (fn && ins->op1_base && ins->op2_base) fn(native_value(ins, a1, 1), native_value(ins, a2, 2));
      break;
    default:
      break;
  }
}

bool probe_running_action(char* name, size_t size, int32_t* instruction, int32_t* opcode) {
  if (!vm_error_action) return false;
  const char* n = vm_error_action->name ? vm_error_action->name : "";
  std::snprintf(name, size, "%s", n);
  *instruction = 0;
  *opcode = 0;
  // Instructions are counted from 1, so 0 tells the reader that no current instruction was found
  // in the list.
  int32_t index = 1;
  for (Instruction* i = vm_error_action->first; i; i = i->next, ++index) {
    if (i == vm_error_instruction) {
      *instruction = index;
      *opcode = i->opcode;
      break;
    }
  }
  return true;
}

const void* probe_action_identity() { return vm_error_action; }

// A runaway: one counted report for each action, and a console line with its
// name and the line of the instruction it was stopped at when reports are
// not echoed (the echo shows them then).
void report_runaway(RunawayList* list, const ScriptAction* action, const Instruction* at, const char* what) {
  if (!list->first_time(action)) return;
  const char* name = action && action->name && action->name[0] ? action->name : "(unnamed)";
  msg_report_error("ACTION %s%s", name, what);
  if (msg_echo_errors) return;
  int32_t line = 0;
  if (qsc_instruction_source(at, &line, nullptr))
    msg_printf("\nACTION %s%s near line %d", name, what, line);
  else
    msg_printf("\nACTION %s%s", name, what);
}

// While an action runs, the line a report names is its instruction's.
void probe_position(int32_t* line, const char** text) {
  // With no action running, or for an instruction with no known source line, the lexer's position
  // is given, which fits errors found while a script is being read.
  if (vm_error_action && vm_error_instruction && qsc_instruction_source(vm_error_instruction, line, text)) return;
  qsc_lexer_position(line, text);
}

const char* probe_file() {
  const char* file = nullptr;
  if (vm_error_action && vm_error_instruction && qsc_instruction_source(vm_error_instruction, nullptr, nullptr, &file))
    return file;
  return msg_report_file;
}

}  // namespace

// The pointer leads into the Skill record itself, so it must not outlive that record. It is null
// when there is no symbol table, no such skill, or a symbol without an object.
Fixed* vm_skill_cell(const char* name) {
  if (!sym_table) return nullptr;
  Symbol* s = sym_lookup_typed(name, SYM_SKILL);
  if (!s || !s->object) return nullptr;
  return &static_cast<Skill*>(s->object)->val;
}

// One call applies one bound at most. With MIN 60, MAX 55 and VAL 50 the first call gives 60, and
// only the next brings it down to 55.
void vm_clamp_skill(Skill* skill) {
  if (!skill) return;
  if (skill->val < skill->min)
    skill->val = skill->min;
  else if (skill->val > skill->max)
    skill->val = skill->max;
}

// Marks gather by action number and are not cleared by vm_reset_state, so a number that is used
// again keeps its mark.
void vm_note_coordinate_action(const ScriptAction* action) {
  if (!action || action->index < 0) return;
  size_t i = static_cast<size_t>(action->index);
  if (i >= coordinate_actions.size()) coordinate_actions.resize(i + 1, 0);
  coordinate_actions[i] = 1;
}

int64_t vm_stub_return_zero(int64_t, int64_t, int64_t, int64_t) { return 0; }
void vm_stub_do_nothing(int64_t, int64_t, int64_t, int64_t) {}

// Call this only when no run is under way: a run still open would take its own level off nesting
// afterwards and leave it at -1. Emptying the two lists lets each action be reported again.
void vm_reset_state() {
  nesting = 0;
  run_steps = 0;
  endless_runs.count = 0;
  endless_calls.count = 0;
  vm_running_action = nullptr;
  vm_error_action = nullptr;
  vm_error_instruction = nullptr;
  vm_exit_text = nullptr;
}

void vm_install_probes() {
  MsgProbes probes{};
  probes.lexer_position = probe_position;
  probes.running_action = probe_running_action;
  probes.action_identity = probe_action_identity;
  probes.source_file = probe_file;
  msg_set_probes(probes);
}

namespace {

// Operand 1, 2 or 3 of an instruction through its pointers (the scratch cell
// through a null one): the forms a decoded operation does not hold directly.
void* operand1(const Instruction* ins) {
  return chain(ins->op1_base, ins->mode, ins->mode & INSTR_OP1_INDIRECT, ins->mode & INSTR_OP1_DOUBLY,
               ins->op1_offset, ins->op1_field);
}
void* operand2(const Instruction* ins) {
  return chain(ins->op2_base, ins->mode, ins->mode & INSTR_OP2_INDIRECT, ins->mode & INSTR_OP2_DOUBLY,
               ins->op2_offset, ins->op2_field);
}
void* operand3(const Instruction* ins) {
  // Operand 3 has no offset or field of its own and borrows target and fn. An instruction that
  // uses those for something else can therefore not reach its third operand through pointers.
  return chain(ins->op3_base, ins->mode, ins->mode & INSTR_OP3_INDIRECT, ins->mode & INSTR_OP3_DOUBLY,
               static_cast<int32_t>(ins->target.number), ins->fn.number);
}

// The opcodes without a handler of their own; true when the run ends there.
bool run_other(Instruction* ins, void* a1, void* a2, void* a3) {
  // A return of true ends the run without marking it as an EXIT. INKEY is the one opcode here that
  // does so.
  switch (ins->opcode) {
    case OP_SET_VIA_SETTER:
      // The cell is only tested, not written: the setter receives its record and the new value,
      // and a cell that holds 0 means no call.
      if (a1 != scratch && read32(a1) != 0 && ins->fn.pointer)
        reinterpret_cast<VmSetter>(ins->fn.pointer)(record_of(ins, a1), read64(a2), 0);
      break;
    case OP_SET_FLAG:
    case OP_RESET_FLAG: {
      bool set = ins->opcode == OP_SET_FLAG;
      auto mask = static_cast<uint32_t>(ins->fn.value);
      if (a1 == scratch) break;
      // A flag of an object can mean more than a bit. Setting OBJ_GROUND on a thing with height
      // 1.0 and vertex z 3.0 makes the height 4.0 and z 0, so object flags must go through
      // vm_set_object_flag.
      if (ins->link_flags & INSTR_OBJECT_FLAGS)
        vm_set_object_flag(static_cast<WorldObject*>(record_of(ins, a1)), mask, set);
      else
        write32(a1, static_cast<int32_t>(set ? static_cast<uint32_t>(read32(a1)) | mask
                                             : static_cast<uint32_t>(read32(a1)) & ~mask));
      break;
    }
    case OP_INPORT:
      write32(a1, 0);
      clamp_after_store(ins, a1);
      break;
    case OP_INKEY: {
      // Each way out of this case ends the run, also when the string cannot be edited or another
      // input is already open. Only a queued action has a place to go on from.
      auto* s = reinterpret_cast<StringDef*>(read64(a1));
      // A string too small to edit (capacity under 3) would let the editor
      // write before its text, so it never starts a line input.
      if (a1 == scratch || !s || !s->text || s->capacity < 3 || sched_inkey_active) return true;
      if (s->capacity <= 7999) std::snprintf(sched_inkey_saved, sizeof sched_inkey_saved, "%s", s->text);
      // The slot that holds a WAIT's remaining count carries the address of the string here.
      sched_enqueue(vm_running_action, ins, ins->next, static_cast<int64_t>(reinterpret_cast<intptr_t>(s)), vm_my,
                    vm_there);
      sched_inkey_active = 1;
      input_text_begin();
      return true;
    }
    case OP_SETMIDI: {
      int32_t v = read32(a2) / 1024;
      midi_mode = v == 0 ? 1 : v == 1 ? 2 : v == 2 ? 4 : v;
      break;
    }
    case OP_GETMIDI:
      write32(a2, -1024);
      break;
    case OP_FILE_REQUEST:
      file_request(ins, a1, a2);
      break;
    case OP_EXCLUSIVE:
      sched_cancel(vm_running_action, vm_my, vm_there);
      break;
    case OP_SET_TARGET_WAY:
    case OP_SET_TARGET_OBJECT:
    case OP_SET_TARGET_POINT: {
      if (a1 == scratch) break;
      // Operand 1 only serves to find the object; nothing is written through a1. The three forms
      // set the object's mode and the fields that go with it, and the point form leaves the target
      // pointer alone.
      auto* o = static_cast<WorldObject*>(record_of(ins, a1));
      if (ins->opcode == OP_SET_TARGET_WAY) {
        o->target_mode = TM_WAY;
        o->waypoint = 1024;
        o->target = reinterpret_cast<void*>(read64(a2));
        o->left_light = -1024;
      } else if (ins->opcode == OP_SET_TARGET_OBJECT) {
        o->target_mode = TM_OBJECT;
        o->target = reinterpret_cast<void*>(read64(a2));
        o->state1 |= OBJ_S1_TURN;
      } else {
        o->target_mode = TM_POINT;
        o->state1 |= OBJ_S1_TURN;
      }
      break;
    }
    case OP_SET_TARGET_BY_SETTER:
      if (a1 != scratch && ins->fn.pointer) {
        using Target = int64_t (*)(int64_t, int64_t);
        void* o = record_of(ins, a1);
        reinterpret_cast<Target>(ins->fn.pointer)(static_cast<int64_t>(reinterpret_cast<intptr_t>(o)), 0);
      }
      break;
    case OP_NATIVE_ADDR:
    case OP_NATIVE_VALUE:
    case OP_NATIVE_RESULT:
    case OP_NATIVE_RESULT_1:
    case OP_NATIVE_2:
      run_native(ins, a1, a2);
      break;
    case OP_FUNCTION:
      if (vm_skill_result) *vm_skill_result = plat_com2_device(read32(a1) / 1024);
      break;
    case OP_PLAY_SOUND:
      // The flag decides how operand 3 is read: as the address of an object, or as a 32-bit
      // number.
      if (ins->mode & INSTR_SOUND_ON_THING)
        world_play_object_sound(reinterpret_cast<WorldObject*>(read64(a3)), reinterpret_cast<SoundDef*>(read64(a1)),
                                read32(a2));
      else
        vm_play_sound(reinterpret_cast<SoundDef*>(read64(a1)), read32(a2), read32(a3));
      break;
    case OP_PLAY_SOUNDFILE:
      vm_play_soundfile(reinterpret_cast<const StringDef*>(read64(a1)), read32(a2), read32(a3));
      break;
    case OP_PLAY_SONG:
      vm_play_song(reinterpret_cast<SoundDef*>(read64(a1)), read32(a2), ins->fn.value);
      break;
    case OP_SELECT: {
      auto* view = reinterpret_cast<DataView*>(native_value(ins, a1, 1));
      auto* text = reinterpret_cast<const StringDef*>(native_value(ins, a2, 2));
      if (view && text && ins->fn.pointer)
        reinterpret_cast<DbSelectFn>(ins->fn.pointer)(view, static_cast<int32_t>(ins->target.number), text->text);
      break;
    }
    case OP_PLACE_SEL: {
      auto* view = reinterpret_cast<DataView*>(native_value(ins, a1, 1));
      auto* thing = reinterpret_cast<WorldObject*>(native_value(ins, a2, 2));
      // -1.0 stands when the view or the thing is missing. Otherwise whole numbers go in and out:
      // an operand of 3072 is passed as 3, and a result of 2 is stored as 2048.
      int32_t result = -1024;
      if (view && thing) result = db_place_sel(view, thing, static_cast<int32_t>(native_value(ins, a3, 3)) / 1024) * 1024;
      if (vm_skill_result) *vm_skill_result = result;
      break;
    }
    case OP_PLAY_FLICFILE:
      if (const auto* file = reinterpret_cast<const StringDef*>(read64(a1))) flic_play_start(file->text);
      break;
    case OP_SCREENSHOT:
      if (const auto* name = reinterpret_cast<const StringDef*>(read64(a1))) {
        char path[260];  // the save folder's path limit and its end
        if (save_make_path(name->text, read32(a2), 1, "pcx", path, sizeof path) >= 0) capture_screenshot();
      }
      break;
    case OP_FREEZE:
      if (auto* bitmap = static_cast<Bitmap*>(ins->target.pointer))
        capture_set_target(bitmap->pixels, bitmap->width, bitmap->height, read32(a2) / 1024);
      break;
    case OP_SET_LIST_INDEX:
      if (a1 != scratch) vm_select_list_element(static_cast<ScreenText*>(record_of(ins, a1)), read32(a2));
      break;
    case OP_SET_LIST_ELEMENT:
      if (a1 != scratch)
        vm_replace_list_element(static_cast<ScreenText*>(record_of(ins, a1)), reinterpret_cast<StringDef*>(read64(a2)));
      break;
    case OP_SET_ALL_OBJECTS:
      // The record and op1_offset are passed apart, so that the same field can be found in other
      // objects. The value goes along in both widths.
      if (a1 != scratch)
        vm_set_all_objects(static_cast<WorldObject*>(record_of(ins, a1)), ins->op1_offset, read32(a2), read64(a2),
                           static_cast<int32_t>(ins->target.number), ins->fn.number, ins->wide & 1);
      break;
    case OP_SET_ALL_REGIONS:
      if (a1 != scratch)
        vm_set_all_regions(static_cast<Region*>(record_of(ins, a1)), ins->op1_offset, read32(a2), read64(a2),
                           static_cast<int32_t>(ins->target.number), ins->fn.number, ins->wide & 1);
      break;
    case OP_GFX_STRING:
      if (const auto* s = reinterpret_cast<const StringDef*>(read64(a3)); s && s->text)
        vm_queue_text_item(read32(a1), read32(a2), static_cast<int32_t>(std::strlen(s->text)), s->text);
      break;
    case OP_TO_MAP:
      // A coordinate that cannot be reached is passed as null, not as the scratch cell, since a
      // direct write there would make later reads through null pointers give something other than
      // 0.
      vm_map_to_screen(a1 != scratch ? static_cast<Fixed*>(a1) : nullptr, a2 != scratch ? static_cast<Fixed*>(a2) : nullptr);
      break;
    case OP_SHIFT:
      if (auto* region = reinterpret_cast<Region*>(read64(a1))) world_shift_region_contents(region, read32(a2), read32(a3));
      break;
    case OP_FIND_WAY: {
      Fixed length = move_find_way(reinterpret_cast<Way*>(read64(a1)), reinterpret_cast<const WorldObject*>(read64(a2)));
      if (vm_skill_result) *vm_skill_result = length;
      break;
    }
    default:
      // The compiler makes no other opcode.
      assert(!"an opcode the interpreter does not know");
      break;
  }
  return false;
}

// SET, AND, ACCEL and RULE leave a variable alone while mouse or joystick look drives it.
inline bool look_drives(const void* a1) { return input_look_owns_var(static_cast<const Fixed*>(a1)); }

}  // namespace

// Returns 1 when an EXIT ended this run, also one in an action it branched to, else 0. An EXIT
// inside a CALLed action ends only that inner run.
int vm_run_action(ScriptAction* action) {
  if (nesting >= VM_MAX_NESTING) {
    // Named by the action whose CALL would go deeper, at that CALL.
    char what[64];
    std::snprintf(what, sizeof what, ": action nesting past %d -- runaway stopped", VM_MAX_NESTING);
    report_runaway(&endless_calls, vm_running_action, vm_error_instruction, what);
    return 0;
  }
  if (nesting == 0) {
    // The count covers the whole chain of nested runs, so an endless loop spread over several
    // CALLs is caught as well.
    run_steps = 0;
    vm_code_collect();
  }
  ++nesting;
  bool may_place = names_coordinates(action);
  // Raised while a run that may change coordinates is under way. may_place remembers that this run
  // raised it, so that the end lowers it exactly once.
  if (may_place) ++vm_placing_run_count;
  ScriptAction* saved_error_action = vm_error_action;
  Instruction* saved_error_instruction = vm_error_instruction;
  ScriptAction* saved_running = vm_running_action;
  // Until the first instruction begins there is none to name; the caller's must not be paired with
  // this action.
  vm_error_instruction = nullptr;
  vm_error_action = action;
  int result = 0;
  // A null action runs this single operation and so leaves through the same clean-up as any other
  // run.
  static const VmOp stop{VM_STOP, nullptr, nullptr, nullptr, nullptr, nullptr};
  const VmOp* op = &stop;
  if (action) {
    vm_running_action = action;
    Instruction* start = action->resume;
    // Put back before the first instruction, so that only a counting WAIT moves it again. A CALL
    // of the same action from within then starts at the top.
    action->resume = action->first;
    op = vm_code_entry(action, start);
  }

// Table and labels come from the one VM_HANDLERS list, so a handler's number and its label cannot
// drift apart. A name added there needs a handle_ label below.
#define VM_HANDLER_LABEL(name) &&handle_##name,
  static void* const handlers[VM_HANDLER_COUNT] = {VM_HANDLERS(VM_HANDLER_LABEL)};
#undef VM_HANDLER_LABEL
  // Each handler starts by making its instruction the one reports name and
  // counting it against the bound of a run that never yields.
#define BEGIN()                                             \
  Instruction* ins = op->ins;                               \
  vm_error_instruction = ins;                               \
  if (++run_steps > vm_instruction_limit) goto runaway;
// Jumping to an address held in a table is an extension of GCC and Clang, not standard C++.
#define DISPATCH() goto* handlers[op->handler]
// Operations lie side by side in an array, so the next one is simply op + 1. A decoded list
// therefore has to end in an operation that leaves the loop.
#define NEXT()  \
  do {          \
    ++op;       \
    DISPATCH(); \
  } while (0)
#define JUMP_IF(taken) \
  do {                 \
    if (taken)         \
      op = op->jump;   \
    else               \
      ++op;            \
    DISPATCH();        \
  } while (0)
// A ready address saves the walk. Without one the pointers are followed each time, because the
// cell they start from may hold another object, or null, at the next pass.
#define A1 (op->a1 ? op->a1 : operand1(ins))
#define A2 (op->a2 ? op->a2 : operand2(ins))

  DISPATCH();

handle_STOP:
  goto done;
handle_NOTHING : {
  BEGIN();
  NEXT();
}
handle_SET : {
  BEGIN();
  void* a1 = A1;
  // A variable driven by look is skipped before operand 2 is resolved, so neither the store nor
  // the clamp happens.
  if (look_drives(a1)) NEXT();
  void* a2 = A2;
  // Any wide bit makes the whole move 64 bits, as a pointer needs.
  if (ins->wide)
    write64(a1, read64(a2));
  else
    write32(a1, read32(a2));
  clamp_after_store(ins, a1);
  NEXT();
}
handle_AND : {
  BEGIN();
  void* a1 = A1;
  if (look_drives(a1)) NEXT();
  write32(a1, read32(a1) & read32(A2));
  NEXT();
}
handle_ACCEL : {
  BEGIN();
  void* a1 = A1;
  if (look_drives(a1)) NEXT();
  write32(a1, accel(read32(a1), read32(A2)));
  NEXT();
}
handle_RULE : {
  BEGIN();
  void* a1 = A1;
  if (look_drives(a1)) NEXT();
  int32_t saved = vm_rule_target_is_move_mode;
  Fixed* move_mode = vm_skill_move_mode;
  // Addresses are compared, not names, so MOVE_MODE reached through a pointer counts too.
  vm_rule_target_is_move_mode = move_mode && a1 == move_mode;
  // The value is complete before the store, so a rule may read its own target: x = x * 10 + 1 with
  // x at 1.0 gives 11.0.
  Fixed v = expr_code_run(op->code);
  vm_rule_target_is_move_mode = saved;
  write32(a1, v);
  clamp_after_store(ins, a1);
  NEXT();
}
handle_IF : {
  BEGIN();
  // IF jumps when its expression is 0, to pass over the block. The comparison handlers below do
  // the reverse and jump when their test holds.
  JUMP_IF(expr_code_run(op->code) == 0);
}
handle_JUMP : {
  BEGIN();
  op = op->jump;
  DISPATCH();
}
handle_JUMP_IF_GT : {
  BEGIN();
  JUMP_IF(read32(A1) > read32(A2));
}
handle_JUMP_IF_LT : {
  BEGIN();
  JUMP_IF(read32(A1) < read32(A2));
}
handle_JUMP_IF_EQ : {
  BEGIN();
  JUMP_IF(read32(A1) == read32(A2));
}
handle_JUMP_IF_NE : {
  BEGIN();
  JUMP_IF(read32(A1) != read32(A2));
}
handle_JUMP_IF_LE : {
  BEGIN();
  JUMP_IF(read32(A1) <= read32(A2));
}
handle_JUMP_IF_GE : {
  BEGIN();
  JUMP_IF(read32(A1) >= read32(A2));
}
handle_FLAG_SET : {
  BEGIN();
  // One shared bit is enough here, while FLAG_CLEAR wants none. With mask 0x60 and a cell of 0x40
  // this one jumps and the other does not.
  JUMP_IF((read32(A1) & ins->fn.value) != 0);
}
handle_FLAG_CLEAR : {
  BEGIN();
  JUMP_IF((read32(A1) & ins->fn.value) == 0);
}
// The nesting level does not grow, so two actions that branch to each other never meet
// VM_MAX_NESTING; the instruction limit is what stops them.
handle_BRANCH : {
  BEGIN();
  auto* to = reinterpret_cast<ScriptAction*>(read64(A1));
  // With no action to go to, the run carries on after the BRANCH.
  if (!to) NEXT();
  if (!may_place && names_coordinates(to)) {
    may_place = true;
    ++vm_placing_run_count;
  }
  // The run goes on in that action from its resume point and never returns.
  vm_running_action = to;
  vm_error_action = to;
  Instruction* start = to->resume;
  to->resume = to->first;
  op = vm_code_entry(to, start);
  DISPATCH();
}
// A null target is allowed and runs nothing. The result is ignored, so the caller goes on even
// after the called action asked for an EXIT.
handle_CALL : {
  BEGIN();
  auto* to = reinterpret_cast<ScriptAction*>(read64(A1));
  vm_called_action = to;
  ScriptAction* running = vm_running_action;
  vm_run_action(to);
  vm_running_action = running;
  NEXT();
}
handle_WAIT : {
  BEGIN();
  if (!run_wait(vm_running_action, ins, read32(A1))) goto done;
  NEXT();
}
handle_EXIT : {
  BEGIN();
  vm_exit_text = exit_text(ins);
  // This only records the request; the actions that called this one still run on.
  vm_request_flags |= GAMECMD_EXIT;
  result = 1;
  goto done;
}
handle_END : {
  BEGIN();
  goto done;
}
handle_OTHER : {
  BEGIN();
  // All three operands are resolved, whether the opcode has them or not; a missing one comes out
  // as the scratch cell.
  if (run_other(ins, A1, A2, operand3(ins))) goto done;
  NEXT();
}

// With a limit of 100 the 101st instruction reports and stops its run. The caller's next
// instruction is the 102nd, so that run stops as well, but without a report.
runaway:
  // Every run of the chain stops; the one that crossed the bound reports.
  if (run_steps == vm_instruction_limit + 1)
    report_runaway(&endless_runs, vm_running_action, op->ins, " runs without end");
done:
#undef A1
#undef A2
#undef JUMP_IF
#undef NEXT
#undef DISPATCH
#undef BEGIN
  // Every way out after the level was raised must pass here, or nesting, the placing count and the
  // saved names would stay wrong for later runs.
  --nesting;
  if (may_place) {
    --vm_placing_run_count;
    // A changed serial shows that coordinates may have moved since it was last read. It goes up
    // even if the run moved nothing.
    ++vm_place_serial;
  }
  vm_error_action = saved_error_action;
  vm_error_instruction = saved_error_instruction;
  vm_running_action = saved_running;
  // Lists compiled anew while runs were under way were kept for them.
  if (nesting == 0) qsc_settle_lists();
  return result;
}

int vm_run_depth() { return nesting; }
