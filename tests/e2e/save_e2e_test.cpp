// Save games as a player meets them: a game saves in one level, goes to
// another, loads the save (which brings the first level back), loads it again
// in the level it belongs to, and asks for a save that does not exist; its
// print file shows each RESULT and the restored score.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"

namespace fs = std::filesystem;

namespace {

const char* kGame =
    "# Saves in the hall, goes down to the crypt and loads the hall's save there.\n"
    "MAPFILE ROOM1.QLV;\n"
    "PALETTE game_pal { PALFILE DEMOPAL.PCX; }\n"
    "SKILL score { VAL 5; }\n"
    "SKILL seconds { VAL 0; TYPE LOCAL; }\n"
    "SKILL started { VAL 0; TYPE LOCAL; }\n"
    "STRING gap, \" \";\n"
    "IF_START start_game;\n"
    "EACH_SEC each_second;\n"
    "ACTION start_game {\n"
    "  IF (started == 0) {\n"
    "    PRINTFILE \"out\", 0;\n"
    "    SAVE \"slot\", 1;\n"
    "  }\n"
    "  RULE started = 1;\n"
    "}\n"
    "ACTION show {\n"
    "  PRINT_STRING gap;\n"
    "  PRINT_VALUE RESULT;\n"
    "}\n"
    "ACTION each_second {\n"
    "  ADD seconds, 1;\n"
    "  IF (seconds == 1) { PRINT_VALUE RESULT; RULE score = 99; MAP \"ROOM2.QLV\"; }\n"
    "  IF (seconds == 2) { LOAD \"slot\", 1; }\n"
    "  IF (seconds == 3) { CALL show; PRINT_STRING gap; PRINT_VALUE score; RULE score = 42; LOAD \"slot\", 1; }\n"
    "  IF (seconds == 4) { CALL show; PRINT_STRING gap; PRINT_VALUE score; LOAD \"none\", 1; }\n"
    "  IF (seconds == 5) { CALL show; EXIT; }\n"
    "}\n";

TEST(SaveGame, SavesChangesLevelAndLoadsBack) {
  std::string work = make_temp_folder("save");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  write_file(work + "/GAME.QSC", kGame);
  // Two levels of regions only: the save needs no walls or things.
  write_file(work + "/ROOM1.QLV", "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nVERTEX 0 64;\n"
                                  "REGION hall 0 32;\nPLAYER_START 16 16 45 hall;\n");
  write_file(work + "/ROOM2.QLV", "VERTEX 0 0;\nVERTEX 32 0;\nVERTEX 32 32;\nREGION crypt -8 24;\n"
                                  "PLAYER_START 8 8 0 crypt;\n");
  ProcessResult r = run_process(DRAVO_BIN, {"-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND"},
                                work, {}, 60);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;
  // Saved (1), another level loaded (2), the running level kept (3), no such file (-2).
  EXPECT_EQ(read_file(work + "/out0.TXT"), "1.000 2.000 5.000 3.000 5.000 -2.000");
  EXPECT_TRUE(fs::exists(fs::path(work) / "slot1.SAV"));
  EXPECT_FALSE(fs::exists(fs::path(work) / "slot1.SAV.tmp"));
  remove_tree(work);
}

}  // namespace
