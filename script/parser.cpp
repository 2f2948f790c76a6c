// The script file driver: the parse loop, the global statements, the built-in
// default script and the MAPFILE pre-scan.
#include "script/parser.h"

#include <cstring>

#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/resources.h"
#include "world/records/world.h"

namespace {

// Longest MAPFILE name accepted. Both places that copy a name into level_map_name with strcpy
// compare its length with this first, so that buffer needs at least 13 bytes, the terminator
// included.
constexpr size_t MAPFILE_NAME_MAX = 12;
constexpr size_t SAVEDIR_MAX = 126;

// Number of INCLUDE files being read at this moment. The main script is not counted: the first
// INCLUDE finds 0 here, the sixteenth nested one finds 15 and is still read, and a seventeenth
// finds 16 and is refused.
int include_depth = 0;

struct VideoMode {
  const char* word;
  int width, height, mode;
};

constexpr VideoMode video_modes[] = {
    {"320x200", 320, 200, 13},  {"X320x240", 320, 240, 1},   {"X320x400", 320, 400, 5},
    {"S640x480", 640, 480, 25}, {"S800x600", 800, 600, 259},
};

// Reports a statement that neither a table nor the global settings took. A newline inside the
// statement text suggests a forgotten ';', because the scanner reads on to the next one; the extra
// hint goes out only when errors are echoed.
void report_unclaimed(const char* keyword) {
  msg_report_error("claimed by nothing: no handler and no top-level keyword answers to \"%s\"", keyword);
  if (!msg_echo_errors) return;
  if (std::strchr(qsc_lexer.statement_text, '\n'))
    msg_printf("\r\n  ...and it runs past the end of its line: a statement ends at ';' and not at a newline, "
               "so this one has taken the statement that followed it");
}

void report_name_too_long(const char* keyword, size_t limit) {
  msg_report_error("the name of %s is %zu characters long, and %zu is the most", keyword, std::strlen(qsc_lexer.token),
                   limit);
}

// A token that the statement's handler did not read.
void report_left_over(const char* keyword) {
  if (!qsc_tokens_left()) return;
  const char* extra = qsc_next_token_optional();
  msg_report_error("\"%s\" is more than %s takes", extra ? extra : "", keyword);
}

// Runs the rows of a table: the first result other than 0, or 0 when none answers.
int run_table(const StatementHandler* table, int rows) {
  // The loop ends at the row count or at the null row, whichever comes first. Failure codes such
  // as -1 and -2 end it just as 1 does, so a row must return 0 for a keyword that is not its own
  // or the rows after it are not asked.
  for (int i = 0; i < rows && table[i].handler; ++i) {
    int result = table[i].handler();
    if (result != 0) return result;
  }
  return 0;
}

// Reads the number operand of a global statement; a malformed one stores 0.
int32_t read_fixed() { return qsc_read_number() == 0 ? qsc_lexer.number_fixed : 0; }
int32_t read_int() { return qsc_read_number() == 0 ? qsc_lexer.number_int : 0; }

// Sets width, height and mode number together from one row: s640x480 in either case gives 640, 480
// and 25. A missing or unknown word is reported and leaves the three values as they were. The
// result is 1 even then, so that the parse loop does not also call VIDEO unclaimed.
int set_video(const char* word) {
  if (word) {
    for (const VideoMode& v : video_modes) {
      if (sym_compare_nocase(word, v.word) == 0) {
        qsc_screen_width = v.width;
        qsc_screen_height = v.height;
        qsc_video_mode = v.mode;
        return 1;
      }
    }
  }
  if (word)
    msg_report_error("%s is no VIDEO mode: the modes are 320x200, X320x240, X320x400, S640x480 and S800x600", word);
  else
    msg_report_error("VIDEO needs a mode: 320x200, X320x240, X320x400, S640x480 or S800x600");
  return 1;
}

// Parses another file in the middle of the current statement. This recurses through qsc_parse_file
// into qsc_parse_text, which puts the lexer back on the including text before returning. A file
// that cannot be read brings a warning and the including script goes on.
void include_file(const char* name) {
  if (include_depth >= QSC_MAX_INCLUDE_DEPTH) {
    // Deeper nesting is taken for a file that includes itself.
    msg_report_error("INCLUDE %s nests more than %d files deep: a file that includes itself?", name,
                     QSC_MAX_INCLUDE_DEPTH);
    return;
  }
  ++include_depth;
  int parsed = qsc_parse_file(name);
  --include_depth;
  if (parsed == -1)
    msg_warn("INCLUDE %s reads nothing: there is no such file, or it is empty, so its statements are passed over",
             name);
}

// Ordinary script source, compiled by the same parser as a user's file. The toggles work by adding
// and wrapping: MOTION_BLUR goes 0, 0.7, then 1.4, which is above 1 and is set back to 0; MAP_MODE
// goes 0, 1, then 2 and back to 0. The adjoining literals form one text without newlines, so each
// statement depends on its ';' alone.
const char internal_script[] =
    "IF_F2 _save; ACTION _save { SAVE \"test_\",0; }"
    "IF_F3 _load; ACTION _load { LOAD \"test_\",0; }"
    "IF_F5 _tog_mblur; ACTION _tog_mblur { ADD MOTION_BLUR,0.7; IF_ABOVE MOTION_BLUR,1; SET MOTION_BLUR,0; }"
    "SKILL _shot_no { VAL 0; }"
    "IF_F6 _sshot; ACTION _sshot { SCREENSHOT \"shot_\",_shot_no; ADD _shot_no,1; }"
    "IF_F10 _over; ACTION _over { EXIT; }"
    "IF_F12 _tog_sounds; SKILL _mvol_old { VAL 0.5; } SKILL _svol_old { VAL 0.5; }"
    "ACTION _tog_sounds { IF_EQUAL SOUND_VOL,0,sound_0; IF_EQUAL MUSIC_VOL,0,music_0;"
    " SET _mvol_old,MUSIC_VOL; SET MUSIC_VOL,0; END;"
    " music_0: SET _svol_old,SOUND_VOL; SET SOUND_VOL,0; END;"
    " sound_0: SET SOUND_VOL,_svol_old; SET MUSIC_VOL,_mvol_old; }"
    "IF_TAB _tog_map; ACTION _tog_map { ADD MAP_MODE,1; IF_ABOVE MAP_MODE,1; SET MAP_MODE,0; }"
    "IF_SZ _msc_plus; IF_PLUS _msc_plus; IF_APO _msc_minus; IF_MINUS _msc_minus;"
    "ACTION _msc_plus { l: IF_EQUAL MAP_MODE,0; END; RULE MAP_SCALE=MAP_SCALE*1.1; WAITT 2;"
    " IF_EQUAL KEY_PLUS,1,l; IF_EQUAL KEY_SZ,1,l; }"
    "ACTION _msc_minus { l: IF_EQUAL MAP_MODE,0; END; RULE MAP_SCALE=MAP_SCALE*0.9; WAITT 2;"
    " IF_EQUAL KEY_MINUS,1,l; IF_EQUAL KEY_APO,1,l; }"
    "SKILL _force { } SYNONYM _moving { TYPE ACTION; DEFAULT NULL; }"
    "ACTION _tog_mov { IF_EQUAL _moving,NULL,set_moving; SET EACH_TICK.16,_moving; SET _moving,NULL; END;"
    " set_moving: SET _moving,EACH_TICK.16; SET EACH_TICK.16,_move_straight; }"
    "ACTION _move_straight { SET INERTIA,4; SET FRICTION,0.9;"
    " RULE \t_force = FORCE_AHEAD*PLAYER_COS - FORCE_STRAFE*PLAYER_SIN; ACCEL PLAYER_VX,_force;"
    " RULE \t_force = FORCE_AHEAD*PLAYER_SIN + FORCE_STRAFE*PLAYER_COS; ACCEL PLAYER_VY,_force;"
    " RULE \t_force = 0.1*FORCE_UP; ACCEL PLAYER_VZ,_force;"
    " RULE \t_force = 0.1*FORCE_ROT; ACCEL PLAYER_VROT,_force;"
    " RULE \tPLAYER_TILT = PLAYER_TILT + 0.05*FORCE_TILT; }";

}  // namespace

