// The script file driver: the parse loop over a text, the statement tables,
// the global statements, the built-in default script and the MAPFILE pre-scan.
#pragma once
#include <cstdint>

#include "core/types.h"

// A row of a statement table: the handler and the keywords it answers (the
// text documents the row; each handler compares the keyword itself).
struct StatementHandler {
  int (*handler)();
  const char* keywords;
};

// Handler results.
constexpr int QSC_DONE = 1;
constexpr int QSC_NOT_MINE = 0;
constexpr int QSC_REPORTED = -1;
constexpr int QSC_STOP = -2;
constexpr int QSC_DONE_UNCHECKED = -3;  // body handlers: no check for unread tokens

constexpr int QSC_SIMPLE_ROWS = 12;
constexpr int QSC_BLOCK_ROWS = 13;
// Each ends with a null row.
extern const StatementHandler qsc_simple_statement_table[QSC_SIMPLE_ROWS + 1];
extern const StatementHandler qsc_block_statement_table[QSC_BLOCK_ROWS + 1];

// Nested INCLUDE files deeper than this are refused with a report (a file
// that includes itself would otherwise recurse without end).
constexpr int QSC_MAX_INCLUDE_DEPTH = 16;

// 1 when a MAPFILE statement gave the map name (level_map_name), 0 when the
// text has none, -1 for a missing or empty file or a bad name.
int qsc_scan_mapfile(const char* script_name);
// The built-in default script when the internal_qsc option is on: 0 when
// off, else the parse result.
int qsc_parse_internal_script();
// -1 for a missing or empty file (not reported), else the parse result.
int qsc_parse_file(const char* name);
// text holds length characters and two zero bytes after them, and is written
// into. 0, or -2 when the parse stopped; -1 for a null text.
int qsc_parse_text(char* text, int32_t length);
// 1 when keyword is a global statement (also after an error report), else 0.
int qsc_parse_global_setting(const char* keyword);
// Whether a keyword begins a statement of the top level: a row of either
// statement table, or an event word.
bool qsc_is_top_level_statement(const char* keyword);

// Back to the engine reset's values (start-up and each level load).
void qsc_reset_globals();

// Closes the innermost IF, WHILE or ELSE block of the action being compiled at a
// "}": 1 when one was closed, 0 when none is open (the brace ends the action),
// -2 out of memory.
int qsc_close_block();
