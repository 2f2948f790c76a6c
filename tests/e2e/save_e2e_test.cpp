// Save games as a player meets them: a game saves in one level, goes to
// another, loads the save (which brings the first level back), loads it again
// in the level it belongs to, and asks for a save that does not exist; its
// print file shows each RESULT and the restored score. A game of kept values
// then loads damaged copies of its save, saves under a file-size limit and
// onto a full disk, and saves into a DOS-style SAVEDIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/common/lzss.h"
#include "demo_play.h"
#include "process.h"
#include "world/tests/loopback_ports.h"

namespace fs = std::filesystem;

namespace {

// The names of the files in the folder that begin with the save's name and
// are not the save (a writer's temporary files), one a line.
std::string files_beside(const std::string& folder, const std::string& save) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != save && name.compare(0, save.size(), save) == 0) names += name + "\n";
  }
  return names;
}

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
  EXPECT_EQ(files_beside(work, "slot1.SAV"), "");
  remove_tree(work);
}

// A table of round trips through real save files. Each game makes a state,
// saves it, changes it after the SAVE (in the same action, in a later slot,
// by a later MAP), and at a later tick prints what it shows, changes it
// again and loads the save; the loaded game prints what it shows. The save
// holds the game as it was at its SAVE statement, and the loaded game goes
// on from the next tick: every print is worked out by hand from that rule.
// A LOCAL skill, which loads keep, tells the two passes apart.
const char* kRoundTripPrologue =
    "MAPFILE <ROOM.QLV>;\n"
    "PALETTE game_pal { PALFILE <DEMOPAL.PCX>; }\n"
    "BMAP crate_pic, DEMOFLR.PCX;\n"
    "TEXTURE crate_tex { BMAPS crate_pic; }\n"
    "SKILL t { VAL 0; }                   // the tick, saved with the game\n"
    "SKILL phase { VAL 0; TYPE LOCAL; }   // 1 once the game was loaded\n"
    "STRING gap, \" \";\n"
    "ACTION clock { ADD t, 1; }\n"
    "SKILL o { VAL 0; }\n"
    "THING ticker { TEXTURE crate_tex; EACH_TICK tock; FLAGS FAR; }   // counts its ticks in o\n"
    "THING post { TEXTURE crate_tex; }\n"
    "ACTION tock { ADD o, 1; }\n";

const char* kRoundTripMap =
    "VERTEX 0 0;\nVERTEX 256 0;\nVERTEX 256 256;\nVERTEX 0 256;\n"
    "REGION room 0 64;\n"
    "THING ticker 100 100 0 room;\n"
    "THING post 120 120 0 room;\n"
    "PLAYER_START 16 16 45 room;\n";

// Two rows of a street build a house with a chair each; the chairs count
// the ticks they are in the world.
const char* kStreet =
    "THING chair { TEXTURE crate_tex; EACH_TICK sit; FLAGS FAR; }\n"
    "SKILL sits { VAL 0; }\n"
    "ACTION sit { ADD sits, 1; }\n"
    "DATABASE houses {\n"
    "  DATAFILE <STREET.TXT>;\n"
    "  SEPARATOR \";\";\n"
    "  BUILDING;\n"
    "  POS_X;\n"
    "  POS_Y;\n"
    "}\n"
    "DATAVIEW street { DATABASE houses; GENIUS post; }\n";

// What the player does once in a round trip played in-process.
enum class Act { None, Click, Enter };

struct RoundTrip {
  const char* what;
  std::string script;                            // after the prologue
  std::vector<std::vector<std::string>> runs;  // each run's own arguments, in turn
  std::string expected;                          // the print file
  // Other than None: before its runs the game is played in-process, one
  // tick a frame, with the words `played`, and the player clicks the mouse
  // or presses ENTER once, in the first frame after the tick t = at.
  Act act = Act::None;
  int at = 0;
  std::vector<std::string> played = {};
  int seconds = 60;  // each run's time limit
};

// The frame clock of an in-process round trip: each frame moves it on a tick.
uint64_t round_trip_ns = 0;
uint64_t round_trip_clock() { return round_trip_ns; }

// Plays a round trip's game from its folder in-process under -DETERMINISTIC,
// acting once the tick `at` is over; the print file and the saves land in
// the folder and the result tells whether the game started and ended by
// itself.
ProcessResult play_in_process(const std::string& folder, const RoundTrip& row) {
  ProcessResult result;
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) files.push_back(e.path());
  DemoPlay play;
  std::vector<std::string> words = {"-QAR", "DEMO.QAR", "-OT", "-NJ", "-DETERMINISTIC"};
  words.insert(words.end(), row.played.begin(), row.played.end());
  std::string why = play.start_game(files, "GAME.QSC", words);
  result.err = play.console();
  if (!why.empty()) {
    play.stop();
    result.err += why;
    return result;
  }
  round_trip_ns = 1000000000;
  eng_set_clock_ns_source(round_trip_clock);
  testing::internal::CaptureStderr();
  bool acted = false;
  for (int frame = 0; frame < 400 && play.running(); ++frame) {
    if (!acted && *DemoPlay::skill("t") >= row.at * 1024) {
      if (row.act == Act::Click) play.mouse_button(true);
      else play.key(SDL_SCANCODE_RETURN, true);
      play.frame();
      if (row.act == Act::Click) play.mouse_button(false);
      else play.key(SDL_SCANCODE_RETURN, false);
      acted = true;
    }
    round_trip_ns += 31250000;  // a tick of 512 units is 31.25 ms
    play.frame();
  }
  bool ended = !play.running();
  eng_set_clock_ns_source(nullptr);
  play.shut_down();
  result.err += testing::internal::GetCapturedStderr();
  result.exit_code = ended ? 0 : -1;
  for (const fs::directory_entry& e : fs::directory_iterator(play.folder())) {
    std::string name = e.path().filename().string();
    if (name != "out0.TXT" && e.path().extension() != ".SAV") continue;
    std::error_code error;
    fs::copy_file(e.path(), fs::path(folder) / name, fs::copy_options::overwrite_existing, error);
  }
  play.stop();
  return result;
}

