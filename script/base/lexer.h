// The script lexer and statement scanner: every text the engine reads as script
// (the game's scripts, the built-in script, the MAPFILE pre-scan, text maps) is
// cut here into statements of tokens, one statement at a time.
//
// A statement ends at ";", at "{" (a block header) or at "}" (the block closes),
// never at the end of a line. The scanner works in place: the text buffer must
// hold two zero bytes after its last character, and it is written into
// (terminators after words, unfolded string escapes).
#pragma once
#include <cstddef>
#include <cstdint>

// Token kinds (a substituted define hands out the define's own kind).
using TokenKind = int32_t;
constexpr TokenKind TOK_WORD = 0;         // a word, or a lone "/"
constexpr TokenKind TOK_STRING = 1;       // the contents of a string literal
constexpr TokenKind TOK_FILE_NAME = 2;    // the token just before a ">"
constexpr TokenKind TOK_ANGLE_OPEN = 5;   // "<", never handed out
constexpr TokenKind TOK_ANGLE_CLOSE = 6;  // ">", never handed out
constexpr TokenKind TOK_LABEL = 7;        // the first token of a label statement

// What the parse loop does with the next statement.
using BlockMode = int32_t;
constexpr BlockMode BLOCK_TOP = 0;     // begin of a text, and every "}"
constexpr BlockMode BLOCK_HEADER = 1;  // a "{" outside a body: the statement just ended is a header
constexpr BlockMode BLOCK_THING = 2;
constexpr BlockMode BLOCK_WALL = 3;
constexpr BlockMode BLOCK_ACTOR = 4;
constexpr BlockMode BLOCK_TEXTURE = 5;
constexpr BlockMode BLOCK_TEXT = 6;      // TEXT and WINDOW
constexpr BlockMode BLOCK_ACTION = 7;    // ACTION and RULES
constexpr BlockMode BLOCK_REGION = 8;
constexpr BlockMode BLOCK_SKILL = 9;
constexpr BlockMode BLOCK_PANEL = 11;
constexpr BlockMode BLOCK_PALETTE = 12;
constexpr BlockMode BLOCK_SYNONYM = 13;
constexpr BlockMode BLOCK_DATABASE = 14;  // DATABASE and DATAVIEW
constexpr BlockMode BLOCK_OVERLAY = 15;
constexpr BlockMode BLOCK_VIEW = 16;

// The header keyword of a block mode, as error reports name the block
// ("TEXT" stands for WINDOW too, "DATABASE" for DATAVIEW); null outside a body.
const char* qsc_block_word(BlockMode mode);
// The line of the { that opened the block being read (its header's brace), for
// reports of a } that is missing: 0 before any block.
int32_t qsc_block_opened_line();

constexpr int QSC_STATEMENT_TEXT_SIZE = 8000;  // 7999 characters and a terminator
constexpr int QSC_TOKEN_SLOTS = 512;           // 511 tokens and a null end
constexpr int QSC_MAX_TOKENS = QSC_TOKEN_SLOTS - 1;

// Number forms of qsc_check_number.
constexpr int QSC_NUMBER_REAL = 0;
constexpr int QSC_NUMBER_INTEGER = 1;

// The one lexer state shared by all readers of script text. A reader that
// interrupts another one (INCLUDE, a map, a data file) saves and restores the
// fields it changes: cursor, end, line and condition.
struct QscLexer {
  char* text;    // the buffer being scanned; not owned
  char* cursor;  // scan position
  char* end;     // one past the first terminating zero; null when no text is open
  int32_t line;  // current line, 1 at the start of a text

  // The statement as scanned, for error reports: comments removed, white space
  // written as blanks (line feeds kept), a string literal shown as "".
  char statement_text[QSC_STATEMENT_TEXT_SIZE];

  char* tokens[QSC_TOKEN_SLOTS];  // into the buffer; null after the last
  TokenKind kinds[QSC_TOKEN_SLOTS];
  int32_t token_count;
  int32_t read_index;  // the next token to hand out

