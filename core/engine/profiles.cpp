// Placeholder: stands for profiles and known games until they are built; no game is known.
#include "core/engine/profiles.h"

const char* prof_known_script_for(const char*) { return nullptr; }
int prof_find_known_game(const char*, char*, char*) { return 0; }
void prof_load() {}
