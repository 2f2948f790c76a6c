// Placeholder: stands for the action statements until they are built; an
// ACTION or RULES body is passed over statement by statement, nested blocks too.
#include "script/action.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/symbols.h"

namespace {
int skipped_depth = 0;
int skip_body_statement() {
  if (qsc_lexer.block_open) {
    qsc_lexer.block_open = 0;
    ++skipped_depth;
  }
  qsc_discard_rest_of_statement();
  return 1;
}
}  // namespace

Label* qsc_bind_label(const char*, Instruction*, bool) { return nullptr; }
int qsc_close_block() { return skipped_depth > 0 ? (--skipped_depth, 1) : 0; }
int qsc_begin_action() {
  if (sym_compare_nocase(qsc_lexer.keyword, "ACTION") && sym_compare_nocase(qsc_lexer.keyword, "RULES")) return 0;
  qsc_lexer.block_mode = BLOCK_ACTION;
  qsc_lexer.body_handler = skip_body_statement;
  qsc_lexer.end_handler = nullptr;
  skipped_depth = 0;
  if (qsc_next_token() != 0) return -1;
  return qsc_get_action(qsc_lexer.token) ? 1 : -2;
}
