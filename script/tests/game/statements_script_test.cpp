// Scripts compiled by the parser, run through IF_START and the scheduler, and
// observed through their print file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/input/input.h"
#include "core/options.h"
#include <sys/stat.h>
#include "core/engine_state.h"
#include "core/msg.h"
#include "render_sw/capture.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/base/tests/lexer_text.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/tests/vm_fixture.h"
#include "world/records/world.h"
#include "world/sim/level.h"
#include "world/sim/release.h"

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

// Each store into a skill's VAL, MIN or MAX leaves all three fields right.
TEST_F(Scripts, StoresIntoASkillsFieldsKeepTheRecordWhole) {
  struct Case {
    const char* statement;
    const char* skill;     // the one shown
    const char* expected;  // its VAL MIN MAX after the statement
  };
  const Case cases[] = {
      {"SET r.MIN, 5;", "r", "5.000 5.000 100.000"},
      {"SET r.MAX, -3;", "r", "-3.000 -10.000 -3.000"},
      {"SET q.MAX, 40;", "q", "40.000 0.000 40.000"},
      {"RULE q.MIN = 60;", "q", "60.000 60.000 100.000"},
      {"RULE q.MIN = 10;", "q", "50.000 10.000 100.000"},
      {"SET q, 500;", "q", "100.000 0.000 100.000"},
      {"ADD q.VAL, 70;", "q", "100.000 0.000 100.000"},
      {"SET q.VAL, -1;", "q", "0.000 0.000 100.000"},
      {"SET_SKILL q, big;", "q", "100.000 0.000 100.000"},
      {"AND q.MAX, 32;", "q", "50.000 0.000 32.000"},  // AND does not clamp
      {"SET alias.MIN, 5;", "q", "50.000 5.000 100.000"},  // through a define
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    std::remove("out0.TXT");
    world_release(WORLD_RELEASE_ALL);
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    const std::string k = c.skill;
    ASSERT_EQ(compile(R"(
DEFINE alias, q;
SKILL r { VAL 0; MIN -10; MAX 100; }
SKILL q { VAL 50; MIN 0; MAX 100; }
STRING big, "250";
ACTION start {
  PRINTFILE "out", 0;
  )" + std::string(c.statement) + R"(
  PRINT_VALUE )" + k + R"(.VAL; PRINT_STRING " "; PRINT_VALUE )" + k + R"(.MIN; PRINT_STRING " "; PRINT_VALUE )" + k +
                      R"(.MAX;
}
IF_START start;
)"),
              0);
    EXPECT_EQ(run(), c.expected);
  }
}

// RULE, ADD and SUB store 32 bits: a target that holds a pointer is refused;
// SET copies the whole pointer.
// The fields of a read-only skill take no store either.
TEST_F(Scripts, PointerTargetsTakeSetButNotArithmetic) {
  const char* refused[] = {
      "RULE EACH_TICK.1 = 5;", "ADD MY, 1;",           "SUB HERE.TOP, 1;",      "RULE HERE.IF_ENTER = 2;",
      "ADD REGION1, 1;",       "RULE MY.TEXTURE = 0;", "SUB PANELS.2, 1;",      "SET TIME_CORR.MIN, 1;",
      "RULE TIME_CORR.MAX = 2;", "ADD TIME_CORR, 1;",
  };
  for (const char* statement : refused) {
    SCOPED_TRACE(statement);
    world_release(WORLD_RELEASE_ALL);
    msg_error_count = 0;
    ASSERT_EQ(qsc_register_builtin_synonyms(), 1);
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    EXPECT_GT(compile(std::string("ACTION a { ") + statement + " NOP; }"), 0);
  }
  msg_error_count = 0;
  world_release(WORLD_RELEASE_ALL);
  ASSERT_EQ(qsc_register_builtin_synonyms(), 1);
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  ASSERT_EQ(compile(R"(
SKILL n { VAL 0; }
ACTION tick { RULE n = n + 1; }
ACTION start { SET EACH_TICK.2, tick; SET HERE.TOP, HERE; RULE MY.SKILL1 = 2; }
IF_START start;
)"),
            0);
  run(2);
  EXPECT_EQ(sched_each_tick_actions[1], static_cast<ScriptAction*>(sym_get_object("tick", SYM_ACTION)));
  auto* n = static_cast<Skill*>(sym_get_object("n", SYM_SKILL));
  EXPECT_EQ(n->val, 2 * 1024);
}

