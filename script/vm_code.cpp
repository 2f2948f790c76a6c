#include "script/vm_code.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "script/action.h"
#include "script/base/records.h"

namespace {

struct VmCode {
  const ScriptAction* action;
  std::vector<VmOp> ops;           // one per instruction, in list order, then the stop
  std::vector<ExprOp> expr;        // the expressions' stack code
  std::vector<std::pair<const Instruction*, uint32_t>> places;  // by instruction address
};

// The forms of one state of the lists, made at the edit count codes_made_at;
// an action's slot n is entry n - 1.
std::vector<std::unique_ptr<VmCode>> codes;
uint64_t codes_made_at = 0;
// Forms of an earlier state, kept until no run walks them.
std::vector<std::unique_ptr<VmCode>> retired;

VmCode* current(const ScriptAction* action) {
  if (codes_made_at != qsc_code_edits) {
    for (std::unique_ptr<VmCode>& code : codes)
      if (code) retired.push_back(std::move(code));
    codes.clear();
    codes_made_at = qsc_code_edits;
    return nullptr;
  }
  uint32_t slot = action->code_slot;
  if (slot == 0 || slot > codes.size()) return nullptr;
  VmCode* code = codes[slot - 1].get();
  return code && code->action == action ? code : nullptr;
}

VmHandler handler_of(int32_t opcode) {
  switch (opcode) {
    case OP_NOP:
    case OP_WHILE:
    case OP_BREAK:
    case OP_OUTPORT:
    case OP_MIDI_COM:
    case OP_LOADBANK:
    case OP_FLOADVOICE:
    case OP_DELVOICE:
      // Nothing to do: the ports and the MIDI voice operations have no device.
      return VM_NOTHING;
    case OP_SET: return VM_SET;
    case OP_AND: return VM_AND;
    case OP_ACCEL: return VM_ACCEL;
    case OP_RULE: return VM_RULE;
    case OP_IF: return VM_IF;
    case OP_ELSE:
    case OP_GOTO: return VM_JUMP;
    case OP_IF_ABOVE: return VM_JUMP_IF_GT;
    case OP_IF_BELOW: return VM_JUMP_IF_LT;
    case OP_IF_EQUAL: return VM_JUMP_IF_EQ;
    case OP_IF_NEQUAL: return VM_JUMP_IF_NE;
    case OP_IF_MIN: return VM_JUMP_IF_LE;
    case OP_IF_MAX: return VM_JUMP_IF_GE;
    case OP_IF_FLAG_SET: return VM_FLAG_SET;
    case OP_IF_FLAG_CLEAR: return VM_FLAG_CLEAR;
    case OP_BRANCH: return VM_BRANCH;
    case OP_CALL: return VM_CALL;
    case OP_WAIT:
    case OP_WAITT: return VM_WAIT;
    case OP_EXIT: return VM_EXIT;
    case OP_END: return VM_END;
    default: return VM_OTHER;
  }
}

bool jumps(VmHandler h) { return h == VM_IF || h == VM_JUMP || (h >= VM_JUMP_IF_GT && h <= VM_FLAG_CLEAR); }

// The jump that an IF taken when a comparison of two plain operands is false
// makes; VM_STOP for any other condition.
VmHandler jump_unless(const ExprOp* code) {
  if (code[1].code != XC_END) return VM_STOP;
  switch (code[0].code) {
    case XC_LT_RR: return VM_JUMP_IF_GE;
    case XC_GT_RR: return VM_JUMP_IF_LE;
    case XC_LE_RR: return VM_JUMP_IF_GT;
    case XC_GE_RR: return VM_JUMP_IF_LT;
    case XC_EQ_RR: return VM_JUMP_IF_NE;
    case XC_NE_RR: return VM_JUMP_IF_EQ;
    default: return VM_STOP;
  }
}

// A direct operand's address; null for the forms through pointers, and for a
// missing operand, which the run reaches as the scratch cell.
void* direct(void* base, uint8_t mode, uint8_t through_pointers) { return (mode & through_pointers) ? nullptr : base; }

const VmOp* place_of(const VmCode& code, const Instruction* at) {
  auto found = std::lower_bound(code.places.begin(), code.places.end(), std::make_pair(at, uint32_t{0}));
  if (found == code.places.end() || found->first != at) return &code.ops.back();
  return &code.ops[found->second];
}

VmCode* decode(ScriptAction* action) {
  auto code = std::make_unique<VmCode>();
  code->action = action;
  std::vector<int32_t> expr_at;
  for (Instruction* ins = action->first; ins; ins = ins->next) {
    VmOp op{};
    op.ins = ins;
    op.handler = handler_of(ins->opcode);
    op.a1 = direct(ins->op1_base, ins->mode, INSTR_OP1_INDIRECT | INSTR_OP1_DOUBLY);
    op.a2 = direct(ins->op2_base, ins->mode, INSTR_OP2_INDIRECT | INSTR_OP2_DOUBLY);
    int32_t at = -1;
    if (op.handler == VM_IF && !ins->fn.pointer) {
      op.handler = VM_END;  // an IF without its condition ends the run
    } else if (op.handler == VM_RULE || op.handler == VM_IF) {
      at = static_cast<int32_t>(code->expr.size());
      // A RULE stores its value into operand 1 itself: an expression that
      // stores into that same plain cell needs to give only the value.
      expr_code_append(ins->fn.pointer, &code->expr, op.handler == VM_RULE ? op.a1 : nullptr);
    }
    expr_at.push_back(at);
    code->places.emplace_back(ins, static_cast<uint32_t>(code->ops.size()));
    code->ops.push_back(op);
  }
  code->ops.push_back(VmOp{VM_STOP, nullptr, nullptr, nullptr, nullptr, nullptr});
  std::sort(code->places.begin(), code->places.end());
  expr_code_finish(code->expr);
  for (size_t i = 0; i + 1 < code->ops.size(); ++i) {
    VmOp& op = code->ops[i];
    if (expr_at[i] >= 0) op.code = &code->expr[static_cast<size_t>(expr_at[i])];
    if (op.handler == VM_IF) {
      if (VmHandler fused = jump_unless(op.code); fused != VM_STOP) {
        op.handler = fused;
        op.a1 = const_cast<void*>(op.code[0].p);
        op.a2 = const_cast<void*>(op.code[0].q);
      }
    }
    if (jumps(static_cast<VmHandler>(op.handler)))
      op.jump = op.ins->target.jump ? place_of(*code, op.ins->target.jump) : &code->ops.back();
  }
  codes.push_back(std::move(code));
  action->code_slot = static_cast<uint32_t>(codes.size());
  return codes.back().get();
}

}  // namespace

const VmOp* vm_code_entry(ScriptAction* action, const Instruction* at) {
  VmCode* code = current(action);
  if (!code) code = decode(action);
  if (!at) return &code->ops.back();
  if (at == action->first) return &code->ops.front();
  return place_of(*code, at);
}

void vm_code_collect() { retired.clear(); }
