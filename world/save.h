// Save games: full saves, info saves and their file names.
#pragma once
#include <cstddef>

#include "core/types.h"

// 1 saved; -1 no buffer or the file not created; -2 the folder not made or the file not written.
int save_game_full(const char* name, Fixed number);
int save_game_info(const char* name, Fixed number);
// 2 another level was loaded, 3 the running level kept; -1 the file cannot be
// opened; -2 no such file, an empty file or an unknown version; -4 a section
// offset does not match; -6 a wrong end mark; or a failed level load.
int save_load_full(const char* name, Fixed number);
// 2 loaded; -1, -2, -4, -6 as above.
int save_load_info(const char* name, Fixed number);
// The file's path for the game name, the slot and the extension into path:
// 0, or -1 when the folder cannot be made (writing), -2 when the file is
// missing or empty (reading).
int save_make_path(const char* name, Fixed number, int for_writing, const char* extension, char* path,
                   size_t path_size);

// The level-change snapshot of screen objects and views: taken before the
// world is released, restored (and freed) after the new map and script are
// compiled. Restoring gives 0, or -1 for a null or mismatched snapshot.
struct SaveBuffer;
SaveBuffer* save_snapshot_take();
int save_snapshot_restore(SaveBuffer* snapshot);
// Frees a snapshot that will not be restored; gives null.
SaveBuffer* save_snapshot_free(SaveBuffer* snapshot);