TEST(SaveGame, ALoadedSaveBringsBackTheGameAsItWasAtItsSave) {
  const int port = loopback::free_base_port();
  ASSERT_NE(port, 0);
  const std::vector<std::string> node1 = {"-NODE", "1", "-NETIP", "127.0.0.1", "-NETPORT", std::to_string(port)};
  const RoundTrip rows[] = {
      // Saved by the second slot of tick 2, before the third slot and the
      // thing's EACH_TICK of that tick: a 1, b 0, o 1 (tick 1), t 2.
      {"a value changed after the SAVE in its action and in a later slot",
       "EACH_TICK clock, step, later;\n"
       "SKILL a { VAL 0; }\n"
       "SKILL b { VAL 0; }\n"
       "IF_LOAD loaded;\n"
       "ACTION step {\n"
       "  IF (phase == 0) {\n"
       "    IF (t == 2) { SET a, 1; SAVE \"game\", 1; SET a, 2; }\n"
       "    IF (t == 4) { SET a, 5; SET b, 5; RULE phase = 1; LOAD \"game\", 1; }\n"
       "  }\n"
       "}\n"
       "ACTION later { IF (t == 2) { SET b, 3; } }\n"
       "ACTION loaded {\n"
       "  PRINTFILE \"out\", 0;\n"
       "  PRINT_VALUE a; PRINT_STRING gap; PRINT_VALUE b; PRINT_STRING gap; PRINT_VALUE o; PRINT_STRING gap;\n"
       "  PRINT_VALUE t; EXIT;\n"
       "}\n",
       {{}},
       "1.000 0.000 1.000 2.000"},
      // IF_START runs before the first tick; its LOAD waits for that tick's
      // command step and brings back score 2 and the clock before tick 1.
      {"a SAVE made by IF_START, then a LOAD in the same action",
       "IF_START begin;\n"
       "EACH_TICK clock;\n"
       "SKILL score { VAL 0; }\n"
       "IF_LOAD loaded;\n"
       "ACTION begin { SET score, 2; SAVE \"game\", 1; SET score, 5; LOAD \"game\", 1; }\n"
       "ACTION loaded {\n"
       "  PRINTFILE \"out\", 0;\n"
       "  PRINT_VALUE RESULT; PRINT_STRING gap; PRINT_VALUE score; PRINT_STRING gap; PRINT_VALUE t; EXIT;\n"
       "}\n",
       {{}},
       "3.000 2.000 0.000"},
      // Saved in the second map, which the load puts in place again (2).
      {"a SAVE in a second map, then a value changed and a MAP back to the first",
       "EACH_TICK clock, step;\n"
       "SKILL stage { VAL 0; }\n"
       "IF_LOAD loaded;\n"
       "ACTION step {\n"
       "  IF (phase == 0) {\n"
       "    IF (t == 2) { MAP <ROOM2.QLV>; }\n"
       "    IF (t == 4) { SET stage, 1; SAVE \"game\", 1; SET stage, 2; MAP <ROOM.QLV>; }\n"
       "    IF (t == 6) { SET stage, 3; RULE phase = 1; LOAD \"game\", 1; }\n"
       "  }\n"
       "}\n"
       "ACTION loaded {\n"
       "  PRINTFILE \"out\", 0;\n"
       "  PRINT_VALUE RESULT; PRINT_STRING gap; PRINT_VALUE stage; PRINT_STRING gap; PRINT_VALUE t; EXIT;\n"
       "}\n",
       {{}},
       "2.000 1.000 4.000"},
      // Each statement writes its own kind of save: the slot keeps the info save.
      {"SAVE, then SAVE_INFO into the same slot",
       "EACH_TICK clock, step;\n"
       "SKILL g { VAL 0; TYPE GLOBAL; }\n"
       "ACTION step {\n"
       "  IF (t == 2) {\n"
       "    SET g, 4; SAVE \"game\", 1; SAVE_INFO \"game\", 1;\n"
       "    PRINTFILE \"out\", 0; PRINT_VALUE RESULT; PRINT_STRING gap;\n"
       "  }\n"
       "  IF (t == 4) { SET g, 9; LOAD_INFO \"game\", 1; PRINT_VALUE RESULT; PRINT_STRING gap; PRINT_VALUE g; EXIT; }\n"
       "}\n",
       {{}},
       "1.000 2.000 4.000"},
      // The EXIT of a CALLed action leaves its caller going on: the SAVE after
      // it is made and answers, and the game ends with the tick. The second
      // run loads the save and prints it at the next tick but one.
      {"a SAVE after an EXIT in the same tick",
       "EACH_TICK clock, step;\n"
       "SKILL k { VAL 0; }\n"
       "STRING went_on, \"the game went on \";\n"
       "ifdef SAVING; SKILL saving { VAL 1; TYPE LOCAL; }\n"
       "ifelse; SKILL saving { VAL 0; TYPE LOCAL; } endif;\n"
       "ACTION quit { EXIT; }\n"
       "ACTION step {\n"
       "  IF (saving == 1) {\n"
       "    IF (t == 2) {\n"
       "      SET k, 3; CALL quit; SET k, 4; SAVE \"game\", 1;\n"
       "      PRINTFILE \"out\", 0; PRINT_VALUE RESULT; PRINT_STRING gap; SET k, 5;\n"
       "    }\n"
       "    IF (t == 3) { PRINT_STRING went_on; EXIT; }\n"
       "  }\n"
       "  IF (saving == 0) {\n"
       "    IF (phase == 0) { IF (t == 1) { RULE phase = 1; LOAD \"game\", 1; } }\n"
       "    IF (t == 4) {\n"
       "      PRINTFILE \"out\", 0; PRINT_VALUE RESULT; PRINT_STRING gap; PRINT_VALUE k; EXIT;\n"
       "    }\n"
       "  }\n"
       "}\n",
       {{"-D", "SAVING"}, {}},
       "1.000 3.000 4.000"},
      // The SAVE is made before the line input starts, so the loaded game
      // has none: RESULT keeps the load's 3 and the EXIT ends the game. A
      // load that hung would fail at the time limit.
      {"a SAVE, then a line input, loaded in a fresh process",
       "EACH_TICK clock, step;\n"
       "SKILL k { VAL 0; }\n"
       "STRING line, \"          \";\n"
       "ifdef SAVING; SKILL saving { VAL 1; TYPE LOCAL; }\n"
       "ifelse; SKILL saving { VAL 0; TYPE LOCAL; } endif;\n"
       "ACTION typer { INKEY line; }\n"
       "ACTION step {\n"
       "  IF (saving == 1) {\n"
       "    IF (t == 2) { SET k, 1; SAVE \"game\", 1; SET k, 2; CALL typer; }\n"
       "    IF (t == 6) { EXIT; }\n"
       "  }\n"
       "  IF (saving == 0) {\n"
       "    IF (phase == 0) { IF (t == 1) { RULE phase = 1; LOAD \"game\", 1; } }\n"
       "    IF (t == 4) { PRINTFILE \"out\", 0; PRINT_VALUE RESULT; PRINT_STRING gap; PRINT_VALUE k; EXIT; }\n"
       "  }\n"
       "}\n",
       {{}},
       "3.000 1.000",
       Act::Enter,
       3,
       {"-D", "SAVING"},
       15},
      // While the line is edited every command step gives RESULT -1 and
      // drops what was asked for: the SAVE of tick 3 writes nothing. ENTER
      // ends the line at tick 6 with RESULT 0; the save of tick 1 loads.
      {"RESULT while INKEY edits a line, and a SAVE asked for then",
       "EACH_TICK clock, step;\n"
       "SKILL k { VAL 0; }\n"
       "STRING line, \"          \";\n"
       "IF_LOAD loaded;\n"
       "ACTION typer { INKEY line; PRINT_VALUE RESULT; PRINT_STRING gap; }\n"
       "ACTION step {\n"
       "  IF (phase == 0) {\n"
       "    IF (t == 1) { SET k, 1; SAVE \"game\", 1; }\n"
       "    IF (t == 2) { PRINTFILE \"out\", 0; CALL typer; }\n"
       "    IF (t == 3) {\n"
       "      PRINT_VALUE RESULT; PRINT_STRING gap; SET k, 2; SAVE \"game\", 1; PRINT_VALUE RESULT; PRINT_STRING gap;\n"
       "    }\n"
       "    IF (t == 8) { RULE phase = 1; LOAD \"game\", 1; }\n"
       "  }\n"
       "}\n"
       "ACTION loaded { PRINT_VALUE k; EXIT; }\n",
       {},
       "-1.000 -1.000 0.000 1.000",
       Act::Enter,
       5},
      {"a STRING changed after the save",
       "EACH_TICK clock, step;\n"
       "SKILL k { VAL 1; }\n"
       "STRING s, \"as the script has it\";\n"
       "STRING other, \"changed after the save\";\n"
       "ACTION step {\n"
       "  IF (t == 2) { IF (phase == 0) { SAVE \"game\", 1; } }\n"
       "  IF (t == 4) {\n"
       "    PRINTFILE \"out\", 0; PRINT_VALUE k; PRINT_STRING gap; PRINT_STRING s; PRINT_STRING gap;\n"
       "    IF (phase == 1) { EXIT; }\n"
       "    RULE k = 5; SET_STRING s, other; RULE phase = 1; LOAD \"game\", 1;\n"
       "  }\n"
       "}\n",
       {{}},
       "1.000 as the script has it 1.000 as the script has it "},
      // Built at tick 1, the two chairs count 2 a tick: 8 before tick 5. The
      // save of tick 2 holds their count of tick 1; the loaded game adds
      // ticks 3 and 4.
      {"a database piece built before the save and taken out after it",
       std::string(kStreet) +
           "EACH_TICK clock, step;\n"
           "ACTION step {\n"
           "  IF (t == 1) { IF (phase == 0) { BUILD street; } }\n"
           "  IF (t == 2) { IF (phase == 0) { SAVE \"game\", 1; } }\n"
           "  IF (t == 5) {\n"
           "    PRINTFILE \"out\", 0; PRINT_VALUE sits; PRINT_STRING gap;\n"
           "    IF (phase == 1) { EXIT; }\n"
           "    UNBUILD street; RULE phase = 1; LOAD \"game\", 1;\n"
           "  }\n"
           "}\n",
       {{}},
       "8.000 6.000 "},
      {"a database piece out at the save and built after it",
       std::string(kStreet) +
           "EACH_TICK clock, step;\n"
           "ACTION step {\n"
           "  IF (t == 2) { IF (phase == 0) { SAVE \"game\", 1; } }\n"
           "  IF (t == 5) {\n"
           "    PRINTFILE \"out\", 0; PRINT_VALUE sits; PRINT_STRING gap;\n"
           "    IF (phase == 1) { EXIT; }\n"
           "    BUILD street; RULE phase = 1; LOAD \"game\", 1;\n"
           "  }\n"
           "}\n",
       {{}},
       "0.000 0.000 "},
      // The save holds t 3; IF_LOAD parks for two ticks and goes on before
      // the clock of the second, at t 4.
      {"a save made by an EACH_TICK action, loaded with a WAIT in IF_LOAD",
       "EACH_TICK clock, step;\n"
       "IF_LOAD loaded;\n"
       "STRING stuck, \"IF_LOAD never went on\";\n"
       "ACTION step {\n"
       "  IF (t == 3) { IF (phase == 0) { SAVE \"game\", 1; } }\n"
       "  IF (t == 6) { IF (phase == 0) { RULE phase = 1; LOAD \"game\", 1; } }\n"
       "  IF (t == 40) { PRINTFILE \"out\", 0; PRINT_STRING stuck; EXIT; }\n"
       "}\n"
       "ACTION loaded { WAIT 2; PRINTFILE \"out\", 0; PRINT_VALUE t; EXIT; }\n",
       {{}},
       "4.000"},
      {"node 1 of a network game loading a single-player save",
       "EACH_TICK clock, step;\n"
       "ifdef ALONE;\n"
       "  ACTION step { IF (t == 2) { SAVE \"game\", 1; EXIT; } }\n"
       "ifelse;\n"
       "  ACTION step {\n"
       "    IF (t == 4) {\n"
       "      PRINTFILE \"out\", 0; PRINT_VALUE NODE; PRINT_STRING gap;\n"
       "      IF (phase == 1) { EXIT; }\n"
       "      RULE phase = 1; LOAD \"game\", 1;\n"
       "    }\n"
       "  }\n"
       "endif;\n",
       {{"-D", "ALONE"}, node1},
       "1.000 1.000 "},
      // A panel's click runs after the ticks of its frame: the save holds the
      // game of tick 5 with k still 0, and the loaded game goes on with the
      // next tick. At tick 12 the thing has counted ticks 1 to 11.
      {"a SAVE made by a click on a panel, after the ticks",
       "PANEL pad { POS_X 0; POS_Y 0; FLAGS VISIBLE; PAN_MAP crate_pic; IF_KLICK clicked; }\n"
       "EACH_TICK clock, step;\n"
       "SKILL k { VAL 0; }\n"
       "ACTION clicked { SAVE \"game\", 1; RULE k = 5; }\n"
       "ACTION step {\n"
       "  RULE MOUSE_MODE = 1; RULE MOUSE_X = 8; RULE MOUSE_Y = 8;   // the pointer over the panel\n"
       "  IF (t == 12) {\n"
       "    PRINTFILE \"out\", 0; PRINT_VALUE k; PRINT_STRING gap; PRINT_VALUE o; PRINT_STRING gap;\n"
       "    IF (phase == 1) { EXIT; }\n"
       "    RULE k = 7; RULE phase = 1; LOAD \"game\", 1;\n"
       "  }\n"
       "}\n",
       {},
       "5.000 11.000 0.000 11.000 ",
       Act::Click,
       5},
      // Saved by the step of tick 20: the thing had counted 19 ticks and the
      // player, from x 16, made 19 steps of 0.25. The MAP that fails changes
      // nothing. Loaded at tick 40, the game takes that tick's player step
      // and goes on from tick 21: 38 counts and 39 steps by tick 40.
      {"a SAVE before a game command of its tick that fails",
       "EACH_TICK clock, step;\n"
       "ACTION step {\n"
       "  RULE PLAYER_VX = 0.25;\n"
       "  IF (t == 20) { IF (phase == 0) { SAVE \"game\", 1; MAP \"NOWHERE.QLV\"; } }\n"
       "  IF (t == 40) {\n"
       "    PRINTFILE \"out\", 0; PRINT_VALUE o; PRINT_STRING gap; PRINT_VALUE PLAYER_X; PRINT_STRING gap;\n"
       "    IF (phase == 1) { EXIT; }\n"
       "    RULE phase = 1; LOAD \"game\", 1;\n"
       "  }\n"
       "}\n",
       {{}},
       "39.000 25.750 38.000 25.750 "},
      // The same save made before a change of level, loaded in the other
      // level: the first level comes back and its frame ends at the load, so
      // no player step; from tick 21 on, 38 counts and 38 steps by tick 40.
      {"a SAVE before a change of level in its tick",
       "EACH_TICK clock, step;\n"
       "ACTION step {\n"
       "  RULE PLAYER_VX = 0.25;\n"
       "  IF (t == 20) { IF (phase == 0) { SAVE \"game\", 1; MAP \"ROOM2.QLV\"; } }\n"
       "  IF (t == 22) { IF (phase == 0) { RULE phase = 1; LOAD \"game\", 1; } }\n"
       "  IF (t == 40) { PRINTFILE \"out\", 0; PRINT_VALUE o; PRINT_STRING gap; PRINT_VALUE PLAYER_X; EXIT; }\n"
       "}\n",
       {{}},
       "38.000 25.500"},
  };
  const size_t count = std::size(rows);
  std::vector<std::string> folders(count);
  for (size_t i = 0; i < count; ++i) {
    folders[i] = make_temp_folder("roundtrip");
    ASSERT_FALSE(folders[i].empty());
    fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(folders[i]) / "DEMO.QAR");
    write_file(folders[i] + "/GAME.QSC", std::string(kRoundTripPrologue) + rows[i].script);
    write_file(folders[i] + "/ROOM.QLV", kRoundTripMap);
    write_file(folders[i] + "/ROOM2.QLV", "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nREGION crypt 0 32;\n"
                                           "PLAYER_START 8 8 0 crypt;\n");
    write_file(folders[i] + "/HOUSE.QSC", "MAPFILE <HOUSE.QLV>;\n");
    write_file(folders[i] + "/HOUSE.QLV", "REGION hall 0 32;\nTHING chair 2 4 0 hall;\n");
    write_file(folders[i] + "/STREET.TXT", "HOUSE.QSC;10;20\n;40;50\nHOUSE.QSC;60;70\n");
  }
  std::vector<std::string> consoles(count);
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].act == Act::None) continue;
    ProcessResult played = play_in_process(folders[i], rows[i]);
    EXPECT_EQ(played.exit_code, 0) << rows[i].what << ": the game did not end by itself\n" << played.err;
    consoles[i] += played.err;
  }
  // The rows side by side, the runs of each row in turn.
  size_t most_runs = 0;
  for (const RoundTrip& row : rows) most_runs = std::max(most_runs, row.runs.size());
  for (size_t turn = 0; turn < most_runs; ++turn) {
    std::vector<ProcessRun> runs;
    std::vector<size_t> which;
    for (size_t i = 0; i < count; ++i) {
      if (turn >= rows[i].runs.size()) continue;
      std::vector<std::string> args = {"-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND"};
      args.insert(args.end(), rows[i].runs[turn].begin(), rows[i].runs[turn].end());
      runs.push_back({DRAVO_BIN, args, folders[i], {}, rows[i].seconds});
      which.push_back(i);
    }
    std::vector<ProcessResult> results = run_processes(runs);
    for (size_t k = 0; k < results.size(); ++k) {
      EXPECT_FALSE(results[k].timed_out) << rows[which[k]].what << ": the game hung\n" << results[k].err;
      EXPECT_EQ(results[k].exit_code, 0) << rows[which[k]].what << "\n" << results[k].err;
      consoles[which[k]] += results[k].err;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(read_file(folders[i] + "/out0.TXT"), rows[i].expected) << rows[i].what;
    EXPECT_EQ(consoles[i].find("Error"), std::string::npos) << rows[i].what << "\n" << consoles[i];
    EXPECT_EQ(consoles[i].find("Cannot"), std::string::npos) << rows[i].what << "\n" << consoles[i];
    remove_tree(folders[i]);
  }
}

