/*
 * Checks error reports, warnings, bounded text output and memory helpers by comparing the exact
 * text on stderr, the stored report list and the error count. File-level variables stand in for
 * the script being read or run. Three probe functions hand them to the message module, so a test
 * sets the variables first and raises a report afterwards. The Reports fixture installs the probes
 * and resets the switches and counters. The plain tests further down work on the same process-wide
 * state, so they install probes, arm the reporter or take a baseline count themselves.
 */
#include "core/msg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A fake script context for the reports.
int32_t fake_line = 0;
const char* fake_text = nullptr;
const char* fake_action = nullptr;  // null: no action runs
int32_t fake_instruction = 0;
int32_t fake_opcode = 0;

void lexer_position(int32_t* line, const char** text) {
  *line = fake_line;
  *text = fake_text;
}

bool running_action(char* name, size_t size, int32_t* instruction, int32_t* opcode) {
  // Only null means that no action runs. An empty name still returns true, which is how the list
  // comes to show "(unnamed)".
  if (!fake_action) return false;
  std::snprintf(name, size, "%s", fake_action);
  *instruction = fake_instruction;
  *opcode = fake_opcode;
  return true;
}

// The identity is the address of the name, not its text, so two actions are distinct only when
// their names lie in different buffers.
const void* action_identity() { return fake_action; }

class Reports : public testing::Test {
 protected:
  // Tests also call this in mid-test to begin a new scenario, so it has to set each variable a
  // report reads and cannot rely on initial values.
  void SetUp() override {
    msg_set_probes({lexer_position, running_action, action_identity, nullptr});
    msg_reset_reports();
    msg_error_count = 0;
    // A reporter left disarmed would swallow the first report of the test.
    msg_reports_armed = 1;
    msg_echo_errors = 0;
    msg_report_file = nullptr;
    fake_line = 0;
    fake_text = nullptr;
    fake_action = nullptr;
    fake_instruction = 0;
    fake_opcode = 0;
  }
  // Detaches the fake context, so a test outside the fixture has to install the probes itself if
  // it needs them.
  void TearDown() override { msg_set_probes({}); }

  static std::string list() {
    char buffer[4096];
    msg_list_reports(buffer, sizeof buffer);
    return buffer;
  }
  // The list without its "(raised in ...)" lines, whose addresses vary.
  static std::string list_without_raisers() {
    std::string text = list();
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
      // Each line of the list begins with its line feed, so the search starts one past pos; from
      // pos itself it would find the same line feed again and the loop would not advance. For "\n
      // A\n  #1" the first piece runs from 0 to 3 and is "\n A".
      size_t next = text.find('\n', pos + 1);
      std::string line = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      if (line.find("(raised in ") == std::string::npos) out += line;
      pos = next == std::string::npos ? text.size() : next;
    }
    return out;
  }
};

TEST_F(Reports, FileReportsCarryFileLineAndCleanedText) {
  msg_report_file = "GAME.QSC";
  fake_line = 12;
  // Leading blanks and line breaks are skipped, the inner tab becomes a space, and the text ends
  // at the next line feed, so "next line" must not appear.
  fake_text = " \t\r\nSKILL\tx { VAL 1; }\nnext line";
  msg_report_error(0);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(list_without_raisers(), "\n Error reports, oldest first:\n  #1 GAME.QSC line 12: SKILL x { VAL 1; }");
  EXPECT_NE(list().find("\n      (raised in 0x"), std::string::npos) << "the raiser is a code address";
}

TEST_F(Reports, ActionReportsWithAndWithoutInstruction) {
  fake_action = "door_open";
  fake_instruction = 3;
  fake_opcode = 0x1A;
  msg_report_error(0);
  fake_action = "";
  // Instruction 0 leaves out the whole instruction part, although fake_opcode still holds 0x1A.
  fake_instruction = 0;
  msg_report_error(0);
  fake_action = nullptr;
  msg_report_error(0);
  EXPECT_EQ(list_without_raisers(),
            "\n Error reports, oldest first:"
            "\n  #1 in action door_open, instruction 3 (opcode 0x1A)"
            "\n  #2 in action (unnamed)"
            "\n  #3 outside any script action");
}

