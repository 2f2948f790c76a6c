// Placeholder: stands for the world tick until it is built; nothing moves.
#include "world/tick.h"

void world_tick_objects() {}
