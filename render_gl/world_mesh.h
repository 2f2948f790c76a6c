// The OpenGL world mesh of one frame: the vertex array every builder writes
// into, the draw batches over it, the quad emitter and the builders of
// floors and ceilings, walls, attached textures, things and models.
#pragma once
#include <cstdint>

#include "render_gl/context.h"

struct Bitmap;
struct Region;
struct Texture;
struct WorldObject;

constexpr uint32_t GL_SKY_BATCH = 0xFFFFFFFFu;  // batch texture of the composed sky

// One run of vertices drawn with one state.
struct GlBatch {
  uint32_t texture;   // OpenGL name, 0 untextured, GL_SKY_BATCH the sky
  int64_t first;      // first vertex
  int64_t count;      // vertex count
  int32_t kind;       // 0 opaque, 1 light map, 2 translucent
  float depth_key;    // filled by the world pass
  int32_t offset;     // 1: drawn with polygon offset
  int32_t layer;      // 1: the player's overlay model
};

// A floor or ceiling waiting to be emitted.
struct GlSurfaceEntry {
  int32_t texture;
  int32_t outline;    // -1 once emitted
  int32_t ceiling;
  int32_t lightmap;
};
static_assert(sizeof(GlSurfaceEntry) == 16, "surface entries are 16 bytes");

// The batch list and its two parallel arrays for glMultiDrawArrays.
extern GlBatch* gl_batches;
extern int32_t gl_batch_count, gl_batch_capacity;
extern int32_t* gl_batch_firsts;
extern int32_t* gl_batch_counts;

// The vertex array is gl_state.vertices with gl_state.vertex_capacity
// vertices; it only grows. 1 when it holds at least `needed` vertices.
int gl_reserve_vertices(int64_t needed);
// Makes room for 6 more vertices after `next`, growing by 2048 + twice the
// capacity when they do not fit; 0 when memory runs out.
int gl_reserve_quad(int64_t next);

// Appends a batch (depth key 0, offset 0, layer 0); count 0 adds nothing.
// 1, or 0 when the list cannot grow.
int gl_add_batch(uint32_t texture, int64_t first, int64_t count, int32_t kind);

// The run of vertices a builder is filling: it becomes one batch when the
// texture or the kind changes, or when the builder closes it.
struct GlBatchRun {
  uint32_t texture = 0;
  int32_t kind = 0;
  int64_t first = 0;
  int32_t layer = 0;    // given to every batch the run closes
  bool open = false;
  bool failed = false;  // a batch could not be added
};
// Keeps the run when texture and kind are the same, else closes it at `next`
// and opens another there; 0 when the closed run could not become a batch
// (the new run is open all the same).
int gl_batch_run_use(GlBatchRun* run, uint32_t texture, int32_t kind, int64_t next);
// Closes an open run as the batch of its vertices up to `next`; 0 when the
// batch list cannot grow.
int gl_batch_run_close(GlBatchRun* run, int64_t next);

// Two triangles from end 0 (x0, y0) to end 1 (x1, y1), each end with its
// bottom and top height; s = s_slope x height + the end's s offset runs up a
// bitmap column, t is the end's texel column.
void gl_emit_quad(GlVertex out[6], const float tint[3], const float shade[2], float x0, float y0, float x1,
                  float y1, float bottom0, float top0, float bottom1, float top1, float column0, float column1,
                  float s_slope, float s_offset0, float s_offset1, float key);

// Texture coordinate of a floor (ceiling 0) or ceiling point (x, y in map units).
void gl_flat_uv(const Region* region, int ceiling, float scale_x, float scale_y, float* u, float* v, float x,
                float y);

// Builds the frame's mesh and batch list; the vertex count, 0 when there is
// nothing to draw or memory runs out.
int64_t gl_build_world();
// Each continues the vertex array from `first` and gives the next free vertex.
int64_t gl_build_walls(int64_t first);
int64_t gl_build_wall_extras(int64_t first);
int64_t gl_build_things(int64_t first);

// Pieces the builders share.
// The colour of an untextured floor or ceiling, from its region's index.
void gl_region_tint(uint32_t index, int ceiling, float tint[3]);
// The colour of an untextured wall or thing, from its number.
void gl_object_tint(int32_t number, float tint[3]);
// The shade of a surface: its light level (view.h's of its kind) and the
// lower bound its texture's RADIANCE gives (none without a texture).
void gl_surface_shade(int64_t level, const Texture* texture, float shade[2]);
// The texture of a region's floor or ceiling pixels: 0 untextured,
// GL_SKY_BATCH the composed sky.
uint32_t gl_region_surface_texture(Region* region, int ceiling);
// A bitmap's texture, its columns as texture rows; 0 when none results.
uint32_t gl_bitmap_texture(const Bitmap* bitmap);

// The vertical sky offset the wall builder keeps for the sky pass.
extern int32_t gl_sky_offset;

// Frees the vertex array, the batch list and the surface list (at shutdown).
void gl_mesh_free();