// WAIT reads its count through a pointer only at run time; a null MY or THERE reads 0.
TEST_F(Scripts, WaitThroughSynonymsCountsAtRunTime) {
  ASSERT_EQ(compile(R"(
ACTION start {
  PRINTFILE "out", 0;
  WAIT MY.SKILL1; PRINT_STRING "a";
  WAITT HERE.CLIP_DIST; PRINT_STRING "b";
  WAIT_TICKS THERE.FLOOR_HGT; PRINT_STRING "c";
}
IF_START start;
)"),
            0);
  EXPECT_EQ(run(), "abc");
}

// The overflow line and the division note name the running action, also after
// the level start swept the symbols the names came from.
TEST_F(Scripts, ReportsNameTheRunningActionAfterTheLevelStart) {
  ASSERT_EQ(compile(R"(
SKILL i { VAL 0; }
SKILL v { VAL 0; }
ACTION parker { WAIT 5; }
ACTION divider { RULE v = 1 / i; }
ACTION start {
  WHILE (i < 500) { CALL parker; RULE i = i + 1; }
  RULE i = 0;
  CALL divider;
}
IF_START start;
)"),
            0);
  level_clear_instance_links();
  testing::internal::CaptureStderr();
  run();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("action parker 499 times (499 total, 0 by NULL 0) - scheduler overflow\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("division by zero in action divider --"), std::string::npos) << err;
}

// While mouse or joystick look is on, it owns PLAYER_ANGLE and PLAYER_TILT.
TEST_F(Scripts, LookOwnsThePlayersAngleAndTilt) {
  ASSERT_EQ(compile(R"(
ACTION start {
  SET PLAYER_ANGLE, 1; RULE PLAYER_TILT = 0.5; AND PLAYER_ANGLE, 0; ACCEL PLAYER_TILT, 1;
  SET PLAYER_X, 3;
}
)"),
            0);
  auto* start = static_cast<ScriptAction*>(sym_get_object("start", SYM_ACTION));
  const int32_t saved = opt.mouse_look;
  for (int32_t look : {1, 0}) {
    SCOPED_TRACE(look);
    opt.mouse_look = look;
    *input_skill_player_angle = 7;
    *input_skill_player_tilt = 9;
    *vm_skill_player_x = 0;
    vm_run_action(start);
    EXPECT_EQ(*input_skill_player_angle, look ? 7 : 0);
    EXPECT_NE(*input_skill_player_tilt, look ? 0 : 9);
    EXPECT_EQ(*input_skill_player_tilt == 9, look == 1);
    EXPECT_EQ(*vm_skill_player_x, 3 * 1024);  // other skills take their stores
  }
  opt.mouse_look = saved;
}

// A PRINTFILE that cannot open its file (a folder has its name) leaves the
// PRINT_ natives writing nothing, not the default print file.
TEST_F(Scripts, PrintAfterAFailedPrintFileWritesNothing) {
  ASSERT_EQ(mkdir("log0.TXT", 0755), 0);
  ASSERT_EQ(compile(R"(
SKILL v { VAL 2; }
ACTION start { PRINTFILE "log", 0; PRINT_STRING "x"; PRINT_VALUE v; FUNCTION 1, v; PRINTFILE "out", 0; PRINT_VALUE RESULT; }
IF_START start;
)"),
            0);
  EXPECT_EQ(run(), "1.000");  // FUNCTION 1 sets RESULT to the serial device's 1.0
  struct stat st;
  EXPECT_NE(stat("print0.TXT", &st), 0);
  ASSERT_EQ(stat("log0.TXT", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir("log0.TXT");
}

// The statements and operand forms whose run-time modules are not built yet
// compile whole: their instructions, operands and refusals.
TEST_F(Scripts, SoundFreezeSelectAndTargetStatementsCompileWhole) {
  std::FILE* image = std::fopen("SHOT.TX", "wb");
  ASSERT_NE(image, nullptr);
  std::fputs("shot\n4 2\nABCDEFGH", image);
  std::fclose(image);
  std::FILE* rows = std::fopen("ROWS.TXT", "wb");
  ASSERT_NE(rows, nullptr);
  std::fputs("a\n", rows);
  std::fclose(rows);
  DbField fields[2] = {};
  std::snprintf(fields[0].name, sizeof fields[0].name, "BUILDING");
  std::snprintf(fields[1].name, sizeof fields[1].name, "TITLE");
  fields[1].index = 3;
  Database db{};
  db.fields = fields;
  db.field_count = 2;
  ASSERT_EQ(compile(R"(
BMAP shot, SHOT.TX;
STRING name, "door";
DATABASE table { DATAFILE ROWS.TXT; STRING TITLE; }
DATAVIEW rows { DATABASE table; }
SYNONYM who { TYPE THING; }
)"),
            0);
  static_cast<DataView*>(sym_get_object("rows", SYM_DATAVIEW))->database = &db;
  struct Case {
    const char* statement;
    int32_t opcode;
    uint8_t mode;  // bits beyond the operand addressing
    int64_t fn;
  };
  const Case cases[] = {
      {"PLAY_SOUND PLAYER_SOUND, 0.5;", OP_PLAY_SOUND, 0, 0},
      {"PLAY_SOUND PLAYER_SOUND, 0.5, -0.25;", OP_PLAY_SOUND, 0, -256},
      {"PLAY_SOUND PLAYER_SOUND, 1, who;", OP_PLAY_SOUND, INSTR_SOUND_ON_THING, 0},
      {"PLAY_SOUNDFILE \"boom.wav\", 1;", OP_PLAY_SOUNDFILE, 0, 0},
      {"PLAY_SOUNDFILE name, 1, 0.5;", OP_PLAY_SOUNDFILE, 0, 512},
      {"PLAY_SONG PLAYER_SOUND, 0.75;", OP_PLAY_SONG, 0, 0},
      {"PLAY_SONG_ONCE PLAYER_SOUND, 0.75;", OP_PLAY_SONG, 0, 1024},
      {"PLAY_SONG OFF;", OP_PLAY_SONG, 0, 0},
      {"FREEZE shot, 2;", OP_FREEZE, 0, 0},
      {"SELECT rows, TITLE, name;", OP_SELECT, 0, 0},
      {"UNSELECT rows, building, name;", OP_SELECT, 0, 0},
      {"SET who.TARGET, DROP;", OP_SET_TARGET_BY_SETTER, 0, -1},
      {"SET who.TARGET, STICK;", OP_SET_TARGET_BY_SETTER, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    msg_error_count = 0;
    ASSERT_EQ(compile(std::string("ACTION a { ") + c.statement + " }"), 0);
    Instruction* i = static_cast<ScriptAction*>(sym_get_object("a", SYM_ACTION))->first;
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->opcode, c.opcode);
    EXPECT_EQ(i->mode & INSTR_SOUND_ON_THING, c.mode);
    if (c.opcode == OP_PLAY_SOUND || c.opcode == OP_PLAY_SOUNDFILE) {
      EXPECT_EQ(*static_cast<int64_t*>(i->op3_base ? i->op3_base : &i->fn.number) & 0xffffffff, c.fn & 0xffffffff)
          << "the balance";
    }
    if (c.opcode == OP_PLAY_SONG) {
      EXPECT_EQ(i->fn.value, c.fn);
    }
    if (c.opcode == OP_SET_TARGET_BY_SETTER) {
      VmNative word = std::string(c.statement).find("DROP") != std::string::npos ? vm_drop : vm_target_stick;
      EXPECT_EQ(i->fn.pointer, reinterpret_cast<void*>(word));
    }
    if (c.opcode == OP_FREEZE) {
      EXPECT_EQ(i->target.pointer, sym_get_object("shot", SYM_BMAP));
    }
    if (c.opcode == OP_SELECT) {
      EXPECT_EQ(i->target.number, c.statement[0] == 'S' ? 3 : 0);
    }
  }
  vm_run_action(static_cast<ScriptAction*>(sym_get_object("a", SYM_ACTION)));  // does nothing, harms nothing

  const char* refused[] = {
      "PLAY_SOUND PLAYER_SOUND, 1, name;",  // a balance must be a number or a thing
      "PLAY_SOUND nothing, 1;",             // an unknown sound, with the sound device asked for
      "SELECT rows, COLOUR, name;",         // no such field
      "FREEZE name, 1;",                    // not a BMAP
      "PLAY_SONG;",
  };
  const int32_t saved = eng_sound_request;
  eng_sound_request = 32;  // the start-up request: a sound device is asked for
  for (const char* statement : refused) {
    SCOPED_TRACE(statement);
    msg_error_count = 0;
    EXPECT_GT(compile(std::string("ACTION a { ") + statement + " NOP; }"), 0);
  }
  // Without a sound device an unknown sound is no error: the operand stays empty.
  eng_sound_request = 64;
  msg_error_count = 0;
  EXPECT_EQ(compile("ACTION a { PLAY_SOUND nothing, 1; }"), 0);
  eng_sound_request = saved;
}

// FREEZE arms a capture of the next frame into its bitmap, the step taken
// from the operand; the bitmap's release disarms it.
TEST_F(Scripts, FreezeArmsTheCaptureOfItsBitmap) {
  std::FILE* image = std::fopen("SHOT.TX", "wb");
  ASSERT_NE(image, nullptr);
  std::fputs("shot\n4 2\nABCDEFGH", image);
  std::fclose(image);
  ASSERT_EQ(compile("BMAP shot, <SHOT.TX>;\nACTION f { FREEZE shot, 3.9; }\n"), 0);
  auto* shot = static_cast<Bitmap*>(sym_get_object("shot", SYM_BMAP));
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(shot->pixels, nullptr);
  vm_run_action(static_cast<ScriptAction*>(sym_get_object("f", SYM_ACTION)));
  EXPECT_EQ(capture_armed, 1);
  EXPECT_EQ(capture_target, shot->pixels);
  EXPECT_EQ(capture_width, 4);
  EXPECT_EQ(capture_height, 2);
  EXPECT_EQ(capture_step, 3);
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  EXPECT_EQ(capture_armed, 0) << "the freed pixels are no target";
}

// The global arrays with an index and the property tables of the screen
// objects, views, textures and data views reach their records' fields.
TEST_F(Scripts, ScreenAndViewPropertiesReachTheirRecords) {
  std::FILE* rows = std::fopen("ROWS.TXT", "wb");
  ASSERT_NE(rows, nullptr);
  std::fputs("a\n", rows);
  std::fclose(rows);
  std::FILE* picture = std::fopen("DOT.TX", "wb");
  ASSERT_NE(picture, nullptr);
  std::fputs("dot\n1 1\nA", picture);
  std::fclose(picture);
  ASSERT_EQ(compile(R"(
VIEW v1 { POS_X 0; POS_Y 0; }
OVLY dot, DOT.TX;
FONT small, DOT.TX, 1, 1;
PANEL p1 { }
OVERLAY o1 { OVLYS dot; }
TEXT t1 { FONT small; STRINGS 1; }
DATABASE table { DATAFILE ROWS.TXT; STRING TITLE; }
DATAVIEW d1 { DATABASE table; }
SYNONYM who { TYPE THING; }
ACTION tick { NOP; }
ACTION start {
  PRINTFILE "out", 0;
  SET v1.POS_X, 10; SET v1.VISIBLE, 1; RULE v1.SIZE_Y = 3;
  SET p1.POS_Y, 2; SET p1.IF_KLICK, tick;
  SET o1.SIDE, 4; SET o1.VISIBLE, 1;
  SET t1.INDEX, 1; RULE t1.OFFSET_Y = 5; SET t1.LINES, 2;
  SET d1.GENIUS, who;
  SET PANELS.1, p1; SET LAYERS.16, o1; SET TEXTS.2, t1; SET MESSAGES.3, t1;
  PRINT_STRING t1.STRING;
  PRINT_VALUE v1.LAYER;
}
IF_START start;
)"),
            0);
  EXPECT_GT(compile("ACTION bad { SET v1.LAYER, 1; SET o1.SCALE_X, 1; SET t1.SCALE_Y, 1; SET PANELS.17, p1; NOP; }"),
            0);
  msg_error_count = 0;
  auto* view = static_cast<View*>(sym_get_object("v1", SYM_VIEW));
  auto* panel = static_cast<Panel*>(sym_get_object("p1", SYM_PANEL));
  auto* overlay = static_cast<Overlay*>(sym_get_object("o1", SYM_OVERLAY));
  auto* text = static_cast<ScreenText*>(sym_get_object("t1", SYM_TEXT));
  ASSERT_TRUE(view && panel && overlay && text);
  TestString shown("shown");
  ASSERT_EQ(text->string_count, 1);
  text->strings[0] = &shown.def;  // SET t1.INDEX, 1 shows it
  EXPECT_EQ(run(), "shown0.000");
  EXPECT_EQ(view->pos_x, 10 * 1024);
  EXPECT_EQ(view->size_y, 3 * 1024);
  EXPECT_TRUE(view->flags & VIEW_VISIBLE);
  EXPECT_EQ(panel->obj.y, 2 * 1024);
  EXPECT_EQ(panel->click_action, sym_get_object("tick", SYM_ACTION));
  EXPECT_EQ(overlay->side, 4 * 1024);
  EXPECT_TRUE(overlay->obj.flags & SCREEN_VISIBLE);
  EXPECT_EQ(text->offset_y, 5 * 1024);
  EXPECT_EQ(text->lines, 2 * 1024);
  EXPECT_EQ(scr_panel_slots[0], &panel->obj);
  EXPECT_EQ(scr_overlay_slots[15], overlay);
  EXPECT_EQ(scr_text_slots[1], &text->obj);
  EXPECT_EQ(scr_text_slots[2], &text->obj);
}

}  // namespace
