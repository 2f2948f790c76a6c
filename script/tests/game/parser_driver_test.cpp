// The parse loop, the global statements, INCLUDE, the built-in script and the
// MAPFILE pre-scan.
#include <string>
#include <vector>

#include "render_sw/tests/game/model_writer.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/predefined.h"
#include "script/tests/game/compiler_fixture.h"
#include "world/records/world.h"

namespace {

using Parser = CompilerTest;

// Checks one value for each statement but the last: BIND x sets nothing that is looked at, so only
// the return of 0 and the empty error count show that it is accepted.
TEST_F(Parser, GlobalStatementsSetTheEngineValues) {
  EXPECT_EQ(parse("NEXUS 20; DITHER 0; CLIP_DIST 12.5; LIGHT_ANGLE 0.5; MAPFILE HALL.QLV; BIND x;"), 0);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(qsc_nexus, 20);
  EXPECT_EQ(qsc_dither, 0);
  // Fractional values are stored in steps of 1/1024: 12.5 x 1024 = 12800 here, and 0.5 x 1024 =
  // 512 for the light angle.
  EXPECT_EQ(world_clip_dist_default, 12800);
  EXPECT_EQ(qsc_light_angle, 512);
  EXPECT_STREQ(level_map_name, "HALL.QLV");
}

// The mode word matches whatever the case of its letters, and the leading X or S belongs to it: a
// bare 640x480 is among the refused statements of the next test.
TEST_F(Parser, VideoWordsInAnyCase) {
  struct Case {
    const char* word;
    int width, height, mode;
  };
  const Case cases[] = {
      {"320x200", 320, 200, 13},  {"X320x240", 320, 240, 1},   {"x320X400", 320, 400, 5},
      {"S640x480", 640, 480, 25}, {"s640X480", 640, 480, 25},  {"S800x600", 800, 600, 259},
  };
  for (const Case& c : cases) {
    // Two neighbouring cases expect the same 640, 480 and 25, so without a reset the second could
    // pass on what the first left behind.
    qsc_reset_globals();
    reset_reports();
    EXPECT_EQ(parse(std::string("VIDEO ") + c.word + ";"), 0) << c.word;
    EXPECT_EQ(msg_error_count, 0) << c.word;
    EXPECT_EQ(qsc_screen_width, c.width) << c.word;
    EXPECT_EQ(qsc_screen_height, c.height) << c.word;
    EXPECT_EQ(qsc_video_mode, c.mode) << c.word;
  }
}

// An error inside a statement gives -2 and ends the reading of that text; the parser does not skip
// to the next ';' and carry on.
TEST_F(Parser, BadStatementsAreCountedAndStopTheText) {
  const char* const scripts[] = {
      "VIDEO 640x480;",                 // no such mode word
      "VIDEO;",                         // no word at all
      "MAPFILE THIRTEEN_CHAR;",         // over 12 characters
      "FROB 1;",                        // claimed by nothing
      "IF_NOSUCHKEY act;",              // IF_ and no key name
      "DISPLAY_PANEL nopanel;",         // unknown panel
      "IF_START a b;",                  // leftover token
      "ACTION x { END; } FROB2 { }",    // unknown block header
  };
  for (const char* script : scripts) {
    reset_reports();
    clean_world();
    // NEXUS 77 is a probe set behind each bad statement: if the parser went on after the error,
    // qsc_nexus would become 77.
    int result = parse(std::string(script) + " NEXUS 77;");
    EXPECT_GE(msg_error_count, 1) << script;
    EXPECT_EQ(result, -2) << script;
    EXPECT_NE(qsc_nexus, 77) << script << ": nothing after the error is read";
  }
}

// A second SAVEDIR is no error, it just has no effect once a name is kept.
TEST_F(Parser, SaveDirKeepsTheFirstAndRefusesLongNames) {
  EXPECT_EQ(parse("SAVEDIR saves; SAVEDIR other;"), 0);
  EXPECT_STREQ(eng_save_dir, "saves");
  // The kept name has to be emptied first, or the long one would be passed over as a second
  // SAVEDIR and return 0 instead of being refused for its length.
  eng_save_dir[0] = 0;
  // 127 letters are already too many. The name is refused whole, so the field stays empty and does
  // not hold a shortened path.
  EXPECT_EQ(parse("SAVEDIR " + std::string(127, 'a') + ";"), -2);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_STREQ(eng_save_dir, "");
}

// The newline after FROB 1 does not end the statement, so NEXUS 3 is swallowed as more of its
// tokens. Both explanations belong to a single report, which is why the count stays at 1.
TEST_F(Parser, EchoedErrorsExplainAStatementThatRanPastItsLine) {
  msg_echo_errors = 1;
  testing::internal::CaptureStderr();
  parse("VIDEO 320x200;\nFROB 1\nNEXUS 3;");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("\r\n  claimed by nothing: no handler and no top-level keyword answers to \"FROB\""),
            std::string::npos);
  EXPECT_NE(out.find("\r\n  ...and it runs past the end of its line: a statement ends at ';' and not at a "
                     "newline, so this one has taken the statement that followed it"),
            std::string::npos);
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(Parser, IncludeReadsTheFileAndRefusesEndlessNesting) {
  write_file("PART.QSC", "NEXUS 9;");
  EXPECT_EQ(parse("INCLUDE PART.QSC; DITHER 0; INCLUDE MISSING.QSC;"), 0);
  EXPECT_EQ(qsc_nexus, 9);
  // DITHER stands behind the first INCLUDE, so its value shows that the outer text is taken up
  // again where the included file interrupted it.
  EXPECT_EQ(qsc_dither, 0);
  EXPECT_EQ(msg_error_count, 0) << "a missing file is passed over";

  // A file that includes itself ends with one counted report, not a stack overflow.
  write_file("SELF.QSC", "INCLUDE SELF.QSC; NEXUS 5;");
  // The -2 of the innermost refused INCLUDE passes up through every level. NEXUS 5 stands behind
  // the INCLUDE, so it would run only if some level treated the failure as passed over.
  EXPECT_EQ(qsc_parse_file("SELF.QSC"), -2);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_NE(qsc_nexus, 5);
  EXPECT_EQ(msg_report_file, nullptr) << "the report file is restored";
}

// Having nothing to read gives -1 without a report, as opposed to -2 for a text with an error in
// it. INCLUDE is more lenient: there a missing file does not fail the text that names it.
TEST_F(Parser, ParseFileOfAMissingOrEmptyFile) {
  EXPECT_EQ(qsc_parse_file("NONE.QSC"), -1);
  write_file("EMPTY.QSC", "");
  EXPECT_EQ(qsc_parse_file("EMPTY.QSC"), -1);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(qsc_parse_text(nullptr, 0), -1);
}

TEST_F(Parser, BlocksAreReadBetweenGlobalStatements) {
  // Bodies of action, skill and other blocks, with nested braces in the action.
  EXPECT_EQ(parse("SKILL s { VAL 1; }\n"
                  "ACTION a { IF (s > 1) { WHILE (s < 3) { RULE s = s + 1; } } END; }\n"
                  "WINDOW w { anything at all; }\n"
                  "NEXUS 3;"),
            0);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(qsc_nexus, 3);
  // The action nests three levels of braces. If an inner '}' ended it, the rest of its body would
  // be read as global statements; being back at BLOCK_TOP shows that the levels were matched.
  EXPECT_EQ(qsc_lexer.block_mode, BLOCK_TOP);
}

// The synonyms and the predefined skills are registered before the built-in script is parsed. Its
// bindings land in sched_key_actions, where a key's slot is its scan code plus one: F2 is 60, so
// slot 61.
TEST_F(Parser, BuiltInScriptBindsItsKeys) {
  // Gives the name field a known content, so that the check further down can tell whether parsing
  // the built-in script put it back.
  std::snprintf(eng_script_name, sizeof eng_script_name, "GAME.QSC");
  ASSERT_EQ(qsc_register_builtin_synonyms(), 1);
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  EXPECT_EQ(qsc_parse_internal_script(), 0);
  EXPECT_EQ(msg_error_count, 0);
  ASSERT_NE(sched_key_actions[60 + 1], nullptr);  // F2
  EXPECT_STREQ(sched_key_actions[60 + 1]->name, "_save");
  ASSERT_NE(sched_key_actions[15 + 1], nullptr);  // TAB
  EXPECT_STREQ(sched_key_actions[15 + 1]->name, "_tog_map");
  // Compares the pointers: both keys share one action object, not two that happen to look alike.
  EXPECT_EQ(sched_key_actions[12 + 1], sched_key_actions[27 + 1]) << "SZ and PLUS zoom alike";
  EXPECT_STREQ(eng_script_name, "GAME.QSC") << "the script name field is restored";

  // A game's own binding replaces the default one; NULL empties the slot.
  EXPECT_EQ(parse("IF_F2 mine; IF_F3 NULL;"), 0);
  EXPECT_STREQ(sched_key_actions[61]->name, "mine");
  EXPECT_EQ(sched_key_actions[62], nullptr);

  // Slot 61 still holds the game's own action, so the world is cleared first; after that an empty
  // slot proves that the switched-off script bound nothing, although the call still returns 0.
  clean_world();
  opt.internal_qsc = 0;
  EXPECT_EQ(qsc_parse_internal_script(), 0);
  EXPECT_EQ(sched_key_actions[61], nullptr);
}

// One script for the pre-scan and what it leaves. The result is 1 when a map name was found, 0
// when the text ended without one and -1 for a bad MAPFILE; map is empty unless the result is 1.
// The error count is kept apart because an ifdef left open gives 0 and still counts one error.
struct ScanCase {
  const char* name;
  const char* script;
  int result;
  const char* map;
  int errors;
};

// The scan stops at the first MAPFILE that is not skipped, so "plain" gives HALL.QLV and not
// OTHER.QLV. It honours ifdef and DEFINE on the way but must not leave its defines behind for a
// later parse.
TEST_F(Parser, MapfilePreScan) {
  const ScanCase cases[] = {
      {"plain", "VIDEO 320x200; MAPFILE HALL.QLV; MAPFILE OTHER.QLV;", 1, "HALL.QLV", 0},
      {"none", "VIDEO 320x200;", 0, "", 0},
      {"nested blocks before it",
       "ACTION a { IF (x > 1) { WHILE (y) { z = 1; } } ELSE { END; } }\nSKILL s { VAL 1; }\nMAPFILE CRYPT.QLV;", 1,
       "CRYPT.QLV", 0},
      {"skipped by ifdef", "ifdef NOTSET; MAPFILE A.QLV; endif; MAPFILE B.QLV;", 1, "B.QLV", 0},
      {"define inside", "DEFINE LEVEL, C.QLV; MAPFILE LEVEL;", 1, "C.QLV", 0},
      {"too long", "MAPFILE THIRTEEN_CHAR;", -1, "", 1},
      {"name missing", "MAPFILE;", -1, "", 1},
      {"ifdef left open", "ifdef NOTSET; MAPFILE A.QLV;", 0, "", 1},
  };
  for (const ScanCase& c : cases) {
    clean_world();
    reset_reports();
    write_file("GAME.QSC", c.script);
    EXPECT_EQ(qsc_scan_mapfile("GAME.QSC"), c.result) << c.name;
    EXPECT_STREQ(level_map_name, c.map) << c.name;
    EXPECT_EQ(msg_error_count, c.errors) << c.name;
    EXPECT_EQ(qsc_is_defined("LEVEL"), nullptr) << c.name << ": the scan's defines are dropped";
    EXPECT_EQ(qsc_lexer.block_mode, BLOCK_TOP) << c.name;
  }
  EXPECT_EQ(qsc_scan_mapfile("MISSING.QSC"), -1);
}

}  // namespace

