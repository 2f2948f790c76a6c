// Region meshes for the OpenGL world: per-world outlines of every region
// (floor and ceiling triangles, bounding box, the wall each mesh vertex lies
// on), the border region, open intervals of region stacks and the wall spans
// between two sides, bounds for culling, the camera and culling helpers, and
// the shade ramp and RGBA palette the shaders use.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "render_gl/triangulate.h"

struct Region;
struct Vertex;
struct WorldObject;

// A mesh vertex lies at `from` + fraction / 1024 of the way to `to`.
struct VertexLink {
  Vertex* from;
  Vertex* to;
  int32_t fraction;  // 0..1024
};

// A wall vertex as it stood when the outline was built.
struct OutlineWallVertex {
  Vertex* vertex;
  int32_t x, y;
};

struct RegionOutline {
  Region* region;
  PolySet polys;
  int32_t min_x, min_y, max_x, max_y;  // box of the mesh vertices
  VertexLink* links;                   // one per mesh vertex
  int32_t border;                      // 1 for the outside of the map
  OutlineWallVertex* wall_vertices;
  int32_t wall_vertex_count;
};

// An open interval of a region stack.
struct StackInterval {
  int32_t low, high;
  Region* below;      // the region whose surface bounds the interval below
  Region* above;      // and above
  uint8_t low_kind;   // 0 a floor, 1 a ceiling
  uint8_t high_kind;
};

// The camera of the OpenGL world frame.
struct GlCamera {
  float eye[3];
  float forward[3];
  float up[3];
  float right[3];
  float tan_h, tan_v;
};

// Outline cache: built for one region list and world generation.
extern RegionOutline* gl_outlines;
extern int32_t gl_outline_count;
extern Region* gl_outline_key;
extern uint32_t gl_outline_generation;
extern int32_t gl_stack_reference;

// The outlines of the current world (count returned), built or refreshed as needed.
int32_t gl_region_outlines(RegionOutline** out);
void gl_flats_free();

// 0 when the region cannot be triangulated; out of memory, also one console line.
int mesh_build_region(RegionOutline* outline, Region* region);
// The triangle count, 0, or -1 (contours that do not close, or memory ran out).
int mesh_build_polygons(Region* region, PolySet* set);
// The arrays below are tri_alloc memory (render_gl/tri_alloc.h), freed by the
// caller with tri_free; a refused allocation gives none.
// Edge list of a region; the edge count.
int32_t mesh_collect_edges(Region* region, TriEdge** out);
// Distinct wall vertices of a region; their count.
int32_t mesh_collect_walls(Region* region, OutlineWallVertex** out);
// Links for count points (x, y pairs); the number of points linked, or -1
// when memory runs out.
int32_t mesh_triangle_walls(Region* region, const int32_t* points, int32_t count, VertexLink** out);
// The map vertex at each point, or null; the number found.
int32_t mesh_match_edges_walls(Region* region, const int32_t* points, int32_t count, Vertex** out);
Fixed mesh_interp_height(const VertexLink* link);
void mesh_mark_largest(RegionOutline* outlines, int32_t count);

Region* mesh_pick_lower(Region* region);
Region* mesh_pick_upper(Region* region);
int mesh_height_between(Region* region, Fixed height);
int gl_region_slope_sign(const Region* region, int ceiling);
int gl_stack_intervals(Region* region, Fixed slope_offset, int sloped, StackInterval* out, int max);
int gl_wall_spans(Region* a, Region* b, Fixed slope_offset, int sloped, StackInterval* out, int max);
void gl_set_stack_reference(Fixed height);

// Boxes {x0, y0, z0, x1, y1, z1}.
void gl_region_surface_bounds(const RegionOutline* outline, const Region* region, int ceiling, int32_t box[6]);
void gl_wall_bounds(const WorldObject* wall, int32_t box[6]);

// 32 entries of red, green, blue ratios x 1024.
void gl_ramp_from_shades(const uint8_t* shade_centre, const uint8_t* palette, int32_t ramp[96]);
void gl_palette_to_rgba(const uint8_t* palette, uint8_t rgba[1024]);

void gl_make_camera(GlCamera* camera, const float direction[2], const float right[2], float eye_x, float eye_y,
                    float eye_z, float slope, float tan_h, float tan_v);
int gl_box_distance(const GlCamera* camera, const int32_t box[6]);
// Rectangles {x, y, w, h}; out {scale x, scale y, offset x, offset y, widen x, widen y}.
void gl_rect_ndc_map(const int32_t inner[4], const int32_t outer[4], float out[6]);
int gl_cut_quad_at_height(float corner_x[4], float corner_y[4], float corner_h[4], float eye_x, float eye_y,
                          float eye_h, float x0, float y0, float x1, float y1, float h0, float l0, float h1,
                          float l1);