// Restores the values that global statements may have changed, so one level's settings do not
// carry over into the next. The map name, the save directory and the search paths are not touched
// here.
void qsc_reset_globals() {
  qsc_screen_width = 320;
  qsc_screen_height = 200;
  qsc_video_mode = 13;
  qsc_nexus = 14;
  qsc_dither = 1;
  qsc_light_angle = 0;
  world_clip_dist_default = WORLD_CLIP_DIST_INITIAL;
}

// Returns 1 as soon as the keyword matches, even if its operand is missing or bad, because 0 means
// "not a global statement" and makes the parse loop report the keyword as unclaimed.
int qsc_parse_global_setting(const char* keyword) {
  if (!keyword) return 0;
  if (qsc_same_word(keyword, "PATH") || qsc_same_word(keyword, "BMAP_PATH") || qsc_same_word(keyword, "SOUND_PATH") ||
      qsc_same_word(keyword, "MUSIC_PATH")) {
    if (qsc_next_token() == 0) file_add_search_path(qsc_lexer.token);
    return 1;
  }
  if (qsc_same_word(keyword, "INCLUDE")) {
    if (qsc_next_token() == 0) include_file(qsc_lexer.token);
    return 1;
  }
  if (qsc_same_word(keyword, "MAPFILE")) {
    if (qsc_next_token() != 0) return 1;
    // The check has to come before the copy, since strcpy does not limit the length. A name that
    // is too long leaves the earlier level_map_name in place.
    if (std::strlen(qsc_lexer.token) > MAPFILE_NAME_MAX) {
      report_name_too_long("MAPFILE", MAPFILE_NAME_MAX);
      return 1;
    }
    std::strcpy(level_map_name, qsc_lexer.token);
    return 1;
  }
  if (qsc_same_word(keyword, "NEXUS")) {
    // A malformed number stores 0 here, not the 14 that qsc_reset_globals sets.
    qsc_nexus = read_int();
    return 1;
  }
  if (qsc_same_word(keyword, "DITHER")) {
    qsc_dither = read_int();
    return 1;
  }
  if (qsc_same_word(keyword, "CLIP_DIST")) {
    world_clip_dist_default = read_fixed();
    return 1;
  }
  if (qsc_same_word(keyword, "LIGHT_ANGLE")) {
    qsc_light_angle = read_fixed();
    return 1;
  }
  if (qsc_same_word(keyword, "WAY")) {
    if (qsc_next_token() == 0) qsc_find_or_create_way(qsc_lexer.token);
    return 1;
  }
  if (qsc_same_word(keyword, "VIDEO")) {
    // The mode word is read as optional, so that a bare VIDEO reaches set_video as null and gets
    // the message that lists the modes. The flag has to go back to 1 straight away, because the
    // reads that follow expect a missing token to be an error.
    qsc_lexer.token_required = 0;
    const char* word = qsc_next_token() == 0 ? qsc_lexer.token : nullptr;
    qsc_lexer.token_required = 1;
    return set_video(word);
  }
  if (qsc_same_word(keyword, "BIND")) {
    qsc_next_token();
    return 1;
  }
  if (qsc_same_word(keyword, "SAVEDIR")) {
    if (qsc_next_token() != 0) return 1;
    if (std::strlen(qsc_lexer.token) > SAVEDIR_MAX) {
      report_name_too_long("SAVEDIR", SAVEDIR_MAX);
      return 1;
    }
    // The first SAVEDIR, or the command line's, is kept.
    if (!eng_save_dir[0]) {
      std::strcpy(eng_save_dir, qsc_lexer.token);
      // Records that the directory came from the script and not from the command line.
      eng_save_dir_from_script = 1;
    }
    return 1;
  }
  return 0;
}

