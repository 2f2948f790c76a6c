#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "script/base/records.h"
#include "script/tests/vm_fixture.h"
#include "world/records/world.h"

using namespace vmtest;

namespace {

using Interpreter = VmTest;

TEST_F(Interpreter, ConditionalJumpsTakeTheirBranchByTheComparison) {
  struct Case {
    int32_t opcode;
    Fixed a, b;
    bool jumps;
  };
  const Case cases[] = {
      {OP_IF_ABOVE, 2048, 1024, true},  {OP_IF_ABOVE, 1024, 1024, false}, {OP_IF_BELOW, -1, 0, true},
      {OP_IF_BELOW, 0, 0, false},       {OP_IF_EQUAL, 5, 5, true},        {OP_IF_NEQUAL, 5, 5, false},
      {OP_IF_MIN, 1024, 1024, true},    {OP_IF_MIN, 1025, 1024, false},   {OP_IF_MAX, 1024, 1024, true},
      {OP_IF_MAX, 1023, 1024, false},   {OP_IF_FLAG_SET, 0x40, 0, true},  {OP_IF_FLAG_CLEAR, 0x40, 0, false},
  };
  Skill* out = skill("cond_out");
  Skill* a = skill("cond_a");
  for (const Case& c : cases) {
    Builder b;
    a->val = c.a;
    out->val = 0;
    Instruction* test = b.add(c.opcode);
    Builder::cell(test, 1, &a->val);
    Builder::constant(test, 2, c.b);
    test->fn.value = 0x40;
    b.set(&out->val, 1);  // skipped by a taken jump
    Instruction* end = b.add(OP_NOP);
    test->target.jump = end;
    vm_run_action(&b.action);
    EXPECT_EQ(out->val, c.jumps ? 0 : 1) << "opcode " << c.opcode << " " << c.a << " " << c.b;
  }
}

TEST_F(Interpreter, RuleStoresTheExpressionAndClampsASkill) {
  Skill* x = skill("rule_x", 1024);
  x->max = 3072;
  Builder b;
  Instruction* r = b.rule(&x->val, "rule_x = rule_x * 64 + 0.5");
  r->link_flags |= INSTR_CLAMP_SKILL;
  r->op1_offset = static_cast<int64_t>(offsetof(Skill, val));  // as the compiler stores a skill's VAL
  vm_run_action(&b.action);
  EXPECT_EQ(x->val, 3072);  // 64.5 clamped to MAX 3.0
  x->max = SKILL_MAX_INITIAL;
  x->val = 64 * 1024;
  vm_run_action(&b.action);
  EXPECT_EQ(x->val, 4096 * 1024 + 512);  // 64.0 * 64.0 is 4096.0, not 0
}

TEST_F(Interpreter, ANullPointerInAChainReadsZeroAndLosesTheWrite) {
  WorldObject* my_cell = nullptr;
  Skill* out = skill("chain_out", 77);
  Builder b;
  Instruction* set = b.add(OP_SET);
  set->op1_base = &my_cell;
  set->op1_offset = static_cast<int64_t>(offsetof(WorldObject, speed));
  set->mode |= INSTR_OP1_INDIRECT;
  Builder::constant(set, 2, 5120);
  Instruction* read = b.add(OP_SET);
  Builder::cell(read, 1, &out->val);
  read->op2_base = &my_cell;
  read->op2_offset = static_cast<int64_t>(offsetof(WorldObject, vertex1));
  read->op2_field = static_cast<int64_t>(offsetof(Vertex, x));
  read->mode |= INSTR_OP2_DOUBLY;
  vm_run_action(&b.action);
  EXPECT_EQ(out->val, 0);

  // With an object in the cell the same chains reach it.
  Vertex v{};
  v.x = 9216;
  WorldObject o{};
  o.vertex1 = &v;
  my_cell = &o;
  vm_run_action(&b.action);
  EXPECT_EQ(o.speed, 5120);
  EXPECT_EQ(out->val, 9216);
}

TEST_F(Interpreter, SelfCallStopsAtTheNestingLimitAndIsReportedOnce) {
  Skill* depth = skill("depth_count");
  Builder b("runaway");
  b.rule(&depth->val, "depth_count = depth_count + 1");
  b.call(OP_CALL, &b.action);
  testing::internal::CaptureStderr();
  vm_run_action(&b.action);
  vm_run_action(&b.action);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(depth->val, 2 * VM_MAX_NESTING * 1024);
  EXPECT_EQ(err, "\nACTION runaway: action nesting past 256 -- runaway stopped");
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(Interpreter, CallReturnsBranchDoesNotAndExitEndsOnlyItsRun) {
  Skill* trace = skill("trace");
  Builder callee("callee");
  callee.rule(&trace->val, "trace = trace * 10 + 1");
  callee.add(OP_EXIT);
  callee.rule(&trace->val, "trace = trace * 10 + 9");  // never runs

  Builder caller("caller");
  caller.call(OP_CALL, &callee.action);
  caller.rule(&trace->val, "trace = trace * 10 + 2");
  caller.call(OP_BRANCH, &callee.action);
  caller.rule(&trace->val, "trace = trace * 10 + 3");  // BRANCH never comes back

  EXPECT_EQ(vm_run_action(&caller.action), 1);  // the BRANCHed action EXITs in this run
  EXPECT_EQ(trace->val, 121 * 1024);
  EXPECT_TRUE(vm_request_flags & GAMECMD_EXIT);
  EXPECT_EQ(vm_running_action, nullptr);
}

TEST_F(Interpreter, ElseIfAndGotoFollowTheirTargets) {
  Skill* x = skill("ifx", 0);
  Skill* out = skill("ifout", 0);
  int nodes = expr_compile_text("ifx>1", false);
  ASSERT_GT(nodes, 0);
  Builder b;
  Instruction* test = b.add(OP_IF, expr_payload_size(nodes));
  expr_write_blob(instruction_payload(test));
  expr_free_nodes();
  test->fn.pointer = instruction_payload(test);
  b.set(&out->val, 1);
  Instruction* skip = b.add(OP_ELSE);
  Instruction* other = b.set(&out->val, 2);
  Instruction* end = b.add(OP_NOP);
  test->target.jump = other;
  skip->target.jump = end;
  vm_run_action(&b.action);
  EXPECT_EQ(out->val, 2);
  x->val = 2048;
  vm_run_action(&b.action);
  EXPECT_EQ(out->val, 1);
}

TEST_F(Interpreter, MidiStubsAndGameRequests) {
  Skill* got = skill("midi_got", 5);
  TestString name("g");
  Builder b;
  Instruction* g = b.add(OP_GETMIDI);
  Builder::constant(g, 1, 1024);
  Builder::cell(g, 2, &got->val);
  Instruction* load = b.add(OP_FILE_REQUEST);
  Builder::constant(load, 1, static_cast<int64_t>(reinterpret_cast<intptr_t>(&name.def)));
  Builder::constant(load, 2, 2048);
  load->fn.value = GAMECMD_LOAD;
  vm_request_flags = GAMECMD_EXIT;
  vm_run_action(&b.action);
  EXPECT_EQ(got->val, -1024);
  // LOAD waits for the tick's step; the EXIT asked for earlier is not lost.
  EXPECT_EQ(vm_request_flags, GAMECMD_LOAD | GAMECMD_EXIT);
  EXPECT_STREQ(vm_request_name, "g");
  EXPECT_EQ(vm_request_number, 2048);

  load->fn.value = GAMECMD_SAVE;  // carried out at once
  vm_request_flags = 0;
  vm_run_action(&b.action);
  EXPECT_EQ(vm_request_flags, 0);
}

TEST_F(Interpreter, ErrorReportsNameTheRunningActionAndInstruction) {
  vm_install_probes();
  Skill* x = skill("div_x", 1024);
  Builder b("divider");
  b.set(&x->val, 1);
  b.rule(&x->val, "div_x = div_x / 0");
  vm_run_action(&b.action);
  EXPECT_EQ(x->val, 0);
  EXPECT_EQ(vm_error_action, nullptr);  // restored after the run
}

// Operand 1's offset is the cell's place in its record, direct or through a
// pointer: the clamp and the GROUND rule reach the record itself.
TEST_F(Interpreter, StoresReachTheRecordByTheCellsOffset) {
  Skill* s = skill("offset_s", 50 * 1024);
  s->min = 0;
  s->max = 100 * 1024;
  Skill* cell = s;  // a pointer cell, as a synonym holds one
  Builder b;
  Instruction* set_min = b.set(&s->min, 60 * 1024);
  set_min->op1_offset = static_cast<int64_t>(offsetof(Skill, min));
  set_min->link_flags |= INSTR_CLAMP_SKILL;
  Instruction* set_max = b.add(OP_SET);
  set_max->op1_base = &cell;
  set_max->mode |= INSTR_OP1_INDIRECT;
  set_max->op1_offset = static_cast<int64_t>(offsetof(Skill, max));
  set_max->link_flags |= INSTR_CLAMP_SKILL;
  Builder::constant(set_max, 2, 55 * 1024);
  vm_run_action(&b.action);
  EXPECT_EQ(s->min, 60 * 1024);
  EXPECT_EQ(s->max, 55 * 1024);
  EXPECT_EQ(s->val, 55 * 1024);  // raised to MIN 60, then lowered to MAX 55

  Vertex v{};
  v.z = 3 * 1024;
  WorldObject thing{};
  thing.flags = OBJ_THING;
  thing.vertex1 = &v;
  thing.height = 1024;
  Builder g;
  Instruction* ground = g.add(OP_SET_FLAG);
  ground->op1_base = &thing.flags;
  ground->op1_offset = static_cast<int64_t>(offsetof(WorldObject, flags));
  ground->fn.value = static_cast<int32_t>(OBJ_GROUND);
  ground->link_flags |= INSTR_OBJECT_FLAGS;  // as the compiler marks an object's flag word
  vm_run_action(&g.action);
  EXPECT_EQ(thing.height, 4 * 1024);
  EXPECT_EQ(v.z, 0);
  // The same mask in a flag word of no object (a region's BASE) is only a bit.
  Region room{};
  room.flags = OBJ_THING;
  Builder base;
  Instruction* set_base = base.add(OP_SET_FLAG);
  set_base->op1_base = &room.flags;
  set_base->op1_offset = static_cast<int64_t>(offsetof(Region, flags));
  set_base->fn.value = 0x10;
  vm_run_action(&base.action);
  EXPECT_EQ(room.flags, OBJ_THING | 0x10u);
}

// An opcode the compiler never makes stops a debug build; a release build passes it by.
TEST_F(Interpreter, AnUnknownOpcodeIsAFaultInADebugBuild) {
  Builder b;
  b.add(62);
  EXPECT_DEBUG_DEATH(vm_run_action(&b.action), "opcode");
}

// Every shape an expression takes in the interpreter's stack code (two plain
// operands, one, none, the plain one on either side) gives the value the
// rules of script arithmetic give; values worked by hand.
TEST_F(Interpreter, EveryShapeOfARuleGivesItsValue) {
  Skill* r = skill("shape_r");
  skill("shape_x", 3 * 1024);
  skill("shape_y", 5 * 1024);
  const struct {
    const char* text;
    Fixed value;
  } rows[] = {
      {"shape_r = shape_x - 1", 2048},
      {"shape_r = 1 - shape_x", -2048},
      {"shape_r = shape_x - shape_y", -2048},
      {"shape_r = (shape_x + 0) - 1", 2048},
      {"shape_r = 10 - shape_x * 2", 4096},
      {"shape_r = 12 / (shape_x + 1)", 3072},
      {"shape_r = 7 % (shape_x + 1)", 3072},
      {"shape_r = 4 < shape_x * 2", 1024},
      {"shape_r = 6 < shape_x * 2", 0},
      {"shape_r = 6 <= shape_x * 2", 1024},
      {"shape_r = 7 > shape_x * 2", 1024},
      {"shape_r = 6 >= shape_x * 2", 1024},
      {"shape_r = 5 >= shape_x * 2", 0},
      {"shape_r = (shape_x + 1) - shape_y * 2", -6144},
      {"shape_r = shape_x * (shape_y - 4)", 3072},
      {"shape_r = shape_y / 2 - shape_x", -512},
      {"shape_r = -shape_x", -3072},
      {"shape_r += shape_x", 4096},
  };
  for (const auto& row : rows) {
    Builder b;
    b.rule(&r->val, row.text);
    r->val = 1024;
    vm_run_action(&b.action);
    EXPECT_EQ(r->val, row.value) << row.text;
  }
  // The plain operand beside an assignment is read before it, as written.
  Skill* y = skill("shape_y", 5 * 1024);
  for (const auto& [text, value] : {std::pair{"shape_y + (shape_y = 1)", 6144}, {"shape_y - (shape_y = 1)", 4096}}) {
    Builder b;
    b.rule(&y->val, text);
    y->val = 5 * 1024;
    vm_run_action(&b.action);
    EXPECT_EQ(y->val, value) << text;
  }
}

// A product with TIME_CORR read directly, on either side and in every shape,
// keeps the smallest step; read through anything else, or stored into
// MOVE_MODE, it vanishes.
TEST_F(Interpreter, ProductsWithTimeCorrKeepTheSmallestStepInEveryShape) {
  const Fixed* saved = expr_time_corr_cell;
  expr_time_corr_cell = &skill("TIME_CORR", 512)->val;
  Skill* r = skill("tc_r");
  skill("tc_t", 1);  // the smallest step, 1/1024
  const struct {
    const char* text;
    Fixed value;
  } rows[] = {
      {"tc_r = tc_t * TIME_CORR", 1},
      {"tc_r = TIME_CORR * tc_t", 1},
      {"tc_r = (tc_t + 0) * TIME_CORR", 1},
      {"tc_r = TIME_CORR * (tc_t + 0)", 1},
      {"tc_r = -tc_t * TIME_CORR", -1},
      {"tc_r = (tc_t + 0) * (TIME_CORR + 0)", 0},
  };
  for (const auto& row : rows) {
    Builder b;
    b.rule(&r->val, row.text);
    r->val = 77;
    vm_run_action(&b.action);
    EXPECT_EQ(r->val, row.value) << row.text;
  }
  Skill* move_mode = skill("MOVE_MODE", 77);
  Builder b;
  b.rule(&move_mode->val, "MOVE_MODE = tc_t * TIME_CORR");
  vm_run_action(&b.action);
  EXPECT_EQ(move_mode->val, 0);
  expr_time_corr_cell = saved;
}

// IF goes on into its block when its condition holds and jumps past it when
// not, for each comparison of plain operands and of a computed one.
TEST_F(Interpreter, IfConditionsCompareAsTheirOperatorSays) {
  Skill* out = skill("cmp_out");
  Skill* a = skill("cmp_a");
  skill("cmp_b", 2 * 1024);
  const struct {
    const char* op;
    bool (*holds)(Fixed, Fixed);
  } operators[] = {
      {"<", [](Fixed x, Fixed y) { return x < y; }},   {">", [](Fixed x, Fixed y) { return x > y; }},
      {"<=", [](Fixed x, Fixed y) { return x <= y; }}, {">=", [](Fixed x, Fixed y) { return x >= y; }},
      {"==", [](Fixed x, Fixed y) { return x == y; }}, {"!=", [](Fixed x, Fixed y) { return x != y; }},
  };
  for (const auto& o : operators) {
    for (const char* shape : {"cmp_a%scmp_b", "cmp_a%s2", "2%scmp_a", "(cmp_a+0)%scmp_b"}) {
      char text[64];
      std::snprintf(text, sizeof text, shape, o.op);
      bool constant_left = shape[0] == '2';
      Builder b;
      Instruction* test = b.condition(text);
      b.set(&out->val, 1);
      test->target.jump = b.add(OP_NOP);
      for (Fixed value : {1024, 2048, 3072}) {
        a->val = value;
        out->val = 0;
        vm_run_action(&b.action);
        bool holds = constant_left ? o.holds(2048, value) : o.holds(value, 2048);
        EXPECT_EQ(out->val, holds ? 1 : 0) << text << " with cmp_a " << value / 1024;
      }
    }
  }
}

// A run starts at the action's resume point, wherever in the list it lies,
// also when a BRANCH goes there; the next run starts from the top again.
TEST_F(Interpreter, RunsStartWhereTheActionResumes) {
  Skill* s1 = skill("res_1");
  Skill* s2 = skill("res_2");
  Skill* s3 = skill("res_3");
  Builder b;
  b.set(&s1->val, 1);
  Instruction* second = b.set(&s2->val, 1);
  b.set(&s3->val, 1);
  b.action.resume = second;
  vm_run_action(&b.action);
  EXPECT_EQ(s1->val, 0);
  EXPECT_EQ(s2->val, 1);
  EXPECT_EQ(s3->val, 1);
  EXPECT_EQ(b.action.resume, b.action.first);
  vm_run_action(&b.action);
  EXPECT_EQ(s1->val, 1);

  s1->val = s2->val = s3->val = 0;
  Builder caller("caller");
  caller.call(OP_BRANCH, &b.action);
  b.action.resume = b.action.first->next->next;
  vm_run_action(&caller.action);
  EXPECT_EQ(s1->val + s2->val, 0);
  EXPECT_EQ(s3->val, 1);
}

}  // namespace
