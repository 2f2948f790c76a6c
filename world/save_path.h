// The files of saves, demo tapes, screenshots and a script's text files: their
// names in the save folder, which a name from a script never leaves.
#pragma once
#include <cstddef>

#include "core/types.h"

// The longest path of such a file.
constexpr size_t SAVE_PATH_MAX = 259;

// The file's path for the game name, the slot and the extension into path:
// 0, or -1 when the folder cannot be made or the name or folder is refused
// (writing), -2 when the file is missing or empty or the name is refused
// (reading). A refused name is reported once. Writing makes the save folder
// with the folders above it.
int save_make_path(const char* name, Fixed number, int for_writing, const char* extension, char* path,
                   size_t path_size);
// Whether a file name from a script is a plain name, without a folder, a : or
// ..; a refused name is reported once.
bool save_name_allowed(const char* name);