// Answers from the keyword texts of the two tables without running a handler, so a row whose text
// omits a word makes that word unknown here even if its handler accepts it. The words of
// qsc_parse_global_setting likewise count only if a row lists them.
bool qsc_is_top_level_statement(const char* keyword) {
  if (!keyword || !keyword[0]) return false;
  // A row's text lists its keywords, separated by ", ".
  auto listed = [keyword](const StatementHandler* table) {
    for (; table->handler; ++table) {
      for (const char* word = table->keywords; *word;) {
        size_t n = std::strcspn(word, ",");
        // Comparing the lengths first stops a prefix from matching: WAY has 3 characters and would
        // not match a listed word of 6 that begins with WAY.
        if (std::strlen(keyword) == n && sym_compare_nocase_n(keyword, word, n) == 0) return true;
        // Steps over the word, and the loop below over its separators. Without that second step
        // the next strcspn would give 0 at the comma and the scan would stand still.
        word += n;
        while (*word == ',' || *word == ' ') ++word;
      }
    }
    return false;
  };
  return listed(qsc_simple_statement_table) || listed(qsc_block_statement_table) ||
         qsc_same_word(keyword, "IF_START") || qsc_find_event_slot(keyword) != nullptr;
}

// Parses one text statement by statement. It may be entered again from inside itself through
// INCLUDE, so the lexer's position and condition pointer are kept in locals and restored at the
// end. Statements at top level and block headers go to the tables, while those inside a block go
// to the body handler that is set at that time.
int qsc_parse_text(char* text, int32_t length) {
  if (!text) return -1;
  // Unless a reader set its own (the MAPFILE pre-scan's), a "}" in an action
  // closes the compiler's inner blocks.
  QscInnerBlockCloser closer = qsc_set_inner_block_closer(qsc_close_block);
  if (closer) qsc_set_inner_block_closer(closer);
  QscLexer& lx = qsc_lexer;
  char* saved_text = lx.text;
  char* saved_cursor = lx.cursor;
  char* saved_end = lx.end;
  int32_t saved_line = lx.line;
  uint8_t* saved_condition = lx.condition;
  // Each text gets its own condition stack, so an ENDIF in an included file cannot close an IFDEF
  // of the file that includes it. lx.condition points into this local and must be restored before
  // the function returns.
  QscConditionStack stack{};
  lx.condition = &stack.levels[0];

  int result = 0;
  if (qsc_begin_source(text, length) == 0) {
    // The loading window is looked at every 64 statements: reading the clock
    // for each of a big map's would cost more than the statement.
    for (uint32_t statements = 0;; ++statements) {
      if (statements % 64 == 0) plat_loading_update(nullptr);
      // Both switches are set again for each statement, because handlers turn them off for a while
      // and one that returned early must not silence the next statement.
      lx.token_required = 1;
      msg_reports_armed = 1;
      // A counted error ends the parse here, before the next statement is scanned. The count is
      // shared by all texts, so an error inside an included file also stops the file that includes
      // it at its next statement.
      if (msg_error_count > 0) {
        result = -2;
        break;
      }
      // A statement that has reported its fault is not reported again for
      // what that fault left behind (its unread operands, its failure code).
      int32_t errors_before = msg_error_count;
      auto reported_itself = [&] { return msg_error_count != errors_before; };
      if (qsc_scan_statement() == -1) break;
      const char* keyword = qsc_next_token_optional();
      // An empty statement, such as the second ';' of ";;", has no keyword and is passed over.
      if (!keyword) continue;
      lx.keyword = keyword;
      // Conditions are handled before any handler runs, so a statement that the preprocessor takes
      // or skips has no other effect.
      if (qsc_preprocess(&lx.condition, &stack.levels[0]) != 0) continue;

      if (lx.block_mode == BLOCK_TOP || lx.block_mode == BLOCK_HEADER) {
        bool top = lx.block_mode == BLOCK_TOP;
        int handled = top ? run_table(qsc_simple_statement_table, QSC_SIMPLE_ROWS)
                          : run_table(qsc_block_statement_table, QSC_BLOCK_ROWS);
        if (handled == 1) {
          if (!reported_itself()) report_left_over(keyword);
        } else if (handled == -2) {
          result = -2;
        } else if (handled == 0) {
          // Global settings are tried only at top level and only after no simple row has answered.
          // A block header that no row claims goes straight to the report.
          if ((!top || qsc_parse_global_setting(keyword) == 0) && !reported_itself()) report_unclaimed(keyword);
        }
        continue;
      }

      int (*body)() = lx.body_handler;
      if (!body) {
        msg_report_error("nothing reads the statements of this block, so %s cannot stand here", keyword);
        continue;
      }
      // A body handler's 1 brings the check for unread tokens, and 0 or -1 brings a general report
      // unless the handler has already given its own. -3 matches none of the branches and so skips
      // the check; qsc_parse_synonym_property returns it after discarding a statement.
      int handled = body();
      if (handled == 1) {
        if (!reported_itself()) report_left_over(keyword);
      } else if (handled == 0 || handled == -1) {
        if (!reported_itself()) msg_report_error();
      } else if (handled == -2) {
        result = -2;
        break;
      }
    }
  }

  // Puts the lexer back on the including text, so that its loop goes on with the statement after
  // the INCLUDE.
  lx.text = saved_text;
  lx.cursor = saved_cursor;
  lx.end = saved_end;
  lx.line = saved_line;
  lx.condition = saved_condition;
  return result;
}

