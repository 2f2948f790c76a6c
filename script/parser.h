// The script file driver: the MAPFILE pre-scan, the built-in script and the game's script.
#pragma once

void qsc_scan_mapfile(const char* script_name);
void qsc_parse_internal_script();
void qsc_parse_file(const char* script_name);

// Screen size set by the script's VIDEO statement (320 x 200 until one is read).
extern int qsc_screen_width;
extern int qsc_screen_height;

// Closes the innermost IF, WHILE or ELSE block of the action being compiled at a
// "}": 1 when one was closed, 0 when none is open (the brace ends the action),
// -2 out of memory.
int qsc_close_block();
