// Wall surfaces and the textures attached to walls in the OpenGL world mesh.
#include "render_gl/world_mesh.h"

int32_t gl_sky_offset = 0;

int64_t gl_build_walls(int64_t first) { return first; }
int64_t gl_build_wall_extras(int64_t first) { return first; }