TEST_F(Reports, StoresEightThenOnlyTheLast) {
  struct Row {
    int made;
    std::string tail;
  };
  // Eight reports are kept in full, and of the later ones only the newest. With 9 made, the last
  // follows #8 directly; with 12 made, #9 to #11 are only counted, which gives "3 more".
  const Row rows[] = {
      {8, "\n  #7 outside any script action\n  #8 GAME.QSC line 8: last"},
      {9, "\n  #8 outside any script action\n  #9 GAME.QSC line 9: last"},
      {12, "\n  #8 outside any script action\n  ... 3 more, then the last:\n  #12 GAME.QSC line 12: last"},
  };
  for (const Row& r : rows) {
    SetUp();
    for (int i = 1; i <= r.made; ++i) {
      // Only the final report gets a file and a line, so the tail shows that the newest report was
      // kept and not just the eighth.
      if (i == r.made) {
        msg_report_file = "GAME.QSC";
        fake_line = i;
        fake_text = "last";
      }
      msg_report_error(0);
    }
    std::string text = list_without_raisers();
    EXPECT_EQ(msg_error_count, r.made);
    // Must stop the test here: with a shorter text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(text.size(), r.tail.size());
    EXPECT_EQ(text.substr(text.size() - r.tail.size()), r.tail) << r.made << " reports";
    // In the row of 12 the ninth report is raised outside any action, so finding it would mean
    // that a ninth full entry was stored.
    EXPECT_EQ(text.find("#9 outside"), std::string::npos);
  }
}

TEST_F(Reports, DisarmedReporterSwallowsExactlyOneReport) {
  // Disarming covers a single report, which sets the flag back to 1. Code that expects several
  // failures has to disarm before each one.
  msg_reports_armed = 0;
  msg_report_error(0);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(msg_reports_armed, 1);
  msg_report_error(0);
  EXPECT_EQ(msg_error_count, 1);
}

