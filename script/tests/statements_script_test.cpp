// Scripts compiled by the parser, run through IF_START and the scheduler, and
// observed through their print file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/input/input.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/tests/script_text.h"
#include "script/tests/vm_fixture.h"
#include "world/release.h"

using namespace vmtest;

namespace {

class Scripts : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(saved_dir, sizeof saved_dir), saved_dir);
    // A folder of its own: ctest runs the tests of this file side by side.
    std::string pattern = testing::TempDir() + "vm_scripts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    world_release(WORLD_RELEASE_ALL);
    qsc_init_char_classes();
    msg_error_count = 0;
    msg_reports_armed = 1;
    msg_reset_reports();
    vm_reset_state();
    sched_reset();
    sched_clear_slots();
    vm_request_flags = 0;
    ASSERT_EQ(qsc_register_builtin_synonyms(), 1);
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    std::memset(input_pressed, 0, sizeof input_pressed);
  }
  void TearDown() override {
    vm_close_print_file();
    sched_reset();
    sched_clear_slots();
    world_release(WORLD_RELEASE_ALL);
    ASSERT_EQ(chdir(saved_dir), 0);
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Compiles the script; the number of errors it reported.
  int compile(const std::string& script) {
    ScriptText text(script);
    qsc_parse_text(text.data(), text.length());
    return msg_error_count;
  }
  // Runs IF_START, then the given number of ticks.
  std::string run(int ticks = 0, int press_at = -1, int key = 30) {
    ScriptAction* start = sched_start_action;
    sched_start_action = nullptr;
    vm_run_action(start);
    for (int t = 0; t < ticks; ++t) {
      if (t == press_at) input_pressed[key] = 1;
      sched_run_frame();
    }
    vm_close_print_file();
    return slurp("out0.TXT");
  }

  char saved_dir[1024];
  std::string dir;
};

TEST_F(Scripts, ExpressionsPrintTheEnginesFixedPointResults) {
  ASSERT_EQ(compile(R"(
SKILL v { VAL 0; }
ACTION start {
  PRINTFILE "out", 0;
  RULE v = 64 * 64;        PRINT_VALUE v; PRINT_STRING " ";
  RULE v = 7 / 2;          PRINT_VALUE v; PRINT_STRING " ";
  RULE v = 1 / 0;          PRINT_VALUE v; PRINT_STRING " ";
  RULE v = 0.001 * 0.001;  PRINT_VALUE v; PRINT_STRING " ";
  ADD v, 2.5;              PRINT_VALUE v;
  EXIT;
}
IF_START start;
)"),
            0);
  EXPECT_EQ(run(), "4096.000 3.500 0.000 0.000 2.500");
  EXPECT_TRUE(vm_request_flags & GAMECMD_EXIT);
}

TEST_F(Scripts, BlocksLabelsAndSkipsJumpWhereTheyAreWritten) {
  ASSERT_EQ(compile(R"(
SKILL i { VAL 0; }
SKILL n { VAL 0; }
ACTION start {
  PRINTFILE "out", 0;
  WHILE (i < 10) {
    RULE i = i + 1;
    IF (i == 2) { CONTINUE; }
    IF (i > 4) { BREAK; } ELSE { RULE n = n + i; }
  }
  PRINT_VALUE i; PRINT_STRING " "; PRINT_VALUE n; PRINT_STRING " ";
  IF_ABOVE i, 3;
  PRINT_STRING "a";
  IF_BELOW i, 3;
  PRINT_STRING "b";
  SKIP 1;
  PRINT_STRING "c";
  GOTO done;
  PRINT_STRING "d";
done:
  PRINT_STRING "e";
}
IF_START start;
)"),
            0);
  // n = 1 + 3 + 4; IF_ABOVE runs its next statement, IF_BELOW skips it.
  EXPECT_EQ(run(), "5.000 8.000 ae");
}

TEST_F(Scripts, SchedulerOrderOverTicks) {
  ASSERT_EQ(compile(R"(
ACTION start { PRINTFILE "out", 0; PRINT_STRING "s"; WAIT 2; PRINT_STRING "w"; }
ACTION tick { PRINT_STRING "t"; }
ACTION key_a { PRINT_STRING "k"; }
ACTION second { PRINT_STRING "S"; }
ACTION counting { PRINT_STRING "<"; WAITT 2; PRINT_STRING ">"; }
IF_START start;
IF_A key_a;
EACH_TICK tick, counting;
EACH_SEC second;
)"),
            0);
  *vm_skill_cell("TIME_CORR") = 8192;  // half a second a tick: EACH_SEC every second tick
  // Each tick: the waiting actions, the pressed keys, EACH_SEC, then EACH_TICK
  // in slot order. WAIT 2 parks with 1.0 left and resumes at the second tick;
  // WAITT 2 in EACH_TICK counts in place and goes on at the action's next run.
  EXPECT_EQ(run(4, 1), "st<" "wkSt>" "t<" "St>");
}

TEST_F(Scripts, BadInputIsReportedNotRun) {
  struct Case {
    const char* script;
  };
  const Case cases[] = {
      {"ACTION a1 { GOTO nowhere; }"},
      {"ACTION a2 { SET 5, 1; }"},
      {"ACTION a3 { WAIT -1; }"},
      {"ACTION a4 { ELSE { } }"},
      {"ACTION a5 { BREAK; }"},
      {"ACTION a6 { FROBNICATE 1; }"},
      {"ACTION a7 { x: x: NOP; }"},
  };
  for (const Case& c : cases) {
    msg_error_count = 0;
    EXPECT_GE(compile(c.script), 1) << c.script;
  }
}

TEST_F(Scripts, PrintFileNamesStayInTheSaveFolder) {
  ASSERT_EQ(compile(R"(
ACTION start {
  PRINTFILE "../up", 0; PRINT_STRING "x";
  PRINTFILE "/tmp/a", 0; PRINT_STRING "y";
  PRINTFILE "../up", 0;
}
IF_START start;
)"),
            0);
  testing::internal::CaptureStderr();
  run();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(msg_error_count, 2);  // each refused name once
  EXPECT_EQ(slurp("../up0.TXT"), "");
  // A PRINTFILE that opened nothing leaves the PRINT_ natives writing nothing.
  EXPECT_EQ(slurp("print0.TXT"), "");
  EXPECT_NE(err.find("File name refused: ../up"), std::string::npos);
}

}  // namespace
