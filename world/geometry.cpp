// Placeholder: stands for geometry and heights until they are built; objects keep the heights the map gave them.
#include "world/geometry.h"

void world_update_object_heights(WorldObject*, int) {}
