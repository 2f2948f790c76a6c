/*
 * Wraps the shared lexer state in small tests and reads for statement parsers: words are compared
 * without regard to case, and operands are taken, or only looked for, through the token readers of
 * qsc_lexer. All of it works on the statement scanned last, so qsc_scan_statement must have run
 * first.
 */
#include "script/base/parse_util.h"

#include "script/base/lexer.h"
#include "script/base/symbols.h"

// Null is tested before the comparison, so a missing token or keyword counts as no match, and two
// nulls do not match each other either.
bool qsc_same_word(const char* a, const char* b) { return a && b && sym_compare_nocase(a, b) == 0; }

// False for every word while keyword is null, as qsc_begin_source leaves it until the parse loop
// sets it for a statement.
bool qsc_keyword_is(const char* word) { return qsc_same_word(qsc_lexer.keyword, word); }

const char* qsc_required_token() {
  // qsc_next_token reports a missing token only while this flag is 1, so it is set here in case a
  // caller had cleared it for an optional operand.
  qsc_lexer.token_required = 1;
  if (qsc_next_token() != 0) return nullptr;
  // The word after define substitution, unless it is a string literal or no_substitution is set.
  return qsc_lexer.token;
}

// Looks ahead by really reading the token and then stepping back. Only the read position is
// restored: token and token_kind now describe the token looked at, and when none is left token is
// null and the number fields are zero. A caller that still needs the previous token or number must
// take it before this call.
bool qsc_more_tokens() {
  // Reading moves the index past any angle bracket as well as the token, so the old value is kept
  // rather than one subtracted afterwards.
  int32_t saved = qsc_lexer.read_index;
  qsc_lexer.token_required = 0;
  const char* next = qsc_next_token_optional();
  // Back to 1, the state other readers expect, so that the next missing operand is reported again.
  qsc_lexer.token_required = 1;
  // The next reader gets the same token again, so the test can stand as a loop condition before
  // each operand is read.
  qsc_lexer.read_index = saved;
  return next != nullptr;
}
