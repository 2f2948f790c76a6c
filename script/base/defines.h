// The preprocessor: the define list, DEFINE and UNDEF, and the conditional
// directives (ifdef, ifndef, ifelse, endif) that switch statements on and off.
// Every word token the lexer hands out is replaced by the value of a define of
// the same name.
#pragma once
#include <cstdint>

// One node of the define list (newest first; the list owns its nodes).
struct Define {
  Define* next;
  char* name;      // stored inline right after the node (one allocation)
  char* value;     // owned copy; null only when that copy could not be allocated
  int32_t kind;    // TokenKind of the value as written
  uint8_t origin;  // DEFINE_BY_SCRIPT, DEFINE_LOCKED or DEFINE_BY_DATABASE
};

constexpr uint8_t DEFINE_BY_SCRIPT = 0;
constexpr uint8_t DEFINE_LOCKED = 1;       // command line or a level's option text
constexpr uint8_t DEFINE_BY_DATABASE = 2;  // made while a database builds its objects

// Value kind that makes qsc_add_define create a locked define (kind TOK_WORD).
constexpr int32_t DEFINE_KIND_LOCKED = 3;

// Modes of qsc_free_defines.
constexpr int DEFINES_FREE_UNLOCKED = 0;  // all but the locked ones
constexpr int DEFINES_FREE_ALL = 1;       // (any mode but 0 and 2)
constexpr int DEFINES_FREE_DATABASE = 2;  // those made by a database

extern Define* qsc_define_list;

// A text's condition stack: its base level and up to 62 nested levels. The
// parse loop keeps one per text and points the lexer's condition at levels[0].
constexpr int QSC_CONDITION_LEVELS = 63;
struct QscConditionStack {
  uint8_t levels[QSC_CONDITION_LEVELS];
};

// Runs the directive in the statement just scanned (its first token already
// taken as the lexer's keyword). condition is the lexer's condition cell, base
// the stack's base level. 1 when the statement was consumed (a directive, or
// any statement while skipping), 0 when it must be parsed, -1 after a nesting
// error (the stack is then back at its base level).
int qsc_preprocess(uint8_t** condition, uint8_t* base);

// 0 (also when a locked define keeps its value); -1 for an empty name or value
// or a failed allocation; -1 after an error report for a null name or value.
int qsc_add_define(const char* name, const char* value, int kind);
// Removes every define of that name, locked ones too; 0.
int qsc_remove_define(const char* name);
// The define's name when defined, else null.
const char* qsc_is_defined(const char* name);
// The value of the first define of that name (the lexer's token_kind becomes
// the define's kind), else the word itself.
const char* qsc_substitute_define(const char* word);
// Hands the current list to the caller and starts a working list of copies.
void qsc_save_defines(Define** saved);
// Makes the saved list current again (a working list still present is freed).
void qsc_restore_defines(Define* saved);
void qsc_free_defines(int mode);