  const char* token;     // handed out last; null when none was left
  TokenKind token_kind;  // its kind
  const char* keyword;   // the statement's first token, set by the parse loop

  uint8_t token_required;   // 1: a missing token is an error; readers set it back to 1
  uint8_t no_substitution;  // while set, words are handed out as written
  const char* last_string;  // the statement's most recent string literal, or null

  int32_t number_fixed;  // last number read x 1024, truncated toward zero
  int32_t number_int;    // number_fixed >> 10
  double number_real;    // the number as read

  BlockMode block_mode;
  int (*body_handler)();   // parser of the current block's body statements
  void (*end_handler)();   // run when the block closes
  uint8_t block_open;      // a "{" inside an action body; the action compiler clears it
  uint8_t* condition;      // current preprocessor level: 0 reads, nonzero skips
};

extern QscLexer qsc_lexer;

// A reader that interrupts another one keeps the whole lexer state aside and
// puts it back when it is done: the saved copy, or null when memory ran out;
// restoring frees it (a null copy restores nothing).
QscLexer* qsc_lexer_save();
void qsc_lexer_restore(QscLexer* saved);

// Fills a 256-byte table: cleared, then table[keys[i]] = values[i].
void qsc_build_char_table(uint8_t* table, const char* keys, const char* values);
// Builds the character classes and installs the lexer's line and statement text
// as the context of error reports.
void qsc_init_char_classes();
// The error reporter's view of the lexer. qsc_init_char_classes installs it as
// the only probe on its first call; whoever installs the running-action probes
// later must pass this one along in the same MsgProbes.
void qsc_lexer_position(int32_t* line, const char** statement_text);

// The whole resource through the file loader, with its length; null for a
// missing or empty one. The caller frees it with mem_free.
char* qsc_load_source_file(const char* name, int32_t* length);
// Resets the lexer for a new text (two zero bytes after length characters).
// 0, or -1 for a null text or a zero length.
int qsc_begin_source(char* text, int32_t length);
// Scans the next statement: 0 when one is complete, -1 at the end of the text.
int qsc_scan_statement();
// What a "}" inside an action body does: 1 when it closes an inner block (an
// IF, WHILE or ELSE body), 0 when it ends the action; without one (null) it
// ends the action. The parse loop sets the action compiler's when none is
// set; a reader that compiles nothing (the MAPFILE pre-scan) answers from its
// own count of the braces. Gives the one it replaces.
using QscInnerBlockCloser = int (*)();
QscInnerBlockCloser qsc_set_inner_block_closer(QscInnerBlockCloser closer);

// The next token (defines substituted) or null; advances read_index.
const char* qsc_next_token_raw();
// Sets token: 0 when one was found, else -1 (reported when token_required was 1).
int qsc_next_token();
// Sets token and returns it (null when none is left); never reports.
const char* qsc_next_token_optional();
// Whether the statement still holds a token to hand out ("<" and ">" of a file
// name in angle brackets are never handed out, so they do not count).
bool qsc_tokens_left();
// Drops the statement's remaining tokens; 1.
int qsc_discard_rest_of_statement();
// Reads the next token as a number into the number fields: 0, or -1 (reported).
int qsc_read_number();
int qsc_read_integer();  // the same, refusing a decimal point
// Whether text is a number of the form: [blanks][sign]digits[.digits].
bool qsc_check_number(const char* text, int form);
// Unfolds the string literal at cursor in place (the scanner calls it).
void qsc_read_string_literal();
// Joins the remaining tokens without separators into statement_text and
// consumes them. 0, or -1 after a report when the text had to be cut.
int qsc_join_tokens();

// Number text in the C locale whatever the process locale is (the launcher's
// toolkit may set a locale with a decimal comma): strtod and snprintf that
// always use ".". Every number the scripts read or print goes through these.
double qsc_strtod(const char* text, char** end);
int qsc_format_number(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A real as Fixed, truncated toward zero; saturated at the int32 limits.
int32_t qsc_real_to_fixed(double value);