// A counted report is echoed once for its statement, by its line and its
// file; a swallowed one shows nothing.
TEST_F(Reports, AnEchoComesWithCountedReportsOncePerStatementOfEachFile) {
  msg_echo_errors = 1;
  msg_report_file = "GAME.QSC";
  // The other echo tests use different line numbers, so an echo remembered from one of them cannot
  // hide this one.
  fake_line = 1234567;
  fake_text = "   BAD statement";
  testing::internal::CaptureStderr();
  msg_reports_armed = 0;
  msg_report_error("a lookup whose failure is expected");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a swallowed report shows nothing";
  testing::internal::CaptureStderr();
  // The swallowed report has not used up the statement's echo: the first counted report shows it
  // and the second adds nothing.
  msg_report_error(0);
  msg_report_error(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\nQSC error near line 1234567: BAD statement");
  EXPECT_EQ(msg_error_count, 2);
  // The same line of another file is another statement, with its own echo and reason.
  msg_report_file = "B.QSC";
  fake_text = "BMAP b, <NOPE.PCX>;";
  testing::internal::CaptureStderr();
  msg_report_error("NOPE.PCX cannot be loaded");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC error near line 1234567: BMAP b, <NOPE.PCX>;\r\n  NOPE.PCX cannot be loaded");
  // A report outside any file is echoed too.
  msg_report_file = nullptr;
  // fake_text still holds the BMAP statement, which is why it is expected again below.
  fake_line = 1234568;
  testing::internal::CaptureStderr();
  msg_report_error(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\nQSC error near line 1234568: BMAP b, <NOPE.PCX>;");
}

TEST_F(Reports, ReasonsFollowTheEchoAndReplaceTheRaiserOnlyUnderQscerr) {
  msg_report_file = "GAME.QSC";
  fake_text = "TEXT t {";
  auto make_reports = [] {
    msg_report_error("a %s needs a %s", "TEXT", "FONT");
    msg_report_error();  // a reason not known
    // Swallows the next report only, so three of the four calls count and the last one is listed
    // as #3.
    msg_reports_armed = 0;
    msg_report_error("a lookup whose failure is expected");
    msg_report_error("a TEXT needs a STRING");
  };

  msg_echo_errors = 1;
  fake_line = 2345671;
  testing::internal::CaptureStderr();
  make_reports();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC error near line 2345671: TEXT t {"
            "\r\n  a TEXT needs a FONT"
            "\r\n  a TEXT needs a STRING")
      << "one echo for the line, then the reason of each counted report";
  EXPECT_EQ(msg_error_count, 3);
  std::string listed = list();
  // Cutting the list before #2 shows that the reason stands in place of the raiser line, not
  // beside it.
  EXPECT_EQ(listed.substr(0, listed.find("\n  #2")),
            "\n Error reports, oldest first:\n  #1 GAME.QSC line 2345671: TEXT t {\n      a TEXT needs a FONT");
  EXPECT_NE(listed.find("\n  #2 GAME.QSC line 2345671: TEXT t {\n      (raised in 0x"), std::string::npos)
      << "a report without a reason keeps its raiser: " << listed;
  EXPECT_NE(listed.find("\n  #3 GAME.QSC line 2345671: TEXT t {\n      a TEXT needs a STRING"), std::string::npos);

  // The default console: no echo, no reason, every raiser.
  SetUp();
  msg_report_file = "GAME.QSC";
  fake_text = "TEXT t {";
  fake_line = 2345672;
  testing::internal::CaptureStderr();
  make_reports();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(msg_error_count, 3);
  listed = list();
  // Both counted reasons contain "needs a", so one search covers them.
  EXPECT_EQ(listed.find("needs a"), std::string::npos) << listed;
  size_t raisers = 0;
  for (size_t at = listed.find("(raised in "); at != std::string::npos; at = listed.find("(raised in ", at + 1))
    ++raisers;
  EXPECT_EQ(raisers, 3u);
}

TEST_F(Reports, AFaultThatRepeatsOnOneLineIsExplainedOnce) {
  msg_echo_errors = 1;
  msg_report_file = "GAME.QSC";
  fake_text = "PRINTFILE outside,0;";
  testing::internal::CaptureStderr();
  fake_line = 4567891;
  // All three reports count, but the echo and the reason appear once. A different reason on a line
  // already echoed would still be shown, as the test above checks.
  for (int tick = 0; tick < 3; ++tick) msg_report_error("a file that a script names is a plain name");
  fake_line = 4567892;
  msg_report_error("a file that a script names is a plain name");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC error near line 4567891: PRINTFILE outside,0;\r\n  a file that a script names is a plain name"
            "\r\nQSC error near line 4567892: PRINTFILE outside,0;\r\n  a file that a script names is a plain name");
  EXPECT_EQ(msg_error_count, 4);
}

TEST_F(Reports, WarningsAreEchoedUnderQscerrOnceAndNeverCounted) {
  // A warning is given once in a run, so the memory of earlier ones is cleared before the output
  // is compared.
  msg_forget_warnings();
  msg_report_file = "GAME.QSC";
  fake_line = 3456781;
  fake_text = "  TEXT messages {";
  testing::internal::CaptureStderr();
  // With the echo off this shows nothing and does not use up the warning, so the same call below
  // still prints it.
  msg_warn("%s names the global array of that name", "MESSAGES");
  msg_echo_errors = 1;
  msg_warn("%s names the global array of that name", "MESSAGES");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC warning near line 3456781: TEXT messages {\r\n  MESSAGES names the global array of that name");
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(msg_report_count(), 0);
  // A report on that line is still echoed: a warning is no report.
  testing::internal::CaptureStderr();
  msg_report_error("a TEXT needs a FONT");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC error near line 3456781: TEXT messages {\r\n  a TEXT needs a FONT");
  // A statement read earlier is warned of with its own file, line and text.
  testing::internal::CaptureStderr();
  msg_warn_at("ROOM.QLV", 7, "  WALL w 0 1 rom rom;", "%s is no region of the map", "rom");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC warning near line 7: WALL w 0 1 rom rom;\r\n  rom is no region of the map");
  // Given once in a run: the same statement read again says nothing.
  testing::internal::CaptureStderr();
  msg_warn_at("ROOM.QLV", 7, "  WALL w 0 1 rom rom;", "%s is no region of the map", "rom");
  msg_warn_at("ROOM.QLV", 8, "  WALL v 1 2 rom rom;", "%s is no region of the map", "rom");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\r\nQSC warning near line 8: WALL v 1 2 rom rom;\r\n  rom is no region of the map");
}

TEST_F(Reports, ListIsEmptyWithoutReportsOrRoom) {
  // Starts non-empty, so the check below proves that an empty list still writes its terminator.
  char buffer[16] = "x";
  EXPECT_EQ(msg_list_reports(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
  msg_report_error(0);
  // With a size of 0 there is no room even for the terminator, so nothing is listed although a
  // report exists.
  EXPECT_EQ(msg_list_reports(buffer, 0), 0u);
  // A list that does not fit is cut inside the buffer.
  EXPECT_EQ(msg_list_reports(buffer, sizeof buffer), sizeof buffer - 1);
  EXPECT_EQ(std::strlen(buffer), sizeof buffer - 1);
}

TEST(Appendf, StopsAtTheEndOfTheBuffer) {
  char buffer[8];
  size_t pos = 0;
  msg_appendf(buffer, sizeof buffer, &pos, "%s", "abc");
  EXPECT_EQ(pos, 3u);
  // Only four of the seven characters fit after "abc", since the last byte is kept for the
  // terminator. The position moves by what was stored, to 7, not to 10.
  msg_appendf(buffer, sizeof buffer, &pos, "%s", "defghij");
  EXPECT_EQ(pos, 7u);
  EXPECT_STREQ(buffer, "abcdefg");
  msg_appendf(buffer, sizeof buffer, &pos, "%s", "more");
  EXPECT_EQ(pos, 7u);
  // A position already past the end must be left alone; the room left, 8 - 9, would wrap around in
  // size_t.
  size_t past = 9;
  msg_appendf(buffer, sizeof buffer, &past, "x");
  EXPECT_EQ(past, 9u);
}

TEST(Printf, CutsAt1023Characters) {
  std::string longer(2000, 'x');
  testing::internal::CaptureStderr();
  msg_printf("%s", longer.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(1023, 'x'));
}

TEST(DivisionByZero, NotedOncePerActionUpTo32Actions) {
  // One buffer for each action, because its address is its identity; rewriting a single buffer
  // would look like the same action again.
  static char names[40][8];
  msg_set_probes({lexer_position, running_action, action_identity, nullptr});
  auto note = [](const char* action) {
    fake_action = action;
    testing::internal::CaptureStderr();
    msg_division_by_zero();
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_EQ(note(nullptr),
            "\nQSC: division by zero in an expression outside any action -- the result is 0, where the "
            "original would have crashed");
  EXPECT_EQ(note(nullptr), "");
  std::snprintf(names[0], sizeof names[0], "a0");
  EXPECT_EQ(note(names[0]),
            "\nQSC: division by zero in action a0 -- the result is 0, where the original would have crashed");
  EXPECT_EQ(note(names[0]), "");
  // The list holds 32 actions (the null one among them); later ones are noted every time.
  for (int i = 1; i < 31; ++i) {
    std::snprintf(names[i], sizeof names[i], "a%d", i);
    EXPECT_NE(note(names[i]), "");
  }
  std::snprintf(names[31], sizeof names[31], "late");
  EXPECT_NE(note(names[31]), "");
  EXPECT_NE(note(names[31]), "") << "a 33rd action is not recorded";
  // A full list keeps its old entries: a5 is still known after the late action was turned away.
  EXPECT_EQ(note(names[5]), "");
  fake_action = nullptr;
  msg_set_probes({});
}

TEST(Memory, AllocatesZeroedAndReportsFailure) {
  msg_reports_armed = 1;
  // No fixture resets the counter here, so the failure below is measured against this baseline.
  int32_t before = msg_error_count;
  auto* block = static_cast<unsigned char*>(mem_alloc(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  // mem_free returns null, so the pointer can be cleared in the statement that frees it.
  block = mem_free(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(mem_free(static_cast<int*>(nullptr)), nullptr);
  void* raw = mem_alloc_raw(0);
  EXPECT_NE(raw, nullptr) << "a count of 0 is taken as 1";
  mem_free_raw(raw);

  // Lets one more allocation succeed and makes the next one fail; -1 turns this off again, before
  // later allocations can be hit.
  mem_fail_after(1);
  void* first = mem_alloc(8);
  void* second = mem_alloc(8);
  mem_fail_after(-1);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  // The failed allocation raises one counted report by itself.
  EXPECT_EQ(msg_error_count, before + 1);
  mem_free(first);
}

TEST(Memory, FreesWholeLists) {
  struct Node {
    int value;
    // The link is not the first member, so the list is freed correctly only if the offset passed
    // below is used.
    Node* next;
  };
  Node* head = nullptr;
  for (int i = 0; i < 5; ++i) {
    Node* n = static_cast<Node*>(mem_alloc(sizeof(Node)));
    n->value = i;
    n->next = head;
    head = n;
  }
  // The function knows no node type: it finds each link by its byte offset, and it takes the
  // address of the head so that it can set the head to null.
  mem_free_list(reinterpret_cast<void**>(&head), offsetof(Node, next));
  EXPECT_EQ(head, nullptr);
}

}  // namespace
