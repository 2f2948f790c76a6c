// Test helpers: the lexer's (script/base/tests/lexer_text.h) and a whole game
// script compiled.
#pragma once
#include <string>

#include "core/msg.h"
#include "script/base/skill_cells.h"
#include "script/base/tests/lexer_text.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"

// Compiles a game's whole script text with the built-in synonyms and an empty
// scheduler; gives the error reports, empty when there were none.
inline std::string compile_game_script(const std::string& script) {
  qsc_register_builtin_synonyms();
  sched_reset();
  sched_clear_slots();
  ScriptText text(script);
  qsc_parse_text(text.data(), text.length());
  if (msg_error_count == 0) return "";
  char reports[2048] = "";
  msg_list_reports(reports, sizeof reports);
  return reports;
}
