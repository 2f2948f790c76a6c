// The world mesh's arrays, the quad emitter, flat texture coordinates and
// the frame's mesh builder.
#include "render_gl/world_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render_gl/mesh.h"
#include "render_gl/texture.h"
#include "render_gl/tri_alloc.h"
#include "render_gl/world_frame.h"
#include "render_sw/view.h"
#include "script/base/records.h"
#include "world/records/heights.h"
#include "world/records/world.h"

// Builds a frame's world geometry as one vertex array and a list of batches that name ranges of
// it. gl_build_world clears the list, queues the floors and ceilings that may be seen, emits them
// grouped by texture, then passes the next free vertex index through the wall, wall extra and
// thing builders in turn. Growing goes through the address of the shared array's pointer, so code
// here keeps indices across a growth and takes a pointer only afterwards. A shortage drops the
// piece concerned and the frame goes on.
GlBatch* gl_batches = nullptr;
int32_t gl_batch_count = 0, gl_batch_capacity = 0;
int32_t* gl_batch_firsts = nullptr;
int32_t* gl_batch_counts = nullptr;

namespace {

// The frame's geometry that did not fit: said once until a frame is built whole.
TriShortage world_shortage = {false};
// Cleared at the start of each build and set by short_of, while world_shortage outlives the frame.
// gl_build_world ends the shortage only if this is still false.
bool world_short = false;

// Gives 0 so that a caller can report a shortage and return failure in one expression.
int short_of(const char* what, const char* name = nullptr) {
  tri_shortage(&world_shortage, "%s%s", what, name ? name : "");
  world_short = true;
  return 0;
}

}  // namespace

int gl_reserve_vertices(int64_t needed) {
  GlState& g = gl_state;
  return tri_grow(&g.vertices, &g.vertex_capacity, needed, needed) ? 1 : short_of("the world's geometry");
}

int gl_reserve_quad(int64_t next) { return gl_reserve_vertices(next + 6); }

int gl_add_batch(uint32_t texture, int64_t first, int64_t count, int32_t kind) {
  // An empty range succeeds without appending, so success alone does not prove that the last batch
  // is the caller's.
  if (count == 0) return 1;
  // The draw arrays have as many entries as the list.
  int32_t firsts = gl_batch_capacity, counts = gl_batch_capacity, batches = gl_batch_capacity;
  int64_t need = int64_t{gl_batch_count} + 1;
  // The first growth picks the new size and the other two arrays are asked for exactly that. The
  // shared capacity is stored only after all three succeed, so a failure halfway leaves the old,
  // smaller figure standing for every array.
  if (!tri_grow(&gl_batch_firsts, &firsts, need, 64) || !tri_grow(&gl_batch_counts, &counts, firsts, firsts) ||
      !tri_grow(&gl_batches, &batches, firsts, firsts))
    return short_of("the world's draw batches");
  gl_batch_capacity = firsts;
  gl_batches[gl_batch_count++] = GlBatch{texture, first, count, kind, 0.0f, 0, 0};
  return 1;
}

// The run is marked closed before the batch is added, so a failed run is not tried again at the
// next close. The failed flag stays set, since neither run function clears it.
int gl_batch_run_close(GlBatchRun* run, int64_t next) {
  if (!run->open) return 1;
  run->open = false;
  int32_t before = gl_batch_count;
  if (!gl_add_batch(run->texture, run->first, next - run->first, run->kind)) {
    run->failed = true;
    return 0;
  }
  // The count is compared because an empty run adds no batch; without the check the layer would be
  // written to an earlier, unrelated batch, or before the list's start.
  if (gl_batch_count > before) gl_batches[gl_batch_count - 1].layer = run->layer;
  return 1;
}

// A run opened at vertex 100 and given another texture at vertex 112 becomes a batch of 12
// vertices from 100, and the new run starts at 112. The layer is left alone, so it carries over to
// the new run.
int gl_batch_run_use(GlBatchRun* run, uint32_t texture, int32_t kind, int64_t next) {
  if (run->open && run->texture == texture && run->kind == kind) return 1;
  int closed = gl_batch_run_close(run, next);
  run->texture = texture;
  run->kind = kind;
  run->first = next;
  run->open = true;
  return closed;
}