namespace {

// Every statement that names a file takes the name bare or in angle brackets;
// the "<" and ">" are never handed out, so they are no leftover tokens either.
TEST_F(Parser, FileNamesBareOrInAngleBrackets) {
  std::string pcx(128, '\0');
  // The bounds at bytes 4 to 11 stay zero; PCX bounds are inclusive, so 0 - 0 + 1 gives one pixel
  // each way.
  pcx[0] = 10, pcx[1] = 5, pcx[3] = 8, pcx[65] = 1, pcx[66] = 1;  // 1 x 1, 8 bits
  pcx += '\x01';
  pcx += '\x0c';
  pcx += std::string(768, '\x10');
  write_file("WALL.PCX", pcx);
  write_file("LIB.QSC", "NEXUS 9;");
  // The file ends with its 128-byte header, so the FLIC statement has to be accepted without any
  // frame data.
  std::string flic(128, '\0');
  flic[4] = 0x12, flic[5] = '\xAF', flic[6] = 1, flic[8] = 8, flic[10] = 8;
  write_file("INTRO.FLC", flic);
  MdlBytes mdl = mdl_tetrahedron().bytes();
  write_file("MAN.MDL", std::string(mdl.begin(), mdl.end()));

  // The '%' marks where the file name goes. Row i here pairs with row i of files, and the checks
  // on i == 2 and i == 3 below depend on this order.
  const char* const statements[] = {
      "BMAP wall, %;",
      "PALETTE pal { PALFILE %; }",
      "INCLUDE %;",
      "MAPFILE %;",
      "FLIC intro, %;",
      "MODEL man, %;",
  };
  const char* const files[] = {"WALL.PCX", "WALL.PCX", "LIB.QSC", "ROOM.QLV", "INTRO.FLC", "MAN.MDL"};
  for (size_t i = 0; i < std::size(statements); ++i) {
    for (bool angle : {false, true}) {
      std::string name = angle ? std::string("<") + files[i] + ">" : files[i];
      std::string script = statements[i];
      script.replace(script.find('%'), 1, name);
      reset_reports();
      clean_world();
      // A bracket left among the tokens would make the statement fail, and DITHER 0 behind it
      // would then not be read.
      EXPECT_EQ(parse(script + " DITHER 0;"), 0) << script;
      EXPECT_EQ(msg_error_count, 0) << script;
      EXPECT_EQ(qsc_dither, 0) << script << ": the statement after it is read";
      if (i == 2) {
        EXPECT_EQ(qsc_nexus, 9) << script;
      }
      // No ROOM.QLV is written by this test: MAPFILE only notes the name, which must arrive
      // without its brackets.
      if (i == 3) {
        EXPECT_STREQ(level_map_name, "ROOM.QLV") << script;
      }
    }
  }
}

}  // namespace

