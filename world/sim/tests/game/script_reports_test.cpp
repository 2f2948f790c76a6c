// What an author reads for what a game's files get wrong, or almost surely
// did not mean: each fault counts once, and under -QSCERR its echo names the
// statement, the line and the file it stands in, with the reason under it; a
// warning counts nothing. The default console shows none of it.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/engine_state.h"
#include "core/game_request.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

struct Mistake {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // GAME.QSC and what it reads
  const char* map;     // a map read before the script, or null
  const char* action;  // an action run after the script, or null
  bool sound_off;      // as -OT leaves it: no sound device asked for
  int reports;
  std::string echoed;  // the whole console under -QSCERR
  std::string plain;   // the whole default console
};

class AuthorReads : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    saved_sound_request_ = eng_sound_request;
    saved_limit_ = vm_instruction_limit;
    vm_instruction_limit = 100000;
  }
  void TearDown() override {
    eng_sound_request = saved_sound_request_;
    vm_instruction_limit = saved_limit_;
    msg_echo_errors = 0;
    eng_stopped = 0;
    sched_reset();
    sched_clear_slots();
    vm_reset_state();
    LevelWorld::TearDown();
  }

  // The echo is given once for a statement it showed last, across every
  // parse of the run: a report of no file and no line moves it away.
  static void forget_last_echo() {
    const char* file = msg_report_file;
    int32_t line = qsc_lexer.line;
    msg_report_file = nullptr;
    qsc_lexer.line = -1;
    msg_echo_errors = 1;
    testing::internal::CaptureStderr();
    msg_report_error();
    testing::internal::GetCapturedStderr();
    msg_report_file = file;
    qsc_lexer.line = line;
  }

  struct Outcome {
    int reports;
    std::string console;
  };

  Outcome play(const Mistake& m, bool echo) {
    clear_world();
    sched_reset();
    sched_clear_slots();
    vm_reset_state();
    msg_forget_warnings();
    forget_last_echo();
    clear_world();
    msg_echo_errors = echo ? 1 : 0;
    eng_stopped = 0;  // no progress dots
    eng_sound_request = m.sound_off ? 0 : 0x29;
    for (const std::string& name : written_) std::remove(name.c_str());
    written_.clear();
    write("W.TX", std::string("w\n2 2\n") + std::string(4, '\x05'));
    for (const auto& [name, text] : m.files) {
      write(name, text);
      written_.push_back(name);
    }
    testing::internal::CaptureStderr();
    qsc_register_builtin_synonyms();
    EXPECT_EQ(vm_register_predefined_skills(), 0);
    if (m.map) level_read_map(m.map);
    if (msg_error_count == 0) qsc_parse_file("GAME.QSC");
    if (m.action && msg_error_count == 0)
      vm_run_action(static_cast<ScriptAction*>(sym_get_object(m.action, SYM_ACTION)));
    Outcome out{msg_error_count, testing::internal::GetCapturedStderr()};
    msg_echo_errors = 0;
    EXPECT_EQ(msg_report_count(), msg_error_count) << "every count is a listed report";
    return out;
  }

  std::vector<std::string> written_;
  int32_t saved_sound_request_ = 0;
  int64_t saved_limit_ = 0;
};

