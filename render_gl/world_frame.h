// The OpenGL world pass of a frame: the world key and texture pre-upload,
// the viewport and camera, the batch order and draw, and screen-space
// ambient occlusion.
#pragma once
#include <cstdint>

#include "render_gl/mesh.h"
#include "render_gl/world_mesh.h"

// Set once the window was cleared for the world this frame; the compositor clears it.
extern int32_t gl_world_drawn;
// Scale x, scale y, offset x, offset y, widen x, widen y of the view inside the viewport.
extern float gl_ndc_map[6];
// The last projection matrix (column-major).
extern float gl_proj[16];

// The screen-space ambient occlusion targets: scene, AO and blur framebuffers,
// scene colour and depth at window size, AO and blur at half size. Made on
// the first -SSAO frame, kept until the renderer shuts down.
struct GlSsaoTargets {
  uint32_t scene_fbo, ao_fbo, blur_fbo;
  uint32_t scene_colour, scene_depth, ao_tex, blur_tex;
  int32_t width, height, half_width, half_height;
  int32_t bound;            // the scene framebuffer is bound for this frame
  int32_t view_valid;       // the world was drawn this frame into `viewport`
  int32_t viewport[4];      // x, y, width, height in window pixels
};
extern GlSsaoTargets gl_ssao;

void gl_draw_world();
// Test seam: the mesh builder the pass calls (null: gl_build_world).
void gl_set_world_builder(int64_t (*build)());
// Deletes the SSAO targets (the context still current); at shutdown.
void gl_world_frame_free();
void gl_alloc_target_texture(uint32_t texture, int32_t internal_format, int32_t width, int32_t height,
                             uint32_t format, uint32_t type);
// The view rectangle in window pixels, y from the bottom, inside the plane's letterbox.
int gl_view_rect_letterboxed(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// Where a plane of plane_w x plane_h is shown at its display aspect (a width
// under 401 and a height under 301 count double) in a window of window_w x
// window_h: {x, y from the bottom, width, height}.
void gl_letterbox_rect(int32_t window_w, int32_t window_h, int32_t plane_w, int32_t plane_h, int32_t out[4]);
// The plane's view rectangle {x, y from the top, width, height} placed in a
// picture rectangle {x, y from the bottom, width, height}: {x, y from the
// bottom, width, height} in window pixels; 0 when the result is empty.
int gl_view_in_picture(const int32_t picture[4], int32_t plane_w, int32_t plane_h, const int32_t view[4],
                       int32_t out[4]);
// The camera the world is drawn with: the view rectangle spans tan_h and
// tan_v about its forward vector.
void gl_view_camera(GlCamera* camera);
void gl_camera_matrices(float mvp[16], float* projection);
// The culling camera of the mesh builders.
void gl_camera_basis(GlCamera* camera);
// Negative when a is drawn before b.
int gl_compare_batches(const GlBatch* a, const GlBatch* b);
