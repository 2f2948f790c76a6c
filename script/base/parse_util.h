// Small readers that the statement parsers share: keyword tests and the
// required or optional next operand of the statement being parsed.
#pragma once

// Whether two words are the same, ASCII case ignored; false when one is null.
bool qsc_same_word(const char* a, const char* b);
// Whether the statement's keyword is the word, ASCII case ignored.
bool qsc_keyword_is(const char* word);
// The statement's next token as a required operand, or null (reported).
const char* qsc_required_token();
// Whether the statement holds another token to hand out; the read position is kept.
bool qsc_more_tokens();