TEST_F(AuthorReads, EachMistakeCountsOnceAndItsEchoNamesItsOwnStatement) {
  const Mistake mistakes[] = {
      // FLAGS ends at its first word that is no flag; what follows is left over.
      {"FLAGS with another word", {{"GAME.QSC", "FLAGS FLAG1 CLIPPED BOGUS;\n"}}, nullptr, nullptr, false, 0,
       "\r\nQSC warning near line 1: FLAGS FLAG1 CLIPPED BOGUS;"
       "\r\n  BOGUS is not a FLAGS word (FLAG1 to FLAG8 and CLIPPED are), so the list ends before it",
       ""},
      {"FLAGS with a word after the other one", {{"GAME.QSC", "FLAGS FLAG1 BOGUS X;\n"}}, nullptr, nullptr, false, 1,
       "\r\nQSC warning near line 1: FLAGS FLAG1 BOGUS X;"
       "\r\n  BOGUS is not a FLAGS word (FLAG1 to FLAG8 and CLIPPED are), so the list ends before it"
       "\r\nQSC error near line 1: FLAGS FLAG1 BOGUS X;"
       "\r\n  \"X\" is more than FLAGS takes",
       ""},
      // Valid statements whose lookups may fail by design show nothing.
      {"a second SKILL block", {{"GAME.QSC", "SKILL s { VAL 1; }\nSKILL s { VAL 2; }\n"}}, nullptr, nullptr, false, 0,
       "", ""},
      {"a WAY statement", {{"GAME.QSC", "WAY w1;\n"}}, nullptr, nullptr, false, 0, "", ""},
      {"an unknown sound without a device", {{"GAME.QSC", "ACTION a {\n PLAY_SOUND nosuch, 1;\n}\n"}}, nullptr,
       nullptr, true, 0, "", ""},
      // Operands of the wrong kind, with a sound device or without.
      {"a texture as a sound without a device",
       {{"GAME.QSC", "BMAP b, <W.TX>;\nTEXTURE tex { BMAPS b; }\nACTION a {\n PLAY_SOUND tex, 1;\n}\n"}}, nullptr,
       nullptr, true, 1,
       "\r\nQSC error near line 4: PLAY_SOUND tex,1;\r\n  tex is a texture, and a sound is wanted here",
       ""},
      {"a number as the string of SET_STRING",
       {{"GAME.QSC", "STRING s, \"abc\";\nACTION a {\n SET_STRING s, 5;\n}\n"}}, nullptr, nullptr, false, 1,
       "\r\nQSC error near line 3: SET_STRING s,5;\r\n  5 is a number, and a string is wanted here", ""},
      {"a number as the string of ADD_STRING",
       {{"GAME.QSC", "STRING s, \"abc\";\nACTION a {\n ADD_STRING s, 7;\n}\n"}}, nullptr, nullptr, false, 1,
       "\r\nQSC error near line 3: ADD_STRING s,7;\r\n  7 is a number, and a string is wanted here", ""},
      {"a number to print as a string", {{"GAME.QSC", "ACTION a {\n PRINT_STRING 3;\n}\n"}}, nullptr, nullptr, false,
       1, "\r\nQSC error near line 2: PRINT_STRING 3;\r\n  3 is a number, and a string is wanted here", ""},
      // A fault of an included file on the line number of a statement of the
      // including one is echoed under its own statement and file.
      {"a fault in an included file",
       {{"GAME.QSC", "# the game\n\nWAY patrol;\nINCLUDE <B.QSC>;\n"}, {"B.QSC", "# more of it\n\nBMAP b, <NOPE.PCX>;\n"}},
       nullptr, nullptr, false, 1,
       "\r\nQSC error near line 3: BMAP b,<NOPE.PCX>;"
       "\r\n  NOPE.PCX cannot be loaded: no such file, or it is empty or unreadable",
       ""},
      // A fault of the map counts once, as a script's does.
      {"a map fault", {{"ROOM.QLV", "VERTEX 0 0;\nWALL w 0 3 A A;\n"}}, "ROOM.QLV", nullptr, false, 1,
       "\r\nQSC error near line 2: WALL w 0 3 A A;\r\n  the map has no vertex 3", ""},
      // An action that never yields is stopped, once, and the run goes on.
      {"an action without end", {{"GAME.QSC", "ACTION spin {\n again:\n GOTO again;\n}\n"}}, nullptr, "spin", false, 1,
       "\r\nQSC error near line 3: GOTO again;\r\n  ACTION spin runs without end",
       "\nACTION spin runs without end near line 3"},
      // So is one that CALLs itself without end: the CALL that would nest too deep.
      {"an action that calls itself without end", {{"GAME.QSC", "ACTION deep {\n NOP;\n CALL deep;\n}\n"}}, nullptr,
       "deep", false, 1,
       "\r\nQSC error near line 3: CALL deep;\r\n  ACTION deep: action nesting past 256 -- runaway stopped",
       "\nACTION deep: action nesting past 256 -- runaway stopped near line 3"},
      // What an author almost surely did not mean is a warning under -QSCERR;
      // a SKILL's is shown under the block's header.
      {"a predefined skill's block", {{"GAME.QSC", "SKILL PLAYER_SIZE { VAL 4; }\n"}}, nullptr, nullptr, false, 0,
       "\r\nQSC warning near line 1: SKILL PLAYER_SIZE {"
       "\r\n  PLAYER_SIZE is a predefined skill, which the engine itself reads and writes: this block sets that "
       "skill, and a skill of the script's own needs another name",
       ""},
      {"an INCLUDE of no file", {{"GAME.QSC", "INCLUDE <NONE.QSC>;\nBMAP b, <W.TX>;\n"}}, nullptr, nullptr, false, 0,
       "\r\nQSC warning near line 1: INCLUDE <NONE.QSC>;"
       "\r\n  INCLUDE NONE.QSC reads nothing: there is no such file, or it is empty, so its statements are passed over",
       ""},
      {"a VAL outside its skill's limits", {{"GAME.QSC", "SKILL s { MIN 0; MAX 3; VAL 5; }\n"}}, nullptr, nullptr,
       false, 0,
       "\r\nQSC warning near line 1: SKILL s {"
       "\r\n  SKILL s has its VAL 5.000 outside its MIN 0.000 to MAX 3.000, so the first store clamps it",
       ""},
      {"a MIN above the MAX", {{"GAME.QSC", "\nSKILL s {\n MIN 4;\n MAX 1;\n}\n"}}, nullptr, nullptr, false, 0,
       "\r\nQSC warning near line 2: SKILL s {\r\n  SKILL s has its MIN 4.000 above its MAX 1.000", ""},
      {"a misspelt region of the map",
       {{"ROOM.QLV", "VERTEX 0 0; VERTEX 1 0;\nREGION room 0 8;\nWALL w 0 1 room rom;\nWALL v 1 0 room room;\n"}},
       "ROOM.QLV", nullptr, false, 0,
       "\r\nQSC warning near line 3: WALL w 0 1 room rom;"
       "\r\n  rom is no region of the map: no REGION line defines it, so this line makes a new region of that name",
       ""},
      {"a word the map passes over", {{"ROOM.QLV", "VERTEX 0 0;\nVERTEXX 1 0;\n"}}, "ROOM.QLV", nullptr, false, 0,
       "\r\nQSC warning near line 2: VERTEXX 1 0;\r\n  VERTEXX is no statement of a map, so this one is passed over",
       ""},
      // A floor of a side the software renderer has no drawer of its own
      // for; a power of two has one.
      {"a floor of a side drawn more slowly",
       {{"GAME.QSC", "BMAP w, <W.TX>;\nBMAP o, <O.TX>;\nTEXTURE t { BMAPS o; }\nTEXTURE s { BMAPS w; }\n"
                     "REGION r {\n FLOOR_TEX t;\n CEIL_TEX s;\n}\n"},
        {"O.TX", "o\n100 100\n" + std::string(10000, '\x05')}},
       nullptr, nullptr, false, 0,
       "\r\nQSC warning near line 6: FLOOR_TEX t;"
       "\r\n  t is 100 texels wide, and a floor or ceiling whose side is no power of two up to 1024 is drawn in "
       "software at about half the speed",
       ""},
      // A data file's row is named by the data file and its own line; the
      // reader's own line begins a line of its own, also after a warning.
      {"a row of a data file",
       {{"GAME.QSC", "DATABASE d {\n DATAFILE ROWS.TXT;\n STRING a;\n STRING b;\n STRING c;\n}\n"},
        {"ROWS.TXT", "x,y,z\nu,v\n"}},
       nullptr, nullptr, false, 1,
       "\nat line 2  fields: 2  expected: 3"
       "\r\nQSC error near line 2: u,v\r\n  this line of ROWS.TXT has 2 fields, and the DATABASE has 3",
       "\nat line 2  fields: 2  expected: 3"},
      {"a row of a data file after a warning",
       {{"GAME.QSC", "SKILL s { MIN 0; MAX 3; VAL 5; }\nDATABASE d {\n DATAFILE ROWS.TXT;\n BMAP a;\n STRING b;\n}\n"},
        {"ROWS.TXT", "W.TX,y\nNOPE,v\n"}},
       nullptr, nullptr, false, 1,
       "\r\nQSC warning near line 1: SKILL s {"
       "\r\n  SKILL s has its VAL 5.000 outside its MIN 0.000 to MAX 3.000, so the first store clamps it"
       "\nat line 2 field 0"
       "\r\nQSC error near line 2: NOPE,v\r\n  field 0 of this line of ROWS.TXT cannot be read",
       "\nat line 2 field 0"},
  };
  for (const Mistake& m : mistakes) {
    SCOPED_TRACE(m.what);
    Outcome echoed = play(m, true);
    EXPECT_EQ(echoed.reports, m.reports);
    EXPECT_EQ(echoed.console, m.echoed);
    Outcome plain = play(m, false);
    EXPECT_EQ(plain.reports, m.reports);
    EXPECT_EQ(plain.console, m.plain);
  }
}

