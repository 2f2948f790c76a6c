// Level load, change and reload, and the start-of-level helpers that start-up
// shares with them.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "world/link.h"
#include "world/sim/release.h"

struct Palette;

// Load flags: LEVEL, and loading a full save of another level. Bit 0x2 makes
// the release remove LOCAL skills.
constexpr int32_t LEVEL_LOAD_LEVEL = 34;
constexpr int32_t LEVEL_LOAD_SAVE = 36;

// A new script (and map and archive, each null for none) with load flags: 2
// loaded; -1 no palette; -3 a named file does not exist (nothing is changed);
// -5 errors were counted or the renderer could not be set up.
int level_load(const char* script, const char* map, const char* archive, int32_t flags);
// Another map under the same script: 2 changed; 0 for a null name; -1 no
// palette; -3 the map does not exist (the running level is kept); -5 errors.
int level_change(const char* map);
// Reads the level's map (map_load); a named map that is missing or empty is
// an error report that names the file, and a map that fails counts one error.
// map_load's result.
int level_read_map(const char* map);
// Counts an error report that names a file the level cannot go without (the
// script, the map): "NAME line 0: missing or empty file".
void level_report_unreadable(const char* name);
// The same script compiled again over the world: 1 reloaded; -5 errors.
int level_reload_world(const char* script);

// Clears the error count and reports, the keys (unless a LOAD, LEVEL or MAP
// request is pending), the region table, the search paths and the players.
void level_reset_engine_state();
// Forgets the message file name, finds the first palette by its name and runs
// the post-load checks. The mode is unused (start-up passes 0).
void level_reset_start_state(int mode = 0);
// Sweeps the level's symbols and clears the names that lived in them. 0.
int level_clear_instance_links();
// Activates the palette that level_reset_start_state found: 1 done; 0 when
// there is none (reported).
int level_activate_first_palette();
// The palette level_activate_first_palette will activate, or null.
Palette* level_first_palette();
// The player region of the map becomes the previous one too; the last
// position is the start position; the network ring is emptied.
void level_start_player();
