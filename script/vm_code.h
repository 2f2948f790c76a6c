// The interpreter's decoded form of an action: its instruction list read once,
// before the action first runs, into an array of operations, each with its
// handler, the addresses of its direct operands, its expression's stack code
// and its jump target. Each operation keeps the instruction it came from:
// error reports, resume points and saved games name instructions, and the
// decoded form is only derived from them (never saved). A form belongs to the
// state of the lists it was decoded from (qsc_code_edits): after any change
// of any list, every action's next run decodes its list again.
#pragma once
#include <cstdint>

#include "script/expr_code.h"

struct ScriptAction;
struct Instruction;

// The handlers of decoded operations. JUMP_IF_* jump when operand 1 compares
// so with operand 2; a condition of IF or WHILE that compares two plain
// operands becomes the jump of the opposite comparison.
#define VM_HANDLERS(X)                                                                                        \
  X(STOP) X(NOTHING) X(SET) X(AND) X(ACCEL) X(RULE) X(IF) X(JUMP) X(JUMP_IF_GT) X(JUMP_IF_LT) X(JUMP_IF_EQ) \
  X(JUMP_IF_NE) X(JUMP_IF_LE) X(JUMP_IF_GE) X(FLAG_SET) X(FLAG_CLEAR) X(BRANCH) X(CALL) X(WAIT) X(EXIT)      \
  X(END) X(OTHER)

enum VmHandler : uint8_t {
#define VM_HANDLER_NAME(name) VM_##name,
  VM_HANDLERS(VM_HANDLER_NAME)
#undef VM_HANDLER_NAME
  VM_HANDLER_COUNT
};

struct VmOp {
  uint8_t handler;
  Instruction* ins;    // the instruction it was decoded from; null for the stop after the last
  void* a1;            // operand 1's address when it is direct; null: reached through pointers when it runs
  void* a2;            // operand 2's, alike
  const ExprOp* code;  // RULE and IF: the expression's stack code
  const VmOp* jump;    // where a taken jump goes; the stop when the run ends there
};

// The operation of the action's decoded form that stands for the instruction
// at (the stop for null, or for an instruction that is not the action's);
// decodes the action first when its list has no form of the lists' state.
const VmOp* vm_code_entry(ScriptAction* action, const Instruction* at);
// Frees the forms of an earlier state of the lists, which a run under way may
// still walk: only while no run is under way.
void vm_code_collect();
