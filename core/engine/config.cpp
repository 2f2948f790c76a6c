// Placeholder: stands for the settings store until it is built; there are no settings.
#include "core/engine/config.h"

void cfg_set_path(const char*) {}
void cfg_load_startup() {}
