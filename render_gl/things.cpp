// Things, actors, models and the player's overlay model in the OpenGL world mesh.
#include "render_gl/world_mesh.h"

int64_t gl_build_things(int64_t first) { return first; }
