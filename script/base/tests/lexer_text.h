// Test helpers: a script text in a buffer as the lexer wants it (two zero bytes
// after the text), renderings of what the lexer hands out, and a reset of the
// error store.
#pragma once
#include <string>
#include <vector>

#include "core/msg.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"

struct ScriptText {
  std::vector<char> bytes;
  explicit ScriptText(const std::string& text) : bytes(text.begin(), text.end()) {
    bytes.push_back(0);
    bytes.push_back(0);
  }
  char* data() { return bytes.data(); }
  int32_t length() const { return static_cast<int32_t>(bytes.size() - 2); }
};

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
