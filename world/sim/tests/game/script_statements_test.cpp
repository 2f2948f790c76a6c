// Statements of a script as a game writes them, run on a small level and
// observed through the print file or what they leave behind; each value is
// worked by hand from the language's rules.
#include <string>

#include "core/game_request.h"
#include "core/input/input.h"
#include "core/options.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// A room whose floor lies at 2.0, with two crates of one name and a lamp.
const char* kRoomMap =
    "VERTEX 0 0; VERTEX 16 0; VERTEX 16 16; VERTEX 0 16;\n"
    "REGION room 2 10;\n"
    "WALL side 1 0 room room; WALL side 2 1 room room; WALL side 3 2 room room; WALL side 0 3 room room;\n"
    "THING crate 4 4 0 room;\n"
    "THING crate 8 8 0 room;\n"
    "THING lamp 12 12 0 room;\n"
    "PLAYER_START 2 2 0 room;\n";

// What every script of this file starts with.
const char* kScriptHead =
    "BMAP stone, <W.TX>;\n"
    "TEXTURE wall_tex { BMAPS stone; }\n"
    "WALL side { TEXTURE wall_tex; }\n"
    "THING crate { TEXTURE wall_tex; }\n"
    "THING lamp { TEXTURE wall_tex; }\n"
    "SKILL v { VAL 0; }\n"
    "STRING sp, \" \";\n"
    "STRING bar, \"|\";\n";

// Prints Z and HEIGHT of a thing as "z height|".
std::string print_heights(const char* thing) {
  return std::string("PRINT_VALUE ") + thing + ".Z; PRINT_STRING sp; PRINT_VALUE " + thing +
         ".HEIGHT; PRINT_STRING bar;\n";
}

class Statements : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("W.TX", std::string("w\n2 2\n") + std::string(4, '\x05'));
    reset_run_state();
  }
  void TearDown() override {
    vm_close_print_file();
    reset_run_state();
    opt.v308 = opt.v308_names = 0;
    LevelWorld::TearDown();
  }
  static void reset_run_state() {
    sched_reset();
    sched_clear_slots();
    vm_reset_state();
    vm_request_flags = 0;
    vm_request_name[0] = vm_request_name2[0] = 0;
    vm_exit_text = nullptr;
  }

  // Reads the room and the script (the head, then the text) and links the
  // level, as the start-up does; false after a counted error.
  bool load(const std::string& text, const std::string& map = kRoomMap, int errors = 0) {
    clear_world();
    reset_run_state();
    write("ROOM.QLV", map);
    write("GAME.QSC", std::string(kScriptHead) + text);
    qsc_register_builtin_synonyms();
    EXPECT_EQ(vm_register_predefined_skills(), 0);
    EXPECT_EQ(map_load("ROOM.QLV"), 0);
    qsc_parse_file("GAME.QSC");
    level_link_world();
    char reports[2000];
    msg_list_reports(reports, sizeof reports);
    EXPECT_EQ(msg_error_count, errors) << text << reports;
    return msg_error_count == 0;
  }
  // Runs the action start; what it printed into the print file out0.TXT.
  static std::string run_start() {
    std::remove("out0.TXT");
    vm_run_action(static_cast<ScriptAction*>(sym_get_object("start", SYM_ACTION)));
    vm_close_print_file();
    std::string printed;
    if (FILE* f = std::fopen("out0.TXT", "rb")) {
      char buffer[512];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) printed.append(buffer, n);
      std::fclose(f);
    }
    return printed;
  }
  static std::string action_start(const std::string& body) {
    return "ACTION start {\nPRINTFILE \"out\", 0;\n" + body + "}\n";
  }
};

