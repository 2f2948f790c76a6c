// The OpenGL world pass of a frame: the world key and texture pre-upload,
// the viewport and camera, the batch order and draw, and screen-space
// ambient occlusion.
#pragma once
#include <cstdint>

#include "render_gl/mesh.h"
#include "render_gl/world_mesh.h"

// The loaded world as the OpenGL caches know it.
struct GlWorldKey {
  Region* regions;
  uint32_t generation;
};
extern GlWorldKey gl_world_key;
// Set once the window was cleared for the world this frame; the compositor clears it.
extern int32_t gl_world_drawn;
// Scale x, scale y, offset x, offset y, widen x, widen y of the view inside the viewport.
extern float gl_ndc_map[6];
// The last projection matrix (column-major).
extern float gl_proj[16];

void gl_draw_world();
void gl_alloc_target_texture(uint32_t texture, int32_t internal_format, int32_t width, int32_t height,
                             uint32_t format, uint32_t type);
// The view rectangle in window pixels, y from the bottom, inside the plane's letterbox.
int gl_view_rect_letterboxed(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void gl_camera_matrices(float mvp[16], float* projection);
// The culling camera of the mesh builders.
void gl_camera_basis(GlCamera* camera);
// Negative when a is drawn before b.
int gl_compare_batches(const GlBatch* a, const GlBatch* b);