// Loads, parses and frees one file. The buffer is gone once this returns, so anything a handler
// keeps from a token has to be copied, as level_map_name is. The report file name is switched only
// after a successful load and is put back for the including file.
int qsc_parse_file(const char* name) {
  int32_t length = 0;
  char* text = qsc_load_source_file(name, &length);
  if (!text) return -1;
  const char* saved_file = msg_report_file;
  msg_report_file = name;
  int result = qsc_parse_text(text, length);
  mem_free(text);
  msg_report_file = saved_file;
  return result;
}

// Parses internal_script under a name of its own, so that reports do not blame the user's script.
// The whole script-name field is saved and restored around the parse.
int qsc_parse_internal_script() {
  if (!opt.internal_qsc) return 0;
  char saved_name[sizeof eng_script_name];
  std::memcpy(saved_name, eng_script_name, sizeof saved_name);
  const char* saved_file = msg_report_file;
  static const char internal_name[] = "internal QSC";
  static_assert(sizeof internal_name <= sizeof eng_script_name, "the name fits the script-name field");
  std::memcpy(eng_script_name, internal_name, sizeof internal_name);
  msg_report_file = internal_name;

  // This value stands if the allocation fails, so running out of memory looks to the caller like a
  // stopped parse.
  int result = -2;
  constexpr size_t length = sizeof internal_script - 1;
  // The parser writes into its text, so the constant script needs a writable copy. The two extra
  // bytes are room for the zero bytes that qsc_parse_text expects after the text.
  auto* text = static_cast<char*>(mem_alloc(length + 2));
  if (text) {
    std::memcpy(text, internal_script, length);
    result = qsc_parse_text(text, static_cast<int32_t>(length));
    mem_free(text);
  }
  std::memcpy(eng_script_name, saved_name, sizeof saved_name);
  msg_report_file = saved_file;
  return result;
}

