// Shared between the panel's drawing and its settings save.
#pragma once

// 1 while the OpenGL world is drawn.
int panel_opengl_world();
// 1 while the frame-rate counter is shown.
int panel_fps_shown();
