// The script file driver: the MAPFILE pre-scan, the built-in script and the game's script.
#pragma once

void qsc_scan_mapfile(const char* script_name);
void qsc_parse_internal_script();
void qsc_parse_file(const char* script_name);

// Screen size set by the script's VIDEO statement (320 x 200 until one is read).
extern int qsc_screen_width;
extern int qsc_screen_height;