// The game goes on after a runaway: the action runs again from its start on
// its next trigger, and is reported once.
TEST_F(AuthorReads, AnActionStoppedForRunningWithoutEndRunsAgainAndIsReportedOnce) {
  write("GAME.QSC", "SKILL n { VAL 0; }\nACTION spin {\n ADD n, 1;\n again:\n GOTO again;\n}\n");
  qsc_register_builtin_synonyms();
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  ASSERT_EQ(qsc_parse_file("GAME.QSC"), 0);
  auto* spin = static_cast<ScriptAction*>(sym_get_object("spin", SYM_ACTION));
  auto* n = static_cast<Skill*>(sym_get_object("n", SYM_SKILL));
  ASSERT_NE(spin, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vm_run_action(spin), 0);
  EXPECT_EQ(vm_run_action(spin), 0);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n->val, 2 * 1024) << "each run starts at the top";
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(console, "\nACTION spin runs without end near line 5");
  ASSERT_NE(msg_stored_report(0), nullptr);
  EXPECT_STREQ(msg_stored_report(0)->action, "spin");
}

// The check after the parse names an action that was never written where the
// script named it, in the echo and in the list.
TEST_F(AuthorReads, AnActionNeverWrittenIsReportedWhereItWasNamed) {
  write("GAME.QSC", "# keys\n\nIF_E use_kye;\nACTION use_key {\n NOP;\n}\n");
  for (bool echo : {true, false}) {
    SCOPED_TRACE(echo ? "-QSCERR" : "default console");
    forget_last_echo();
    clear_world();
    msg_echo_errors = echo ? 1 : 0;
    testing::internal::CaptureStderr();
    qsc_register_builtin_synonyms();
    EXPECT_EQ(vm_register_predefined_skills(), 0);
    int parsed = qsc_parse_file("GAME.QSC");
    level_reset_start_state();
    std::string console = testing::internal::GetCapturedStderr();
    msg_echo_errors = 0;
    EXPECT_EQ(parsed, 0) << console;
    EXPECT_EQ(msg_error_count, 1);
    EXPECT_EQ(console, echo ? "\r\nQSC error near line 3: IF_E use_kye;"
                              "\r\n  the action use_kye is named but never given an instruction"
                            : "");
    const ErrorReport* report = msg_stored_report(0);
    ASSERT_NE(report, nullptr);
    EXPECT_STREQ(report->file, "GAME.QSC");
    EXPECT_EQ(report->line, 3);
    EXPECT_STREQ(report->text, "IF_E use_kye;");
  }
}