void gl_emit_quad(GlVertex out[6], const float tint[3], const float shade[2], float x0, float y0, float x1,
                  float y1, float bottom0, float top0, float bottom1, float top1, float column0, float column1,
                  float s_slope, float s_offset0, float s_offset1, float key) {
  auto put = [&](GlVertex* v, float x, float y, float z, float s_offset, float t) {
    v->pos[0] = x;
    v->pos[1] = y;
    v->pos[2] = z;
    // The coordinate is linear in height: slope 0.5, height 2 and offset 0.25 give 1.25. Each end
    // has its own offset, so the bitmap can be shifted between the two ends.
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
  // The second triangle reuses the bottom corner of end 0 and the top corner of end 1, so both
  // triangles have identical values along the shared diagonal.
  out[3] = out[0];
  out[4] = out[2];
  put(&out[5], x0, y0, top0, s_offset0, column0);
}

// The first coordinate follows y and the second follows x, both negated. Unrotated, with scale 16
// and no offset, y = 64 gives u = -(64 x 16) / 1024 = -1.
void gl_flat_uv(const Region* r, int ceiling, float a, float b, float* u, float* v, float x, float y) {
  float g = static_cast<float>(ceiling ? r->ceil_offs_y : r->floor_offs_y);
  float f = static_cast<float>(ceiling ? r->ceil_offs_x : r->floor_offs_x);
  Fixed angle = ceiling ? r->ceil_angle : r->floor_angle;
  if (angle == 0) {
    *u = -(y * a + g) / 1024.0f;
    *v = -(x * b + f) / 1024.0f;
    return;
  }
  // The angle is in 1/1024 radian. Sine and cosine are cut towards zero to whole 1/1024 steps:
  // angle 804 gives 724/1024 and 723/1024.
  double e = angle / 1024.0;
  float c = static_cast<float>(std::trunc(1024.0 * std::cos(e)) / 1024.0);
  float s = static_cast<float>(std::trunc(1024.0 * std::sin(e)) / 1024.0);
  // The texture turns about the first vertex of the region's genius, or about the map origin when
  // there is none.
  float px = 0.0f, py = 0.0f;
  if (r->genius && r->genius->vertex1) {
    px = r->genius->vertex1->x / 1024.0f;
    py = r->genius->vertex1->y / 1024.0f;
  }
  float yr = c * (y - py) - s * (x - px) + py;
  float xr = c * (x - px) + s * (y - py) + px;
  // This term is zero when both scales are equal. With unequal scales on a rotated surface the
  // coordinates also depend on the camera position, so they cannot be kept from one frame to the
  // next.
  float k = (a - b) * s;
  *u = -(yr * a + g + k * (sw_setup.cam_x / 1024.0f - px)) / 1024.0f;
  *v = -(xr * b + f + k * (sw_setup.cam_y / 1024.0f - py)) / 1024.0f;
}

namespace {

// The floors and ceilings waiting to be emitted this frame.
GlSurfaceEntry* surface_list = nullptr;
int64_t surface_capacity = 0;
int64_t surface_count = 0;

int reserve_surfaces(int64_t needed) {
  if (needed > INT32_MAX) return 0;
  return tri_grow(&surface_list, &surface_capacity, needed, needed) ? 1 : short_of("the world's floors and ceilings");
}

// Regions with any of these flags skip the eye height test in queue_surfaces, so their single
// floor or ceiling height never rejects them.
constexpr uint32_t REGION_LIFT_FLAGS =
    REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND | REGION_CEIL_ASCEND | REGION_CEIL_DESCEND;

// The region whose floor (or ceiling) an outline shows.
Region* shown_region(const RegionOutline& o, int ceiling) {
  return ceiling ? mesh_pick_upper(o.region) : mesh_pick_lower(o.region);
}

// The light map over an outline's floor (TEXTURE1) or ceiling (TEXTURE2); 0 for none.
int32_t light_map_texture(const Region* own, int ceiling) {
  // The light map belongs to the outline's own region, while the surface's height and texture come
  // from shown_region, which may pick another one.
  const Texture* t = own->texture[ceiling ? 1 : 0];
  if (!t || !(t->flags & TEX_LIGHTMAP) || !t->frames) return 0;
  return static_cast<int32_t>(gl_bitmap_texture(t->frames[0].bitmap));
}

// Queues the floors (ceiling 0) or ceilings of every outline that may be seen.
void queue_surfaces(const RegionOutline* outlines, int32_t count, int ceiling, const GlCamera& camera) {
  // Entries are written without a capacity check; the caller must have reserved two per outline
  // for each call, one for the surface and one for its light map.
  for (int32_t j = 0; j < count; ++j) {
    const RegionOutline& o = outlines[j];
    if (!o.region || o.border || o.polys.triangle_count < 1) continue;
    Region* r = shown_region(o, ceiling);
    if (!r || mesh_height_between(o.region, sw_setup.eye_z)) continue;
    if (!(r->flags & REGION_LIFT_FLAGS)) {
      // A floor above the eye or a ceiling below it shows its far side and is skipped; one exactly
      // at eye height is kept.
      if (!ceiling && sw_setup.eye_z < r->floor_hgt) continue;
      if (ceiling && r->ceil_hgt < sw_setup.eye_z) continue;
    }
    int32_t box[6];
    gl_region_surface_bounds(&o, r, ceiling, box);
    if (!gl_box_distance(&camera, box)) continue;
    // GL_SKY_BATCH turns into -1 in the signed field and gets its value back when gl_build_world
    // casts it for the batch.
    surface_list[surface_count++] = {static_cast<int32_t>(gl_region_surface_texture(r, ceiling)), j, ceiling, 0};
    if (int32_t light_map = light_map_texture(o.region, ceiling))
      surface_list[surface_count++] = {light_map, j, ceiling, 1};
  }
}

// The camera's view as five planes through the eye (the one ahead and the
// four sides), each facing into the view, for boxes tested one after another.
struct ViewPlanes {
  float eye[3];
  float planes[5][3];
  // The normals are not unit length because only the sign of a product matters. With tan_h 1, a
  // point 10 ahead and 12 to the right gives 10 - 12 = -2 on the right-hand plane and is out of
  // view.
  explicit ViewPlanes(const GlCamera& c) {
    for (int k = 0; k < 3; ++k) {
      eye[k] = c.eye[k];
      planes[0][k] = c.forward[k];
      planes[1][k] = c.right[k] + c.tan_h * c.forward[k];
      planes[2][k] = c.tan_h * c.forward[k] - c.right[k];
      planes[3][k] = c.up[k] + c.tan_v * c.forward[k];
      planes[4][k] = c.tan_v * c.forward[k] - c.up[k];
    }
  }
  // Whether any of the box lo..hi (map units) may lie in view, as gl_box_distance tells.
  bool may_see(const float lo[3], const float hi[3]) const {
    float centre[3], half[3];
    for (int k = 0; k < 3; ++k) {
      centre[k] = (lo[k] + hi[k]) / 2.0f - eye[k];
      half[k] = (hi[k] - lo[k]) / 2.0f;
    }
    // Adding the half extents gives the value of the box corner farthest along the normal. If even
    // that is negative, the whole box is outside: centre -3 with extent 2 gives -1 and is
    // rejected, with extent 4 it gives 1 and stays. A box outside near an edge of the view can
    // still pass, which costs only some extra triangles.
    for (const auto& n : planes)
      if (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + std::fabs(n[0]) * half[0] +
              std::fabs(n[1]) * half[1] + std::fabs(n[2]) * half[2] <
          0)
        return false;
    return true;
  }
};

// Writes the triangles of one queued surface from `next`, those out of view
// left out (a hall's floor holds the triangles of all its pillars, most of
// them behind the eye or beside the view); the next free vertex.
int64_t emit_surface(const GlSurfaceEntry& e, const RegionOutline& o, const ViewPlanes& view, int64_t next) {
  // The caller must have made room for three vertices per triangle before this call, since the
  // write pointer is taken from the array below and nothing here grows it.
  Region* r = shown_region(o, e.ceiling);
  const Texture* t = e.lightmap ? o.region->texture[e.ceiling ? 1 : 0] : e.ceiling ? r->ceil_tex : r->floor_tex;
  float height = static_cast<float>(e.ceiling ? r->ceil_hgt : r->floor_hgt) / 1024.0f;
  float tint[3] = {1.0f, 1.0f, 1.0f};
  if (e.texture == 0) gl_region_tint(static_cast<uint32_t>(r->index), e.ceiling, tint);
  float shade[2];
  gl_surface_shade(sw_flat_level(sw_setup.light, t, r), t, shade);
  int slope = gl_region_slope_sign(r, e.ceiling);
  const PolySet& p = o.polys;
  GlVertex* out = gl_state.vertices + next;
  for (int32_t i = 0; i < p.triangle_count; ++i) {
    float corner[3][3];
    for (int k = 0; k < 3; ++k) {
      int32_t index = p.triangles[i * 3 + k];
      float x = 0.0f, y = 0.0f, z = height;
      // An index outside the vertex list leaves the corner at (0, 0, height) instead of reading
      // past the array.
      if (index >= 0 && index < p.vertex_count) {
        x = static_cast<float>(p.vertices[index * 2]) / 1024.0f;
        y = static_cast<float>(p.vertices[index * 2 + 1]) / 1024.0f;
        // On a slope each corner gets its own height from the link that shares the vertex's index;
        // without links the surface stays flat at the region's height.
        if (slope && o.links)
          z = static_cast<float>(world_lifted_height(r, e.ceiling, mesh_interp_height(&o.links[index]))) / 1024.0f;
      }
      corner[k][0] = x, corner[k][1] = y, corner[k][2] = z;
    }
    float lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min({corner[0][c], corner[1][c], corner[2][c]});
      hi[c] = std::max({corner[0][c], corner[1][c], corner[2][c]});
    }
    if (!view.may_see(lo, hi)) continue;
    for (int k = 0; k < 3; ++k) {
      float x = corner[k][0], y = corner[k][1], z = corner[k][2];
      float u = 0.0f, w = 0.0f;
      if (e.lightmap && t) {
        // A light map uses its own scale and position and ignores the region's offsets and angle.
        u = -(static_cast<float>(t->scale_x) * y + static_cast<float>(t->pos_y)) / 1024.0f;
        w = -(static_cast<float>(t->scale_y) * x + static_cast<float>(t->pos_x)) / 1024.0f;
      } else if (e.texture != 0 && t) {
        gl_flat_uv(r, e.ceiling, static_cast<float>(t->scale_x), static_cast<float>(t->scale_y), &u, &w, x, y);
      }
      *out++ = GlVertex{{x, y, z}, {u, w}, {tint[0], tint[1], tint[2]}, {shade[0], shade[1]}, 0.0f};
    }
  }
  return next + (out - (gl_state.vertices + next));
}

}  // namespace