namespace {

// The pre-scan runs no handler of its own: it reads a block's statements as
// the parse loop does (labels and inner braces in an action body, a block
// ended by its "}"), and takes only a MAPFILE that stands outside every block.
bool prescan_in_block = false;
// Braces open inside the current action body, not counting the body's own.
int prescan_inner_blocks = 0;

// Follows the same contract as qsc_close_block: 1 when an inner block was closed, 0 when the brace
// ends the body itself. In "ACTION a { IF_X { ... } }" the first "}" takes the count from 1 to 0
// and returns 1, and the second returns 0.
int prescan_close_inner_block() {
  if (prescan_inner_blocks == 0) return 0;
  --prescan_inner_blocks;
  return 1;
}

void prescan_end_block() { prescan_in_block = false; }

// The header just read opens a block. An action body is read in the action
// mode; any other body stays at top level, where braces within it only nest.
void prescan_enter_block(const char* keyword) {
  QscLexer& lx = qsc_lexer;
  bool action = qsc_same_word(keyword, "ACTION") || qsc_same_word(keyword, "RULES");
  // The mode decides how the scanner reads labels and braces, so it must be set before the first
  // statement of the body is scanned.
  lx.block_mode = action ? BLOCK_ACTION : BLOCK_TOP;
  lx.end_handler = prescan_end_block;
  prescan_in_block = true;
  prescan_inner_blocks = 0;
}

}  // namespace