// A level change reads the script again; what it warns of was said at the
// start of the run, and is not said again.
TEST_F(AuthorReads, EachWarningIsGivenOnceAlsoWhenALevelChangeReadsTheScriptAgain) {
  write("ROOM.QLV", "VERTEX 0 0;\nREGION room 0 8;\nPLAYER_START 0 0 0 room;\n");
  write("GAME.QSC",
        "MAPFILE ROOM.QLV;\nSKILL ticks { VAL 0; }\nINCLUDE <MORE.QSC>;\nFLAGS FLAG1 BOGUS;\n"
        "PALETTE pal { RANGE 16, 32; }\n");
  std::snprintf(eng_script_name, sizeof eng_script_name, "GAME.QSC");
  std::snprintf(level_map_name, sizeof level_map_name, "ROOM.QLV");
  msg_forget_warnings();
  forget_last_echo();
  clear_world();
  msg_echo_errors = 1;
  testing::internal::CaptureStderr();
  qsc_register_builtin_synonyms();
  EXPECT_EQ(vm_register_predefined_skills(), 0);
  EXPECT_EQ(level_read_map("ROOM.QLV"), 0);
  EXPECT_EQ(qsc_parse_internal_script(), 0);
  EXPECT_EQ(qsc_parse_file("GAME.QSC"), 0);
  level_link_world();
  int changed = level_change("ROOM.QLV");
  std::string console = testing::internal::GetCapturedStderr();
  msg_echo_errors = 0;
  EXPECT_EQ(changed, 2) << console;
  const char* warnings[] = {
      "\r\nQSC warning near line 2: SKILL ticks {"
      "\r\n  ticks is the predefined skill TICKS, which the engine itself reads and writes: this block sets that "
      "skill, and a skill of the script's own needs another name",
      "\r\nQSC warning near line 3: INCLUDE <MORE.QSC>;"
      "\r\n  INCLUDE MORE.QSC reads nothing: there is no such file, or it is empty, so its statements are passed over",
      "\r\nQSC warning near line 4: FLAGS FLAG1 BOGUS;"
      "\r\n  BOGUS is not a FLAGS word (FLAG1 to FLAG8 and CLIPPED are), so the list ends before it",
  };
  for (const char* warning : warnings) {
    size_t at = console.find(warning);
    EXPECT_NE(at, std::string::npos) << warning << "\nconsole:" << console;
    if (at != std::string::npos) {
      EXPECT_EQ(console.find(warning, at + 1), std::string::npos) << warning << "\nconsole:" << console;
    }
  }
}