// A save whose level no longer compiles ends the game that loads it with the
// abort line, as a failed run: status 1.
TEST(SaveGame, ASaveOfALevelThatNoLongerCompilesEndsTheGameAsAFailure) {
  std::string work = make_temp_folder("badlevel");
  ASSERT_FALSE(work.empty());
  fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
  write_file(work + "/ROOM.QLV", kRoundTripMap);
  const std::string level = std::string(kRoundTripPrologue) +
                            "EACH_TICK clock, step;\n"
                            "ACTION step { IF (t == 1) { SAVE \"game\", 1; EXIT; } }\n";
  write_file(work + "/LEVEL.QSC", level);
  const std::vector<std::string> args = {"-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND", "-QSC"};
  auto with = [&](const char* script) {
    std::vector<std::string> a = args;
    a.push_back(script);
    return a;
  };
  ProcessResult saved = run_process(DRAVO_BIN, with("LEVEL.QSC"), work, {}, 60);
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  write_file(work + "/LEVEL.QSC", level + "BOGUS_STATEMENT 1;\n");
  write_file(work + "/GAME.QSC", std::string(kRoundTripPrologue) +
                                     "EACH_TICK clock, step;\n"
                                     "ACTION step { IF (t == 1) { LOAD \"game\", 1; } IF (t == 9) { EXIT; } }\n");
  ProcessResult loaded = run_process(DRAVO_BIN, with("GAME.QSC"), work, {}, 60);
  EXPECT_EQ(loaded.exit_code, 1) << loaded.err;
  EXPECT_NE(loaded.err.find("\nEngine abort - memory overrun or corrupt file at level LEVEL.QSC"), std::string::npos)
      << loaded.err;
  remove_tree(work);
}