namespace {

// A MODEL texture shows a window of the model's poses: from pose FRAME on,
// at most as many as remain.
TEST_F(Parser, ModelTexturesKeepTheirPoseWindowInsideTheModel) {
  MdlModel eight = mdl_tetrahedron();
  eight.frames[0].poses.assign(8, eight.frames[0].poses[0]);
  eight.frames[0].set = true;
  MdlBytes mdl = eight.bytes();
  write_file("EIGHT.MDL", std::string(mdl.begin(), mdl.end()));
  struct Case {
    const char* body;
    int32_t sides, cycles;
  };
  // FRAME counts from 1 and ends up in sides; cycles is the smaller of CYCLES and the poses left.
  // With 8 poses, FRAME 5 leaves 5 to 8, so CYCLES 10 becomes 4. FRAME 9 is pulled back to 8,
  // which leaves 1. Without either word the window is all 8 poses from the first.
  const Case cases[] = {{"MODEL man; FRAME 5; CYCLES 10;", 5, 4},
                        {"MODEL man; FRAME 9;", 8, 1},
                        {"MODEL man; FRAME 2; CYCLES 3;", 2, 3},
                        {"MODEL man;", 1, 8}};
  for (const Case& c : cases) {
    reset_reports();
    clean_world();
    ASSERT_EQ(parse(std::string("MODEL man, <EIGHT.MDL>; TEXTURE look { ") + c.body + " }"), 0) << c.body;
    // Pulling the window back inside the model is silent: the first two cases count no error.
    EXPECT_EQ(msg_error_count, 0) << c.body;
    auto* t = static_cast<Texture*>(sym_get_object("look", SYM_TEXTURE));
    ASSERT_NE(t, nullptr) << c.body;
    EXPECT_EQ(t->sides, c.sides) << c.body;
    EXPECT_EQ(t->cycles, c.cycles) << c.body;
    ASSERT_NE(t->frames, nullptr);
    ASSERT_NE(t->frames[0].bitmap, nullptr);
    EXPECT_EQ(t->frames[0].bitmap->width, 8);  // the holder keeps the skin
  }
}

}  // namespace