void gl_region_tint(uint32_t index, int ceiling, float tint[3]) {
  // The multiplication spreads neighbouring indices over the colour bytes. Floor channels lie
  // between 0.35 and 1, and ceilings are darkened to 0.7 of that. Floor 1 has low byte 177, so its
  // first channel is 177 x 0.65 / 255 + 0.35, about 0.80.
  uint32_t h = index * 0x9E3779B1u + (ceiling ? 0x9E3779B9u : 0u);
  for (int c = 0; c < 3; ++c) {
    tint[c] = static_cast<float>((h >> (8 * c)) & 0xFF) * 0.65f / 255.0f + 0.35f;
    if (ceiling) tint[c] *= 0.7f;
  }
}

void gl_object_tint(int32_t number, float tint[3]) {
  uint32_t h = static_cast<uint32_t>(number) * 0x85EBCA77u + 0x85EBCA6Bu;
  for (int c = 0; c < 3; ++c) tint[c] = static_cast<float>((h >> (8 * c)) & 0xFF) * 0.7f / 255.0f + 0.3f;
}

void gl_surface_shade(int64_t level, const Texture* t, float shade[2]) {
  shade[0] = static_cast<float>(level);
  // The bound is the radiance divided by 64, capped at 16 and negated: 640 gives -10 and 2048
  // gives -16.
  shade[1] = t ? static_cast<float>(-std::min<int64_t>(int64_t{t->radiance} >> 6, 16)) : 0.0f;
}