// Finds the map name without compiling anything. Conditions are obeyed, so a MAPFILE in a skipped
// branch is not taken, and the scan stops at the first one that counts. INCLUDE is not followed,
// so a MAPFILE in an included file does not show up here. The block handlers are cleared at the
// end and not restored, so this must not be called while a block is being parsed.
int qsc_scan_mapfile(const char* script_name) {
  QscLexer& lx = qsc_lexer;
  const char* saved_file = msg_report_file;
  uint8_t* saved_condition = lx.condition;
  QscConditionStack stack{};
  msg_report_file = script_name;
  lx.condition = &stack.levels[0];

  int32_t length = 0;
  char* text = qsc_load_source_file(script_name, &length);
  if (!text) {
    lx.condition = saved_condition;
    msg_report_file = saved_file;
    return -1;
  }
  char* saved_text = lx.text;
  char* saved_cursor = lx.cursor;
  char* saved_end = lx.end;
  int32_t saved_line = lx.line;
  BlockMode saved_mode = lx.block_mode;
  qsc_begin_source(text, length);
  // The caller's defines are kept aside, so that those met during the scan can be dropped
  // afterwards.
  Define* saved_defines = nullptr;
  qsc_save_defines(&saved_defines);

  int result = 0;
  QscInnerBlockCloser saved_closer = qsc_set_inner_block_closer(prescan_close_inner_block);
  lx.block_mode = BLOCK_TOP;
  lx.body_handler = nullptr;
  lx.end_handler = nullptr;
  prescan_in_block = false;
  for (;;) {
    lx.token_required = 1;
    msg_reports_armed = 1;
    // The end of the text leaves result at 0, which means that no MAPFILE was found.
    if (qsc_scan_statement() == -1) break;
    if (lx.block_open) {
      // A "{" inside an action body: its "}" closes that inner block.
      ++prescan_inner_blocks;
      lx.block_open = 0;
    }
    const char* keyword = qsc_next_token_optional();
    if (!keyword) continue;
    lx.keyword = keyword;
    if (qsc_preprocess(&lx.condition, &stack.levels[0]) != 0) continue;
    if (lx.block_mode == BLOCK_HEADER) {
      prescan_enter_block(keyword);
      continue;
    }
    // Inside a block the word MAPFILE is just part of that block's statement and is passed over.
    if (prescan_in_block || !qsc_same_word(keyword, "MAPFILE")) continue;
    if (qsc_next_token() != 0) {
      result = -1;
      break;
    }
    if (std::strlen(lx.token) > MAPFILE_NAME_MAX) {
      report_name_too_long("MAPFILE", MAPFILE_NAME_MAX);
      result = -1;
      break;
    }
    std::strcpy(level_map_name, lx.token);
    result = 1;
    break;
  }

  // The pointer moves off the first level while a condition is open. This has to be read before
  // lx.condition is restored below.
  bool condition_open = lx.condition != &stack.levels[0];
  qsc_set_inner_block_closer(saved_closer);
  mem_free(text);
  // The order matters: the defines made during the scan are freed first and the saved ones put
  // back after that. The other way round, the free would take the restored ones.
  qsc_free_defines(DEFINES_FREE_ALL);
  qsc_restore_defines(saved_defines);
  lx.text = saved_text;
  lx.cursor = saved_cursor;
  lx.end = saved_end;
  lx.line = saved_line;
  lx.block_mode = saved_mode;
  lx.body_handler = nullptr;
  lx.end_handler = nullptr;
  lx.keyword = nullptr;  // it pointed into the text just freed; reports name it
  // A scan that stopped at a MAPFILE may well be inside an IFDEF, so an open condition counts as a
  // fault only when none was found. The report comes before msg_report_file is restored, so that
  // it names the scanned script.
  if (result != 1 && condition_open) msg_report_error("the script ends inside an IFDEF or IFNDEF that no ENDIF closes");
  lx.condition = saved_condition;
  msg_report_file = saved_file;
  return result;
}