// A level change compiles the script again with the new map: a name that only
// the old map defined stops it, and the console says so in one line.
TEST_F(AuthorReads, ALevelChangeThatFailsSaysWhyInOneLine) {
  const char* room = "VERTEX 0 0;\nREGION room 0 8;\n";
  write("A.QLV", std::string(room) + "REGION gateway 0 8;\nPLAYER_START 0 0 0 room;\n");
  write("B.QLV", std::string(room) + "PLAYER_START 0 0 0 room;\n");
  write("GAME.QSC", "PALETTE pal { RANGE 16, 32; }\nACTION lift {\n SET gateway.FLOOR_HGT, 5;\n}\n");
  std::snprintf(eng_script_name, sizeof eng_script_name, "GAME.QSC");
  const std::string why =
      "\nLevel change to B.QLV failed: the script, compiled again with this map, stops at GAME.QSC line 3: gateway "
      "names nothing that is defined";
  for (bool echo : {true, false}) {
    SCOPED_TRACE(echo ? "-QSCERR" : "default console");
    forget_last_echo();
    clear_world();
    qsc_register_builtin_synonyms();
    EXPECT_EQ(vm_register_predefined_skills(), 0);
    EXPECT_EQ(level_read_map("A.QLV"), 0);
    EXPECT_EQ(qsc_parse_internal_script(), 0);
    EXPECT_EQ(qsc_parse_file("GAME.QSC"), 0);
    level_link_world();
    msg_echo_errors = echo ? 1 : 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(level_change("B.QLV"), -5);
    std::string console = testing::internal::GetCapturedStderr();
    msg_echo_errors = 0;
    // Past the progress line and dots that the console's progress mode may show.
    size_t shown = console.find_first_not_of("\n.");
    EXPECT_EQ(console.substr(shown == std::string::npos ? console.size() : shown),
              echo ? "\r\nQSC error near line 3: SET gateway.FLOOR_HGT,5;\r\n  gateway names nothing that is defined" + why
                   : why.substr(1));
    EXPECT_EQ(msg_error_count, 1);
  }
  world_load_mode = 0;
}