uint32_t gl_region_surface_texture(Region* r, int ceiling) {
  Texture* t = ceiling ? r->ceil_tex : r->floor_tex;
  if (!t) return 0;
  if (t->flags & TEX_SKY) {
    // The sky is prepared here, but the marker is returned in place of a texture name, so sky
    // surfaces fall into one group.
    gl_sky_texture(t);
    return GL_SKY_BATCH;
  }
  if (!t->frames || !t->frames[0].bitmap) return 0;
  return gl_texture_for_surface(t, ceiling ? r->ceil_pixels : r->floor_pixels, t->frames[0].bitmap);
}

uint32_t gl_bitmap_texture(const Bitmap* b) {
  if (!b || !b->pixels) return 0;
  int32_t i = gl_texture_for_bitmap(b->pixels, b->height, b->width);
  return i < 0 ? 0 : gl_texture_cache[i].texture;
}

int64_t gl_build_world() {
  RegionOutline* outlines = nullptr;
  int32_t count = gl_region_outlines(&outlines);
  // Reset before the early return below, so that a frame with nothing to draw does not keep the
  // last frame's batches.
  gl_batch_count = 0;
  world_short = false;
  GlCamera camera;
  gl_camera_basis(&camera);
  ViewPlanes view(camera);
  gl_set_stack_reference(sw_setup.eye_z);

  int64_t triangles = 0;
  for (int32_t j = 0; outlines && j < count; ++j) triangles += std::max(outlines[j].polys.triangle_count, 0);
  if (!outlines || count < 1 || triangles == 0) return 0;
  // Room for the floors, the ceilings and about as much again, taken when it can be.
  tri_grow(&gl_state.vertices, &gl_state.vertex_capacity, 6 * triangles, 6 * triangles);

  surface_count = 0;
  // Four entries per outline cover floor, ceiling and a light map for each. If they cannot be had,
  // the queue stays empty and the walls and things are still built.
  if (reserve_surfaces(4 * int64_t{count})) {
    queue_surfaces(outlines, count, 0, camera);
    queue_surfaces(outlines, count, 1, camera);
  }

  // Surfaces of one texture and kind share a batch, in the order they were
  // queued; one that finds no room is left out.
  int64_t next = 0;
  // Each pass takes the first entry not yet emitted and gathers its matches from the rest.
  // Textures queued as 7, 9, 7 give a batch of both 7s, then one of 9.
  for (int64_t i = 0; i < surface_count; ++i) {
    if (surface_list[i].outline < 0) continue;
    GlSurfaceEntry group = surface_list[i];
    int64_t first = next;
    for (int64_t k = i; k < surface_count; ++k) {
      GlSurfaceEntry& e = surface_list[k];
      if (e.outline < 0 || e.texture != group.texture || e.lightmap != group.lightmap) continue;
      const RegionOutline& o = outlines[e.outline];
      // Room is checked for the full triangle count although culling may use less. A surface that
      // does not fit leaves next unchanged and is still marked as emitted, so the outer loop does
      // not retry it.
      if (tri_grow(&gl_state.vertices, &gl_state.vertex_capacity, next + 3 * int64_t{o.polys.triangle_count}, next))
        next = emit_surface(e, o, view, next);
      else
        short_of(e.ceiling ? "the ceiling of region " : "the floor of region ", o.region->name ? o.region->name : "?");
      e.outline = -1;
    }
    // Without a batch nothing would draw these vertices, so next goes back and the following group
    // overwrites them.
    if (!gl_add_batch(static_cast<uint32_t>(group.texture), first, next - first, group.lightmap ? 1 : 0)) next = first;
  }

  next = gl_build_walls(next);
  int32_t before_extras = gl_batch_count;
  next = gl_build_wall_extras(next);
  // The extras are recognised by their place in the list, so their builder must only append
  // batches.
  for (int32_t i = before_extras; i < gl_batch_count; ++i) gl_batches[i].offset = 1;
  next = gl_build_things(next);
  if (!world_short) tri_shortage_over(&world_shortage);
  return next;
}

void gl_mesh_free() {
  tri_free(gl_batches);
  tri_free(gl_batch_firsts);
  tri_free(gl_batch_counts);
  // Pointers and capacities are cleared together, so a later build would start from empty arrays
  // and not from freed memory.
  gl_batches = nullptr;
  gl_batch_firsts = gl_batch_counts = nullptr;
  gl_batch_count = gl_batch_capacity = 0;
  tri_free(surface_list);
  surface_list = nullptr;
  surface_capacity = surface_count = 0;
}