// The vault: started with -D SAVING it sets its values and saves them; with
// -D RESAVE it sets others and saves over the first save; started plainly it
// sets others still, loads the save and prints what it then holds.
const char* kVault =
    "# A vault of values kept in a save.\n"
    "MAPFILE <VAULT.QLV>;\n"
    "PALETTE vault_pal { PALFILE <DEMOPAL.PCX>; }   // from the demo's archive\n"
    "BMAP crate_pic, DEMOFLR.PCX;\n"
    "TEXTURE crate_tex { BMAPS crate_pic; }\n"
    "THING crate { TEXTURE crate_tex; }\n"
    "REGION hall { FLOOR_TEX crate_tex; CEIL_TEX crate_tex; FLAGS SAVE; }\n"
    "DEFINE SLOT, 1;\n"
    "ifdef DRIVE_UPPER; SAVEDIR \"C:\\\\SAVES\"; endif;\n"
    "ifdef DRIVE_LOWER; SAVEDIR \"c:saves\"; endif;\n"
    "ifdef SAVING;\n"
    "  SKILL mode { VAL 1; TYPE LOCAL; }\n"
    "ifelse;\n"
    "  ifdef RESAVE; SKILL mode { VAL 2; TYPE LOCAL; }\n"
    "  ifelse; SKILL mode { VAL 0; TYPE LOCAL; } endif;\n"
    "endif;\n"
    "ifdef NEWER;\n"
    "  SKILL extra { VAL 0; }   /* a later version of the game keeps one more value */\n"
    "endif;\n"
    "SKILL beats { VAL 0; TYPE LOCAL; }\n"
    "SKILL score { VAL 5; }\n"
    "SKILL woke { VAL 0; }\n"
    "STRING motto, \"a motto of some length\";\n"
    "STRING saved_motto, \"as saved\";\n"
    "STRING other_motto, \"as changed\";\n"
    "STRING gap, \" \";\n"
    "EACH_TICK beat;\n"
    "IF_START start;\n"
    "ACTION start {\n"
    "  IF (mode == 1) { CALL sleeper; }   # it waits in the scheduler's queue\n"
    "}\n"
    "ACTION sleeper {\n"
    "  WAIT 3;\n"
    "  RULE woke = 1;\n"
    "}\n"
    "ACTION beat {\n"
    "  ADD beats, 1;\n"
    "  IF (mode == 1) {\n"
    "    IF (beats == 2) {\n"
    "      RULE score = 7;\n"
    "      SET_STRING motto, saved_motto;\n"
    "      SET crate.SKILL1, 3;\n"
    "      SET crate.X, 20;\n"
    "      SET hall.FLOOR_HGT, 2;\n"
    "      SAVE \"vault\", SLOT;\n"
    "      PRINTFILE \"saved\", 0;\n"
    "      PRINT_VALUE RESULT;\n"
    "    }\n"
    "    IF (beats == 3) { EXIT; }\n"
    "  }\n"
    "  IF (mode == 2) {\n"
    "    IF (beats == 2) {\n"
    "      RULE score = 9;\n"
    "      SAVE \"vault\", SLOT;\n"
    "      PRINTFILE \"again\", 0;\n"
    "      PRINT_VALUE RESULT;\n"
    "    }\n"
    "    IF (beats == 4) { PRINT_STRING \" went on\"; EXIT; }\n"
    "  }\n"
    "  IF (mode == 0) {\n"
    "    IF (beats == 2) {\n"
    "      RULE score = 2;\n"
    "      SET_STRING motto, other_motto;\n"
    "      SET crate.SKILL1, 4;\n"
    "      SET crate.X, 30;\n"
    "      SET hall.FLOOR_HGT, 1;\n"
    "      LOAD \"vault\", SLOT;\n"
    "    }\n"
    "    IF (beats == 6) {\n"
    "      PRINTFILE \"out\", 0;\n"
    "      PRINT_VALUE RESULT; PRINT_STRING gap;\n"
    "      PRINT_VALUE score; PRINT_STRING gap;\n"
    "      PRINT_VALUE woke; PRINT_STRING gap;\n"
    "      PRINT_STRING motto; PRINT_STRING gap;\n"
    "      PRINT_VALUE crate.SKILL1; PRINT_STRING gap;\n"
    "      PRINT_VALUE crate.X; PRINT_STRING gap;\n"
    "      PRINT_VALUE hall.FLOOR_HGT;\n"
    "      EXIT;\n"
    "    }\n"
    "  }\n"
    "}\n";

