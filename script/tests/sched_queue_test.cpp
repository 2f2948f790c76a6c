/*
 * Checks the queue of waiting actions: parking, overflow, cancelling, resuming and line input.
 * Entries are parked either directly with sched_enqueue or by running a built action that reaches
 * a wait, and sched_run_frame then moves them on by one tick. The queue is shared by all tests and
 * its entries point at the Builder's action, so the fixture empties it before and after each test.
 * Several tests read slots by index and count on entries filling an empty queue in the order they
 * were parked.
 */
#include <gtest/gtest.h>

#include "core/input/input.h"
#include "core/platform/plat_events.h"
#include "script/base/records.h"
#include "script/tests/vm_fixture.h"
#include "world/records/world.h"

using namespace vmtest;

namespace {

using WaitQueues = VmTest;

TEST_F(WaitQueues, AFullQueueReusesFreedSlotsThenOverwritesTheLast) {
  Builder b("parked");
  Instruction* wait = b.wait(OP_WAIT, 10 * 1024);
  for (int i = 0; i < SCHED_QUEUE_SIZE; ++i) ASSERT_EQ(sched_enqueue(&b.action, wait, nullptr, 5000, nullptr, nullptr), 0);
  EXPECT_EQ(sched_count_active(), SCHED_QUEUE_SIZE);
  testing::internal::CaptureStderr();
  // One entry more than the queue holds: it is still stored, replacing the last slot's 5000 with
  // 7000, and the loss is told on stderr.
  sched_enqueue(&b.action, wait, nullptr, 7000, nullptr, nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "action parked 499 times (499 total, 0 by NULL 0) - scheduler overflow\n");
  EXPECT_EQ(sched_get_queue_b()[SCHED_QUEUE_SIZE - 1].counter, 7000);
  // Without an action nothing can be parked, which gives -1 even though a full queue does not.
  EXPECT_EQ(sched_enqueue(nullptr, wait, nullptr, 1, nullptr, nullptr), -1);
}

TEST_F(WaitQueues, ExclusiveCancelsByMyThenThereThenAction) {
  WorldObject door{}, lamp{};
  Region hall{};
  Builder a("a"), other("other");
  Instruction* w = a.wait(OP_WAIT, 5 * 1024);
  // Four entries in slots 0 to 3, chosen so that each cancel below can match by one key only: two
  // share the door, one has the lamp and the hall, one has neither.
  sched_enqueue(&a.action, w, nullptr, 4096, &door, nullptr);
  sched_enqueue(&other.action, w, nullptr, 4096, &door, nullptr);
  sched_enqueue(&other.action, w, nullptr, 4096, &lamp, &hall);
  sched_enqueue(&a.action, w, nullptr, 4096, nullptr, nullptr);
  sched_cancel(&a.action, &door, nullptr);  // every entry of that thing, any action
  EXPECT_EQ(sched_get_queue_b()[0].action, nullptr);
  EXPECT_EQ(sched_get_queue_b()[1].action, nullptr);
  EXPECT_NE(sched_get_queue_b()[2].action, nullptr);
  // With no thing given the region decides, so slot 2 goes although its action is other, not a.
  sched_cancel(&a.action, nullptr, &hall);
  EXPECT_EQ(sched_get_queue_b()[2].action, nullptr);
  sched_cancel(&a.action, nullptr, nullptr);
  EXPECT_EQ(sched_get_queue_b()[3].action, nullptr);
}

TEST_F(WaitQueues, WaitResumesWithItsMyAndMoveModeFreezesWaits) {
  WorldObject thing{};
  Skill* seen = skill("seen_speed", 0);
  Builder b("mover");
  b.wait(OP_WAIT, 2 * 1024);
  Instruction* read = b.add(OP_SET);  // seen_speed = MY.SPEED after the wait
  Builder::cell(read, 1, &seen->val);
  // The operand names vm_my itself plus an offset, so the thing is looked up when the instruction
  // runs. vm_my is null again once the action has parked; reading 777 later shows that the resume
  // put the thing back.
  read->op2_base = &vm_my;
  read->op2_offset = static_cast<int64_t>(offsetof(WorldObject, speed));
  read->mode |= INSTR_OP2_INDIRECT;
  thing.speed = 777;
  sched_run_action_with(&thing, nullptr, &b.action);
  EXPECT_EQ(vm_my, nullptr);
  *vm_skill_cell("MOVE_MODE") = -512;
  // Five ticks would be more than enough for a wait of 2, so the unchanged 0 shows that a negative
  // MOVE_MODE stops the count. Afterwards two normal ticks are still needed.
  for (int i = 0; i < 5; ++i) sched_run_frame();
  EXPECT_EQ(seen->val, 0);
  *vm_skill_cell("MOVE_MODE") = 0;
  sched_run_frame();
  EXPECT_EQ(seen->val, 0);
  sched_run_frame();
  EXPECT_EQ(seen->val, 777);
}

TEST_F(WaitQueues, InkeyEditsTheLineAndEscapeRestoresIt) {
  struct Case {
    std::vector<uint32_t> keys;
    const char* text;
    Fixed result;
  };
  // In the first row 75 * 256 moves the cursor back over b, so c lands before it. In the second, 8
  // removes y and the trailing blanks are dropped at the end. 13 accepts the line with 0; 27 gives
  // -1024 and the old text.
  const Case cases[] = {
      {{'a', 'b', 75 * 256, 'c', 13}, "acb", 0},
      {{'x', 'y', 8, 'z', ' ', ' ', 13}, "xz", 0},
      {{'q', 27}, "old", -1024},
      {{'1', '2', '3', '4', '5', '6', '7', 13}, "123457", 0},  // capacity 8: the last position is overwritten
  };
  Skill* result = skill("RESULT", 99);
  for (const Case& c : cases) {
    TestString s("old", 8);
    Builder b("line");
    Instruction* in = b.add(OP_INKEY);
    Builder::constant(in, 1, static_cast<int64_t>(reinterpret_cast<intptr_t>(&s.def)));
    // Editing starts from the present text, so it is blanked except in the Escape row, which needs
    // "old" to come back.
    if (c.result != -1024) s.def.text[0] = 0;
    vm_run_action(&b.action);
    EXPECT_EQ(sched_inkey_active, 1);
    for (uint32_t k : c.keys) plat_keyq_push(k);
    sched_run_frame();
    EXPECT_EQ(sched_inkey_active, 0) << c.text;
    EXPECT_EQ(s.text(), c.text);
    EXPECT_EQ(result->val, c.result) << c.text;
    input_keyq_reset(0);
  }
}

// Every parked entry resumes, also the 499th that the full-array rule writes
// into the last slot; a 500th takes that slot with the overflow line.
TEST_F(WaitQueues, EveryParkedEntryUpToTheLastSlotResumes) {
  // The counts straddle the queue's limit from both sides.
  for (int parked : {497, 498, 499, 500}) {
    SCOPED_TRACE(parked);
    sched_reset();
    Skill* resumed = skill("resumed", 0);
    Builder b("parker");
    Instruction* count = b.rule(&resumed->val, "resumed = resumed + 1");
    testing::internal::CaptureStderr();
    // A counter of 0 makes every entry due at the next tick, so one frame must empty the queue.
    for (int i = 0; i < parked; ++i) ASSERT_EQ(sched_enqueue(&b.action, count, count, 0, nullptr, nullptr), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sched_count_active(), parked < SCHED_QUEUE_SIZE ? parked : SCHED_QUEUE_SIZE);
    EXPECT_EQ(err.empty(), parked < 500) << err;
    sched_run_frame();
    // Each resumed entry adds 1.0, which is 1024, so the sum counts the resumes. With 500 parked,
    // the overwritten entry is lost and adds nothing.
    EXPECT_EQ(resumed->val, (parked < SCHED_QUEUE_SIZE ? parked : SCHED_QUEUE_SIZE) * 1024);
    EXPECT_EQ(sched_count_pending(), 0);
    EXPECT_EQ(sched_count_active(), 0);
  }
}

// After an EXCLUSIVE cancelled the last slot's entry, a new one takes it.
TEST_F(WaitQueues, TheLastSlotIsCancelledAndReusedLikeTheOthers) {
  WorldObject door{};
  Builder a("a"), b("b");
  Instruction* w = a.wait(OP_WAIT, 5 * 1024);
  for (int i = 0; i < SCHED_QUEUE_SIZE - 1; ++i) sched_enqueue(&a.action, w, w, 4096, nullptr, nullptr);
  sched_enqueue(&b.action, w, w, 4096, &door, nullptr);
  EXPECT_EQ(sched_count_active(), SCHED_QUEUE_SIZE);
  // Only the last entry carries the door, so this frees the last slot and no other.
  sched_cancel(&b.action, &door, nullptr);
  EXPECT_EQ(sched_count_active(), SCHED_QUEUE_SIZE - 1);
  testing::internal::CaptureStderr();
  sched_enqueue(&b.action, w, w, 4096, nullptr, nullptr);
  // Silence tells a reused slot from an overwritten one, as both would leave the new action there.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sched_get_queue_b()[SCHED_QUEUE_SIZE - 1].action, &b.action);
}

}  // namespace
