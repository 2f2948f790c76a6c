// Placeholder: stands for the OpenGL renderer until it is built; no context.
#include "render_gl/gl.h"

int gl_available() { return 0; }
