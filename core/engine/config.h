// The settings store and the settings file beside the program.
#pragma once

// Sets the settings file's path from the program path.
void cfg_set_path(const char* program_path);
// Applies the settings file, or the launcher's defaults when there is none
// and the game was found beside the program.
void cfg_load_startup();
