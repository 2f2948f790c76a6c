// Placeholder: stands for player movement until it is built; the player stands still.
#include "world/move.h"

void world_tick_player() {}