TEST_F(Statements, PrintWhatTheRulesGive) {
  struct Row {
    const char* what;
    std::string script;
    const char* printed;  // worked by hand
  };
  const Row rows[] = {
      // GROUND moves the thing's height between its vertex and HEIGHT: set, the
      // z (the floor, 2.0) goes into HEIGHT and the z becomes 0; cleared, the
      // lamp stands on its floor again and HEIGHT loses that z; a LIFT by 0
      // then leaves it where it is.
      {"GROUND both ways",
       action_start(print_heights("lamp") + "SET lamp.GROUND, 1;\n" + print_heights("lamp") +
                    "SET lamp.GROUND, 0;\n" + print_heights("lamp") + "LIFT room, 0;\n" + print_heights("lamp")),
       "2.000 0.000|0.000 2.000|2.000 0.000|2.000 0.000|"},
      // Products with TIME_CORR (0.5 here) that would vanish become the
      // smallest step of their sign: 0.001 is 1/1024, times 0.5 is 0, so +-1/1024.
      // Not when the RULE stores into MOVE_MODE's value, by any name of it.
      {"TIME_CORR products",
       action_start("RULE v = 0.001 * TIME_CORR; PRINT_VALUE v; PRINT_STRING sp;\n"
                    "RULE v = -0.001 * TIME_CORR; PRINT_VALUE v; PRINT_STRING sp;\n"
                    "RULE MOVE_MODE.VAL = 0.001 * TIME_CORR; PRINT_VALUE MOVE_MODE; PRINT_STRING sp;\n"
                    "RULE MOVE_MODE = 0.001 * TIME_CORR; PRINT_VALUE MOVE_MODE;\n"),
       "0.001 -0.001 0.000 0.000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (!load(row.script)) continue;
    *input_skill_time_corr = 512;
    EXPECT_EQ(run_start(), row.printed);
  }
}

TEST_F(Statements, SetAllGroundTakesEveryThingOfTheName) {
  ASSERT_TRUE(load(action_start("SET_ALL crate.GROUND, 1;")));
  run_start();
  int crates = 0;
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (!o->name || std::strcmp(o->name, "crate") || !o->vertex1) continue;
    ++crates;
    EXPECT_EQ(o->vertex1->z, 0);
    EXPECT_EQ(o->height, 2 * 1024);
  }
  EXPECT_GE(crates, 2);
  ASSERT_TRUE(load(action_start("SET_ALL crate.GROUND, 1; SET_ALL crate.GROUND, 0; LIFT room, 0;")));
  run_start();
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (!o->name || std::strcmp(o->name, "crate") || !o->vertex1) continue;
    EXPECT_EQ(o->vertex1->z, 2 * 1024);
    EXPECT_EQ(o->height, 0);
  }
}

TEST_F(Statements, ExitShowsTheStringAsItIsWhenExitRuns) {
  ASSERT_TRUE(load(
      "STRING closing, \"Thanks for\";\nSTRING part, \"Bye\";\nSTRING mark, \"!\";\n" +
      action_start("SET_STRING closing, part; ADD_STRING closing, mark; EXIT closing;\n")));
  run_start();
  EXPECT_TRUE(vm_request_flags & GAMECMD_EXIT);
  ASSERT_NE(vm_exit_text, nullptr);
  EXPECT_STREQ(vm_exit_text, "Bye!");
  vm_exit_text = nullptr;
  // A literal stays what it says.
  ASSERT_TRUE(load(action_start("EXIT \"So long\";\n")));
  run_start();
  ASSERT_NE(vm_exit_text, nullptr);
  EXPECT_STREQ(vm_exit_text, "So long");
  vm_exit_text = nullptr;  // printed by the world release otherwise
}

TEST_F(Statements, V308NamesAFileWithAPlainWordAndFindsTheEntryWithTheField) {
  opt.v308 = opt.v308_names = 1;
  ASSERT_TRUE(load(action_start("LEVEL SECOND.QSC, EXTRA.QAR;\n")));
  run_start();
  EXPECT_EQ(vm_request_flags & GAMECMD_LEVEL, GAMECMD_LEVEL);
  EXPECT_STREQ(vm_request_name, "SECOND.QSC");
  EXPECT_STREQ(vm_request_name2, "EXTRA.QAR");
  // The region door is the name's first entry and has no VAL: the skill door answers.
  ASSERT_TRUE(load("SKILL door { VAL 3; }\n" +
                       action_start("PRINT_VALUE door.VAL; PRINT_STRING sp; PRINT_VALUE door.FLOOR_HGT;\n"),
                   std::string(kRoomMap) + "REGION door 2 10;\n"));
  EXPECT_EQ(run_start(), "3.000 2.000");
}

TEST_F(Statements, FlagsEndsAtTheFirstWordThatIsNoFlag) {
  ASSERT_TRUE(load("FLAGS FLAG1 CLIPPED BOGUS;\n" + action_start("")));
  EXPECT_EQ(qsc_global_flags & 0x00801000u, 0x00801000u);
  // Only what follows that word is left over.
  load("FLAGS FLAG2 BOGUS FLAG3;\n" + action_start(""), kRoomMap, 1);
  EXPECT_EQ(msg_error_count, 1);
}

// The MAPFILE pre-scan reads the statements before it as the parse does: a
// label may end an action, and blocks nest within it.
TEST_F(Statements, ThePreScanFindsMapfileAfterActionsAsWritten) {
  const char* scripts[] = {
      "ACTION main { GOTO done; PRINT_STRING x; done: }\nMAPFILE <ROOM.QLV>;\n",
      ("ACTION main {\n IF (v > 1) {\n  again: NOP;\n  IF (v > 2) { GOTO again; }\n }\n last:\n}\n"
       "SKILL v { VAL 0; }\nMAPFILE ROOM.QLV;\n"),
      // A MAPFILE word inside an action is no statement of the script.
      "ACTION main {\n MAPFILE OTHER.QLV;\n}\nRULES r { v = 1; done: }\nMAPFILE ROOM.QLV;\n",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    clear_world();
    write("GAME.QSC", script);
    level_map_name[0] = 0;
    EXPECT_EQ(qsc_scan_mapfile("GAME.QSC"), 1);
    EXPECT_STREQ(level_map_name, "ROOM.QLV");
    EXPECT_EQ(msg_error_count, 0);
  }
}

}  // namespace
