// The OpenGL world pass.
#include "render_gl/world_frame.h"

#include <algorithm>

#include "render_sw/sw.h"

GlWorldKey gl_world_key = {nullptr, 0};
int32_t gl_world_drawn = 0;
float gl_ndc_map[6] = {1, 1, 0, 0, 1, 1};
float gl_proj[16] = {};

void gl_camera_basis(GlCamera* camera) {
  float t = std::max(sw_vert_tan, 10) / 2048.0f;
  float direction[2] = {sw_cos / 1024.0f, sw_sin / 1024.0f};
  float right[2] = {sw_sin / 1024.0f, -sw_cos / 1024.0f};
  float slope = -2.0f * std::max(t, 0.01f) * sw_cam_tilt / 1024.0f;
  float tan_h = std::max(std::max(0.01f, sw_tan_half_arc / 1024.0f) * gl_ndc_map[4], 0.01f);
  float tan_v = std::max(t * gl_ndc_map[5], 0.01f);
  gl_make_camera(camera, direction, right, sw_cam_x / 1024.0f, sw_cam_y / 1024.0f, sw_eye_z / 1024.0f, slope,
                 tan_h, tan_v);
}

// Not drawn yet: the world pass comes with the frame.
void gl_draw_world() {}
