// Per-game profiles and the known games beside the program.
#pragma once

// The script name known for an archive name, or null.
const char* prof_known_script_for(const char* archive_name);
// Looks for a known game in the folder; fills archive and script names (16 bytes each).
int prof_find_known_game(const char* folder, char* archive_name, char* script_name);
// Applies the per-game profile over the settings and the command line.
void prof_load();