const char* kVaultMap =
    "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nVERTEX 0 64;\n"
    "REGION hall 0 32;\n"
    "THING crate 10 10 0 hall;\n"
    "PLAYER_START 16 16 45 hall;\n";

// What the print file shows after the load: the values the loading run set
// itself (score 2, woke 0, "as changed", SKILL1 4, X 30, floor 1) when the
// load was refused, those of the saving run when it was taken (the sleeper,
// restored to the queue, wakes).
const std::string kUnchanged = " 2.000 0.000 as changed 4.000 30.000 1.000";
const std::string kRestored = " 7.000 1.000 as saved 3.000 20.000 2.000";

class Vault : public testing::Test {
 protected:
  void SetUp() override {
    folder = make_vault();
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { remove_tree(folder); }
  static std::string make_vault() {
    std::string work = make_temp_folder("vault");
    if (work.empty()) return work;
    fs::copy_file(fs::path(DEMO_DIR) / "DEMO.QAR", fs::path(work) / "DEMO.QAR");
    write_file(work + "/GAME.QSC", kVault);
    write_file(work + "/VAULT.QLV", kVaultMap);
    return work;
  }
  // The run of the vault in a folder; limit_blocks > 0 runs it under "ulimit -f".
  static ProcessRun vault_run(const std::string& where, const std::vector<std::string>& defines,
                              int limit_blocks = 0) {
    std::vector<std::string> args = {"-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND"};
    for (const std::string& d : defines) {
      args.push_back("-D");
      args.push_back(d);
    }
    if (limit_blocks <= 0) return {DRAVO_BIN, args, where, {}, 60};
    std::vector<std::string> shell = {"-c", "ulimit -f " + std::to_string(limit_blocks) + " && exec \"$0\" \"$@\"",
                                      DRAVO_BIN};
    shell.insert(shell.end(), args.begin(), args.end());
    return {"/bin/sh", shell, where, {}, 60};
  }
  static ProcessResult run(const std::string& where, const std::vector<std::string>& defines,
                           int limit_blocks = 0) {
    return run_processes({vault_run(where, defines, limit_blocks)})[0];
  }
  std::string folder;
};

uint32_t be32(const std::string& f, size_t at) {
  return uint32_t(uint8_t(f[at])) << 24 | uint32_t(uint8_t(f[at + 1])) << 16 | uint32_t(uint8_t(f[at + 2])) << 8 |
         uint32_t(uint8_t(f[at + 3]));
}

std::vector<uint8_t> unpack(const std::string& file) {
  std::vector<uint8_t> body(be32(file, 4));
  std::span<const uint8_t> packed(reinterpret_cast<const uint8_t*>(file.data()) + 8, file.size() - 8);
  body.resize(lzss_decode_buffer(packed, body.data(), body.size()));
  return body;
}

std::string pack(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> packed = lzss_encode(body);
  std::string file(8, '\0');
  for (int i = 0; i < 4; ++i) {
    file[i] = char(packed.size() >> (24 - 8 * i));
    file[4 + i] = char(body.size() >> (24 - 8 * i));
  }
  file.append(packed.begin(), packed.end());
  return file;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void set_le32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Where a full save's sections begin: after the version, the three 13-byte
// names, the total and the count and mark of the predefined skills.
constexpr size_t kFirstSection = 4 + 39 + 4 + 8;
constexpr int kSections = 15;

// The data of a full save's section (its size word 8 bytes before, its offset
// word 4).
size_t section_at(const std::vector<uint8_t>& body, int index) {
  size_t at = kFirstSection;
  for (int i = 0; i < index; ++i) at += 8 + le32(body, at);
  return at + 8;
}

// The save as earlier builds wrote it: version 1691 without the arrivals
// (the last section), or 1690 without the mark of the predefined skills and
// the database pieces too, each offset word its own place again.
std::vector<uint8_t> as_earlier_build(const std::vector<uint8_t>& body, uint32_t version) {
  const bool marked = version == 1691;
  std::vector<uint8_t> old(body.begin(), body.begin() + kFirstSection - (marked ? 0 : 8));
  set_le32(old, 0, version);
  for (int i = 0; i < kSections - (marked ? 1 : 2); ++i) {
    size_t data = section_at(body, i), size = le32(body, data - 8);
    size_t at = old.size();
    old.insert(old.end(), body.begin() + data - 8, body.begin() + data + size);
    set_le32(old, at + 4, static_cast<uint32_t>(at + 4));
  }
  old.insert(old.end(), body.end() - 4, body.end());
  return old;
}

// A table of damaged saves built from a good one. Each load is refused with
// the RESULT the file format gives, the game goes on to write its print file,
// every value in it is the one the loading run had before the LOAD, and the
// console says once which file was refused.
TEST_F(Vault, DamagedSavesChangeNothingAndTheGameGoesOn) {
  ProcessResult saved = run(folder, {"SAVING"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  ASSERT_EQ(read_file(folder + "/saved0.TXT"), "1.000");
  const std::string good_file = read_file(folder + "/vault1.SAV");
  const std::vector<uint8_t> good = unpack(good_file);
  ASSERT_GT(good.size(), 100u);
  const size_t globals = section_at(good, 0), skills = section_at(good, 8), running = section_at(good, 9),
               bitmaps = section_at(good, 10), strings = section_at(good, 11);
  // The running actions: the tick flag, the line-input flag, the queue being
  // run (empty), the queue for the next tick (the sleeper).
  const size_t next_queue = running + 12;
  ASSERT_EQ(le32(good, next_queue), 1u);

  auto with_word = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    set_le32(b, at, value);
    return pack(b);
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> defines;
    std::string result;
  } cases[] = {
      {"skill count one more", with_word(skills, le32(good, skills) + 1), {}, "-1.000"},
      {"queue count two", with_word(next_queue, 2), {}, "-4.000"},
      {"bitmap count one", with_word(bitmaps, 1), {}, "-4.000"},
      {"string bytes one short", with_word(strings, le32(good, strings) - 1), {}, "-4.000"},
      {"size word of the skills one more", with_word(skills - 8, le32(good, skills - 8) + 1), {}, "-4.000"},
      {"offset word of the globals", with_word(globals - 4, 4), {}, "-4.000"},
      {"end mark", with_word(good.size() - 4, 9766), {}, "-6.000"},
      {"a later version", with_word(0, 1693), {}, "-2.000"},
      {"another set of predefined skills", with_word(kFirstSection - 4, le32(good, kFirstSection - 4) + 1), {},
       "-2.000"},
      {"one predefined skill more", with_word(kFirstSection - 8, le32(good, kFirstSection - 8) + 1), {}, "-2.000"},
      {"a save of the game before it kept one more value", good_file, {"NEWER"}, "-1.000"},
      {"truncated body", pack(std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)), {}, "-4.000"},
      {"the good save", good_file, {}, "3.000"},
      {"the same save of the build before", pack(as_earlier_build(good, 1691)), {}, "3.000"},
      {"the same save of an earlier build", pack(as_earlier_build(good, 1690)), {}, "3.000"},
  };
  const size_t count = std::size(cases);
  std::vector<std::string> folders(count);
  std::vector<ProcessRun> runs;
  for (size_t i = 0; i < count; ++i) {
    folders[i] = make_vault();
    ASSERT_FALSE(folders[i].empty());
    write_file(folders[i] + "/vault1.SAV", cases[i].file);
    runs.push_back(vault_run(folders[i], cases[i].defines));
  }
  const std::vector<ProcessResult> results = run_processes(runs);
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    const ProcessResult& r = results[i];
    bool refused = c.result != "3.000";
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(read_file(folders[i] + "/out0.TXT"), c.result + (refused ? kUnchanged : kRestored)) << c.what;
    const std::string line = "\nCannot load vault1.SAV: ";
    size_t at = r.err.find(line);
    EXPECT_EQ(at != std::string::npos, refused) << c.what << "\n" << r.err;
    if (at != std::string::npos) {
      EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << c.what;
    }
    EXPECT_EQ(r.err.find("QSC error"), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(read_file(folders[i] + "/vault1.SAV"), c.file) << c.what << ": the save is only read";
    remove_tree(folders[i]);
  }
}

// A save that cannot be written, under a file-size limit or onto a full
// disk: the game goes on, RESULT is -2, the console says why, the old save
// is whole and no temporary file is left behind.
TEST_F(Vault, AFailedWriteKeepsTheOldSaveAndTheGameGoesOn) {
  ProcessResult saved = run(folder, {"SAVING"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  const std::string old_file = read_file(folder + "/vault1.SAV");
  ASSERT_GT(old_file.size(), 1024u) << "the save must outgrow the limit below";

  // One block of 512 bytes (or 1024, as some shells count), enough for the
  // print file and not for the save.
  ProcessResult limited = run(folder, {"RESAVE"}, 1);
  EXPECT_EQ(limited.exit_code, 0) << limited.err;
  EXPECT_EQ(read_file(folder + "/again0.TXT"), "-2.000 went on");
  EXPECT_NE(limited.err.find("\nCannot write vault1.SAV: File too large"), std::string::npos) << limited.err;
  EXPECT_EQ(read_file(folder + "/vault1.SAV"), old_file);
  EXPECT_EQ(files_beside(folder, "vault1.SAV"), "");

  // A full disk: the save folder is a small file system of the game's own
  // (a mount namespace), filled up once the old save and the print file,
  // which already holds a line, are on it. What it holds after the game is
  // copied out beside it.
  fs::remove(fs::path(folder) / "again0.TXT");  // print files are appended to
  fs::create_directory(fs::path(folder) / "SAVES");
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs SAVES || exit 77\n"
      "cp vault1.SAV SAVES/ && printf 'full: ' > SAVES/again0.TXT || exit 78\n"
      "cat /dev/zero > SAVES/filler 2>/dev/null\n"
      "\"$0\" \"$@\"; status=$?\n"
      "rm SAVES/filler; cp SAVES/vault1.SAV SAVES/again0.TXT . && ls SAVES > left.txt\n"
      "exit $status\n";
  std::vector<std::string> args = {"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script, DRAVO_BIN,
                                   "-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND",
                                   "-D", "RESAVE", "-DIR", "SAVES"};
  std::string unshare;
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"})
    if (unshare.empty() && fs::exists(fs::path(dir) / "unshare")) unshare = std::string(dir) + "/unshare";
  if (unshare.empty()) GTEST_SKIP() << "no unshare program";
  ProcessResult full = run_process(unshare, args, folder, {}, 60);
  if (full.exit_code == 77 || (full.exit_code == 1 && full.err.rfind("unshare:", 0) == 0))
    GTEST_SKIP() << "no file system of the game's own here: " << full.err;
  EXPECT_EQ(full.exit_code, 0) << full.err;
  EXPECT_EQ(read_file(folder + "/again0.TXT"), "full: -2.000 went on");
  EXPECT_NE(full.err.find("/SAVES/vault1.SAV: No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(read_file(folder + "/vault1.SAV"), old_file);
  EXPECT_EQ(read_file(folder + "/left.txt"), "again0.TXT\nvault1.SAV\n");

  // Without either the same save is written.
  fs::remove(fs::path(folder) / "again0.TXT");
  ProcessResult fine = run(folder, {"RESAVE"});
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
  EXPECT_EQ(read_file(folder + "/again0.TXT"), "1.000 went on");
  EXPECT_NE(read_file(folder + "/vault1.SAV"), old_file);
}

// A DOS game's SAVEDIR with a drive letter: the save goes into SAVES/ (or
// saves/) below the game folder, which is made for it, and loads back.
TEST_F(Vault, ASaveFolderWithADriveLetterLiesBelowTheGameFolder) {
  const std::pair<const char*, const char*> drives[] = {{"DRIVE_UPPER", "SAVES"}, {"DRIVE_LOWER", "saves"}};
  std::vector<std::string> folders;
  std::vector<ProcessRun> saves, loads;
  for (auto [define, sub] : drives) {
    folders.push_back(make_vault());
    ASSERT_FALSE(folders.back().empty());
    saves.push_back(vault_run(folders.back(), {"SAVING", define}));
    loads.push_back(vault_run(folders.back(), {define}));
  }
  // Each folder saves, then loads; the two folders side by side.
  const std::vector<ProcessResult> saved = run_processes(saves);
  for (size_t i = 0; i < std::size(drives); ++i) {
    EXPECT_EQ(saved[i].exit_code, 0) << saved[i].err;
    EXPECT_TRUE(fs::is_regular_file(fs::path(folders[i]) / drives[i].second / "vault1.SAV")) << drives[i].first;
  }
  const std::vector<ProcessResult> loaded = run_processes(loads);
  for (size_t i = 0; i < std::size(drives); ++i) {
    EXPECT_EQ(loaded[i].exit_code, 0) << loaded[i].err;
    // The print file lies beside the save.
    EXPECT_EQ(read_file(folders[i] + "/" + drives[i].second + "/out0.TXT"), "3.000" + kRestored) << drives[i].first;
    remove_tree(folders[i]);
  }
}

}  // namespace
