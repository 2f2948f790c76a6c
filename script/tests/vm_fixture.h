// Hand-built actions for the interpreter and scheduler tests: instructions
// made the way the compiler makes them, without a script.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/game_request.h"
#include "core/msg.h"
#include "script/action.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/expr.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"

namespace vmtest {

// A skill the script sees under a name; entered in the symbol table once.
// A predefined name also binds the engine's cell, as the level start does.
inline Skill* skill(const char* name, Fixed value = 0) {
  static std::deque<Skill> skills;
  Skill* k = nullptr;
  if (Symbol* s = sym_lookup_typed(name, SYM_SKILL)) {
    k = static_cast<Skill*>(s->object);
    k->val = value;
    k->min = SKILL_MIN_INITIAL;
    k->max = SKILL_MAX_INITIAL;
  } else {
    skills.push_back(Skill{name, value, SKILL_MIN_INITIAL, SKILL_MAX_INITIAL, nullptr, 0});
    sym_insert(name, SYM_SKILL, &skills.back());
    k = &skills.back();
  }
  for (const PredefinedSkill& row : vm_predefined_skill_table)
    if (row.cell && std::strcmp(row.name, name) == 0) *row.cell = &k->val;
  return k;
}

// A STRING record owning its buffer.
struct TestString {
  std::vector<char> buffer;
  StringDef def{};
  TestString(const char* text, int capacity = 0) {
    int n = static_cast<int>(std::strlen(text));
    buffer.assign(static_cast<size_t>(capacity > n + 2 ? capacity : n + 2), 0);
    std::memcpy(buffer.data(), text, static_cast<size_t>(n));
    def.text = buffer.data();
    def.capacity = static_cast<int32_t>(buffer.size());
    def.line_count = 1;
    def.cursor = -1;
  }
  std::string text() const { return def.text; }
};

// An action whose instructions the test appends, through the compiler's own
// append, so the interpreter sees each change as it sees the compiler's.
class Builder {
 public:
  explicit Builder(const char* name = "test") { action.name = const_cast<char*>(name); }
  ~Builder() {
    qsc_free_instructions(action.first);
    if (qsc_compile_action == &action) {
      qsc_compile_action = nullptr;
      qsc_last_instruction = nullptr;
    }
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Instruction* add(int32_t opcode, size_t payload = 0) {
    qsc_compile_action = &action;
    qsc_last_instruction = made.empty() ? nullptr : made.back();
    // Made by hand, outside any statement: a parse stopped inside an action
    // by an earlier test would give it that statement's line.
    BlockMode mode = qsc_lexer.block_mode;
    qsc_lexer.block_mode = BLOCK_TOP;
    EXPECT_EQ(qsc_new_instruction(opcode, static_cast<int64_t>(payload)), 0);
    qsc_lexer.block_mode = mode;
    Instruction* i = qsc_last_instruction;
    qsc_compile_action = nullptr;
    qsc_last_instruction = nullptr;
    made.push_back(i);
    return i;
  }
  // Operand n as a direct cell.
  static void cell(Instruction* i, int n, void* address) { (n == 1 ? i->op1_base : n == 2 ? i->op2_base : i->op3_base) = address; }
  // Operand n as a constant in the instruction's own slot.
  static void constant(Instruction* i, int n, int64_t value) {
    int64_t* slot = n == 1 ? &i->op1_field : n == 2 ? &i->op2_field : &i->fn.number;
    *slot = value;
    cell(i, n, slot);
  }
  Instruction* set(Fixed* to, Fixed value) {
    Instruction* i = add(OP_SET);
    cell(i, 1, to);
    constant(i, 2, value);
    return i;
  }
  Instruction* rule(Fixed* to, const char* text) {
    int nodes = expr_compile_rule(text);
    EXPECT_GT(nodes, 0) << text;
    Instruction* i = add(OP_RULE, expr_payload_size(nodes));
    EXPECT_EQ(expr_write_blob(instruction_payload(i)), 0);
    expr_free_nodes();
    i->fn.pointer = instruction_payload(i);
    cell(i, 1, to);
    return i;
  }
  // An IF of that condition; its target is the test's to set.
  Instruction* condition(const char* text) {
    int nodes = expr_compile_text(text, false);
    EXPECT_GT(nodes, 0) << text;
    Instruction* i = add(OP_IF, expr_payload_size(nodes));
    EXPECT_EQ(expr_write_blob(instruction_payload(i)), 0);
    expr_free_nodes();
    i->fn.pointer = instruction_payload(i);
    return i;
  }
  Instruction* native(int32_t opcode, VmNative fn, int64_t a, int64_t b = 0) {
    Instruction* i = add(opcode);
    i->fn.pointer = reinterpret_cast<void*>(fn);
    constant(i, 1, a);
    if (opcode != OP_NATIVE_VALUE) constant(i, 2, b);
    return i;
  }
  Instruction* print(StringDef* s) {
    return native(OP_NATIVE_VALUE, vm_print_string, static_cast<int64_t>(reinterpret_cast<intptr_t>(s)));
  }
  Instruction* print_value(Fixed* cell_address) {
    Instruction* i = add(OP_NATIVE_VALUE);
    i->fn.pointer = reinterpret_cast<void*>(vm_print_value);
    cell(i, 1, cell_address);
    return i;
  }
  Instruction* call(int32_t opcode, ScriptAction* to) {
    Instruction* i = add(opcode);
    constant(i, 1, static_cast<int64_t>(reinterpret_cast<intptr_t>(to)));
    return i;
  }
  Instruction* wait(int32_t opcode, Fixed count) {
    Instruction* i = add(opcode);
    constant(i, 1, count);
    return i;
  }

  ScriptAction action{};
  std::vector<Instruction*> made;
};

class VmTest : public testing::Test {
 protected:
  void SetUp() override {
    msg_error_count = 0;
    msg_reports_armed = 1;
    msg_reset_reports();
    vm_reset_state();
    sched_reset();
    sched_clear_slots();
    vm_request_flags = 0;
    vm_my = nullptr;
    vm_there = nullptr;
    skill("TIME_CORR", 1024);
    skill("MOVE_MODE", 0);
    skill("RESULT", 0);
  }
  void TearDown() override {
    vm_close_print_file();
    sched_reset();
    sched_clear_slots();
  }
};

// Reads a whole file; empty when it is missing.
inline std::string slurp(const char* path) {
  std::string text;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

}  // namespace vmtest
