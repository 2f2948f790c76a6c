// The OpenGL renderer.
#pragma once

// 1 when an OpenGL 3.3 context is available.
int gl_available();