// Endless recursion, like a loop without end, is reported once for each action
// that runs into it, and the game goes on.
TEST_F(AuthorReads, EndlessRecursionIsReportedOnceForEachActionWithItsName) {
  write("GAME.QSC",
        "SKILL n { VAL 0; }\nACTION ping {\n ADD n, 1;\n CALL pong;\n}\nACTION pong {\n CALL ping;\n}\n"
        "ACTION self {\n CALL self;\n}\n");
  qsc_register_builtin_synonyms();
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  ASSERT_EQ(qsc_parse_file("GAME.QSC"), 0);
  auto* ping = static_cast<ScriptAction*>(sym_get_object("ping", SYM_ACTION));
  auto* self = static_cast<ScriptAction*>(sym_get_object("self", SYM_ACTION));
  auto* n = static_cast<Skill*>(sym_get_object("n", SYM_SKILL));
  testing::internal::CaptureStderr();
  for (int run = 0; run < 2; ++run) {
    vm_run_action(ping);
    vm_run_action(self);
  }
  std::string console = testing::internal::GetCapturedStderr();
  // ping runs at depths 1, 3 ... 255; pong at 256 is the one whose CALL is refused.
  EXPECT_EQ(n->val, 2 * 128 * 1024);
  EXPECT_EQ(msg_error_count, 2);
  EXPECT_EQ(console,
            "\nACTION pong: action nesting past 256 -- runaway stopped near line 7"
            "\nACTION self: action nesting past 256 -- runaway stopped near line 10");
  ASSERT_NE(msg_stored_report(1), nullptr);
  EXPECT_STREQ(msg_stored_report(0)->action, "pong");
  EXPECT_STREQ(msg_stored_report(1)->action, "self");
}

// The bound on a run that never yields lies far beyond any finite game loop:
// 40 passes of a million (120 million instructions) run to their EXIT. The
// sanitizer build, some fifteen times slower, checks the bound alone.
TEST_F(AuthorReads, ALongFiniteLoopRunsToItsEnd) {
  EXPECT_GE(saved_limit_, int64_t{1} << 31);
#if VELMOR_SANITIZER_BUILD
  GTEST_SKIP() << "120 million instructions take some fifteen seconds under the sanitizers";
#endif
  vm_instruction_limit = saved_limit_;  // the game's own bound
  write("GAME.QSC",
        "SKILL i { VAL 0; }\nSKILL j { VAL 0; }\nACTION count {\n"
        " WHILE (i < 40) {\n  SET j, 0;\n  WHILE (j < 1000000) { ADD j, 1; }\n  ADD i, 1;\n }\n EXIT;\n}\n");
  qsc_register_builtin_synonyms();
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  ASSERT_EQ(qsc_parse_file("GAME.QSC"), 0);
  vm_request_flags = 0;
  EXPECT_EQ(vm_run_action(static_cast<ScriptAction*>(sym_get_object("count", SYM_ACTION))), 1);
  EXPECT_EQ(static_cast<Skill*>(sym_get_object("i", SYM_SKILL))->val, 40 << 10);
  EXPECT_NE(vm_request_flags & GAMECMD_EXIT, 0);
  EXPECT_EQ(msg_error_count, 0);
  vm_request_flags = 0;
}

}  // namespace
