// Test helpers: a script text in a buffer as the lexer wants it (two zero bytes
// after the text), and renderings of what the lexer hands out.
#pragma once
#include <string>
#include <vector>

#include "core/msg.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"

struct ScriptText {
  std::vector<char> bytes;
  explicit ScriptText(const std::string& text) : bytes(text.begin(), text.end()) {
    bytes.push_back(0);
    bytes.push_back(0);
  }
  char* data() { return bytes.data(); }
  int32_t length() const { return static_cast<int32_t>(bytes.size() - 2); }
};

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

// One token as handed out: a string in quotes, a file name in angle brackets, a
// label with its colon.
inline std::string render_token(const char* token, TokenKind kind) {
  std::string t = token ? token : "(null)";
  if (kind == TOK_STRING) return "\"" + t + "\"";
  if (kind == TOK_FILE_NAME) return "<" + t + ">";
  if (kind == TOK_LABEL) return t + ":";
  return t;
}

// The rest of the current statement, tokens separated by blanks.
inline std::string render_rest() {
  std::string out;
  while (const char* t = qsc_next_token_optional()) {
    if (!out.empty()) out += ' ';
    out += render_token(t, qsc_lexer.token_kind);
  }
  return out;
}

// Resets the error store between tests.
inline void reset_reports() {
  msg_error_count = 0;
  msg_reset_reports();
  msg_reports_armed = 1;
  msg_echo_errors = 0;
  msg_report_file = nullptr;
}
