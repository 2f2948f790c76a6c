// The OpenGL renderer: its start-up on the game window, the plane-sized
// textures, the teardown, the presentation of the plane and the table through
// which the engine loop and the platform layer reach it.
#pragma once
#include <cstdint>

#include "render_gl/compositor.h"
#include "render_gl/context.h"

struct PlatRenderer;

// Creates the context on the window and everything the renderer draws with;
// 1, or 0 with everything made so far destroyed.
int gl_init(SDL_Window* window, int width, int height);
// Makes the context current on its window when both exist.
void gl_make_current();
// Re-specifies the plane-sized textures for a new plane size; 0 without a
// context or window or for a size below 1.
int gl_resize_plane(int width, int height);
// Destroys every OpenGL object, empties the texture cache and destroys the context.
void gl_shutdown();
// Where the plane is shown: the whole window with -WS and -SHUD, else the letterbox.
void gl_picture_rect(int window_w, int window_h, int plane_w, int plane_h, int32_t out[4]);

// The renderer's table (core/platform/plat_video.h): its frame, its context
// on the window and the presentation.
const PlatRenderer& gl_renderer();

// Test seams: the entry-point resolver (null: SDL's loader) and a program's
// replacement sources (null sources: the built-in ones).
void gl_set_resolver(GlResolver resolve);
void gl_set_program_source(const char* program_name, const char* vertex_source, const char* fragment_source);