namespace {

// Only an action left open at the end of a text is an error (its jumps would
// stay unlinked); other blocks may end with their text.
TEST_F(Parser, ATextEndingInsideABlock) {
  struct Case {
    const char* script;
    int errors;
  };
  // In action b the inner brace is closed and only the action's own is missing, so a '}' at the
  // end of the text is not enough. RULES counts as an action here and gets the same report.
  const Case cases[] = {
      {"SKILL s { VAL 1;", 0},
      {"PALETTE p { CYCLE 2;", 0},
      {"SYNONYM y { TYPE ACTION;", 0},
      {"ACTION a { END;", 1},
      {"SKILL k { VAL 1; }\nACTION b { IF (k > 0) { END; }", 1},
      {"SKILL k { VAL 1; }\nRULES r { k = 2;", 1},
  };
  for (const Case& c : cases) {
    reset_reports();
    clean_world();
    write_file("OPEN.QSC", c.script);
    qsc_parse_file("OPEN.QSC");
    EXPECT_EQ(msg_error_count, c.errors) << c.script;
    if (c.errors) {
      ASSERT_NE(msg_stored_report(0), nullptr) << c.script;
      EXPECT_STREQ(msg_stored_report(0)->text, "the text ends inside an ACTION or RULES block") << c.script;
    }
  }
}

}  // namespace
