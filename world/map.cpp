// Placeholder: stands for the map reader until it is built; every map reads as empty.
#include "world/map.h"

int map_load(const char*) { return 0; }
