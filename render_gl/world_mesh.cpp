// The world mesh's arrays, the quad emitter, flat texture coordinates and
// the frame's mesh builder.
#include "render_gl/world_mesh.h"

#include <cmath>
#include <cstdlib>

#include "render_sw/sw.h"
#include "world/world.h"

GlBatch* gl_batches = nullptr;
int32_t gl_batch_count = 0, gl_batch_capacity = 0;
int32_t* gl_batch_firsts = nullptr;
int32_t* gl_batch_counts = nullptr;

int gl_reserve_vertices(int64_t needed) {
  GlState& g = gl_state;
  if (needed <= g.vertex_capacity) return 1;
  if (needed > INT32_MAX) return 0;
  void* grown = std::realloc(g.vertices, static_cast<size_t>(needed) * sizeof(GlVertex));
  if (!grown) return 0;
  g.vertices = static_cast<GlVertex*>(grown);
  g.vertex_capacity = static_cast<int32_t>(needed);
  return 1;
}

int gl_reserve_quad(int64_t next) {
  if (next + 6 <= gl_state.vertex_capacity) return 1;
  return gl_reserve_vertices(2048 + 2 * static_cast<int64_t>(gl_state.vertex_capacity));
}

int gl_add_batch(uint32_t texture, int64_t first, int64_t count, int32_t kind) {
  if (count == 0) return 1;
  if (gl_batch_count == gl_batch_capacity) {
    int32_t capacity = gl_batch_capacity ? gl_batch_capacity * 2 : 64;
    auto* batches = static_cast<GlBatch*>(std::realloc(gl_batches, sizeof(GlBatch) * capacity));
    if (!batches) return 0;
    gl_batches = batches;
    auto* firsts = static_cast<int32_t*>(std::realloc(gl_batch_firsts, sizeof(int32_t) * capacity));
    if (!firsts) return 0;
    gl_batch_firsts = firsts;
    auto* counts = static_cast<int32_t*>(std::realloc(gl_batch_counts, sizeof(int32_t) * capacity));
    if (!counts) return 0;
    gl_batch_counts = counts;
    gl_batch_capacity = capacity;
  }
  gl_batches[gl_batch_count++] = GlBatch{texture, first, count, kind, 0.0f, 0, 0};
  return 1;
}

void gl_emit_quad(GlVertex out[6], const float tint[3], const float shade[2], float x0, float y0, float x1,
                  float y1, float bottom0, float top0, float bottom1, float top1, float column0, float column1,
                  float s_slope, float s_offset0, float s_offset1, float key) {
  auto put = [&](GlVertex* v, float x, float y, float z, float s_offset, float t) {
    v->pos[0] = x;
    v->pos[1] = y;
    v->pos[2] = z;
    v->uv[0] = s_slope * z + s_offset;
    v->uv[1] = t;
    for (int i = 0; i < 3; ++i) v->col[i] = tint[i];
    v->shade[0] = shade[0];
    v->shade[1] = shade[1];
    v->key = key;
  };
  put(&out[0], x0, y0, bottom0, s_offset0, column0);
  put(&out[1], x1, y1, bottom1, s_offset1, column1);
  put(&out[2], x1, y1, top1, s_offset1, column1);
  out[3] = out[0];
  out[4] = out[2];
  put(&out[5], x0, y0, top0, s_offset0, column0);
}

void gl_flat_uv(const Region* r, int ceiling, float a, float b, float* u, float* v, float x, float y) {
  float g = static_cast<float>(ceiling ? r->ceil_offs_y : r->floor_offs_y);
  float f = static_cast<float>(ceiling ? r->ceil_offs_x : r->floor_offs_x);
  Fixed angle = ceiling ? r->ceil_angle : r->floor_angle;
  if (angle == 0) {
    *u = -(y * a + g) / 1024.0f;
    *v = -(x * b + f) / 1024.0f;
    return;
  }
  double e = angle / 1024.0;
  float c = static_cast<float>(std::trunc(1024.0 * std::cos(e)) / 1024.0);
  float s = static_cast<float>(std::trunc(1024.0 * std::sin(e)) / 1024.0);
  float px = 0.0f, py = 0.0f;
  if (r->genius && r->genius->vertex1) {
    px = r->genius->vertex1->x / 1024.0f;
    py = r->genius->vertex1->y / 1024.0f;
  }
  float yr = c * (y - py) - s * (x - px) + py;
  float xr = c * (x - px) + s * (y - py) + px;
  float k = (a - b) * s;
  *u = -(yr * a + g + k * (sw_cam_x / 1024.0f - px)) / 1024.0f;
  *v = -(xr * b + f + k * (sw_cam_y / 1024.0f - py)) / 1024.0f;
}

int64_t gl_build_world() {
  // Floors and ceilings are not built yet.
  gl_batch_count = 0;
  return 0;
}

void gl_mesh_free() {
  std::free(gl_batches);
  std::free(gl_batch_firsts);
  std::free(gl_batch_counts);
  gl_batches = nullptr;
  gl_batch_firsts = gl_batch_counts = nullptr;
  gl_batch_count = gl_batch_capacity = 0;
}
