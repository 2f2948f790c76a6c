// Wall surfaces and the textures attached to walls in the OpenGL world mesh.
#include "render_gl/walls.h"

#include <algorithm>
#include <cmath>

#include "core/fixcell.h"
#include "render_gl/texture.h"
#include "render_gl/world_frame.h"
#include "render_sw/view.h"
#include "script/base/records.h"
#include "world/records/heights.h"
#include "world/records/world.h"

int32_t gl_sky_offset = 0;

namespace {

constexpr float kNearPlane = 0.02f;
constexpr float kFarPlane = 8192.0f;
constexpr float kMinDecal = 0.0001f;

// A region's floor or ceiling at a wall end whose vertex has height offset z.
int32_t surface_height(const Region* r, int ceiling, Fixed z) {
  return fix_saturate32(world_lifted_height(r, ceiling, z));
}

// Entries of a texture's frame table: FLIC, text and model textures keep one.
int64_t frame_table_size(const Texture* t) {
  if (t->flags & TEX_ONE_FRAME) return 1;
  return int64_t(std::max(t->sides, 1)) * std::max(t->cycles, 1);
}

// Texel columns at vertex 1 (t0) and vertex 2 (t1).
void wall_columns(const WorldObject* o, float* t0, float* t1) {
  float far_column = float(int64_t(o->size_x) + o->target_x) / 1024.0f;
  float near_column = float(o->target_x) / 1024.0f;
  if (o->state1 & OBJ_S1_MIRRORED) std::swap(far_column, near_column);
  *t0 = far_column;
  *t1 = near_column;
}

// Room for one more quad at *n; false when the vertex array cannot grow.
bool reserve(int64_t n) { return gl_reserve_quad(n) != 0; }

void set_vertex(GlVertex* v, float x, float y, float z, float s, float t, const float tint[3],
                const float shade[2], float key) {
  v->pos[0] = x;
  v->pos[1] = y;
  v->pos[2] = z;
  v->uv[0] = s;
  v->uv[1] = t;
  for (int i = 0; i < 3; ++i) v->col[i] = tint[i];
  v->shade[0] = shade[0];
  v->shade[1] = shade[1];
  v->key = key;
}

// How a floor or ceiling of a region is drawn: its texture, tint and shade.
struct FlatLook {
  uint32_t texture;
  const Texture* source;
  float tint[3];
  float shade[2];
};

FlatLook flat_look(Region* r, int ceiling) {
  FlatLook look = {};
  Texture* t = ceiling ? r->ceil_tex : r->floor_tex;
  look.source = t;
  look.texture = gl_region_surface_texture(r, ceiling);
  if (look.texture)
    look.tint[0] = look.tint[1] = look.tint[2] = 1.0f;
  else
    gl_region_tint(uint32_t(r->index), ceiling, look.tint);
  gl_surface_shade(sw_flat_level(sw_setup.light, t, r), t, look.shade);
  return look;
}

// What one wall draws with, fixed before its sides are built.
struct WallLook {
  uint32_t texture;      // GL_SKY_BATCH, 0 untextured, else the current bitmap's texture
  const Bitmap* bitmap;  // the current bitmap of a textured wall, null for sky and untextured
  int32_t kind;
  float t0, t1;          // texel columns at vertex 1 and vertex 2
  float s_slope, s_offset;
  float key;
  bool patches;          // an invisible wall: floor and ceiling patches instead of a surface
};

// The bitmap of one quad: by the deeper stack level of its regions when the
// texture has sides for it, else the wall's current bitmap.
const Bitmap* quad_bitmap(const WorldObject* o, const WallQuad& q, const Bitmap* current) {
  const Texture* t = o->texture;
  int64_t g = std::max(q.inside ? q.inside->stack_index : 0, q.outside ? q.outside->stack_index : 0);
  if (g <= 0 || t->sides < 4 * g) return current;
  int64_t frame = (t->flags & TEX_ONE_FRAME) ? 0 : 4 * g + int64_t(o->frame_base) + (o->cycle >> 10) - 5;
  if (frame < 0 || frame >= frame_table_size(t)) return current;
  return t->frames[frame].bitmap;
}

bool same_spans(const WallSpan* a, const WallSpan* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i].low != b[i].low || a[i].high != b[i].high || a[i].below != b[i].below || a[i].above != b[i].above)
      return false;
  return true;
}

// The floor and ceiling patches an invisible wall leaves toward the eye.
bool emit_patches(const WorldObject* o, const WallQuad* quads, int count, int64_t* n, GlBatchRun* run) {
  float x0 = o->vertex1->x / 1024.0f, y0 = o->vertex1->y / 1024.0f;
  float x1 = o->vertex2->x / 1024.0f, y1 = o->vertex2->y / 1024.0f;
  for (int i = 0; i < count; ++i) {
    const WallQuad& q = quads[i];
    if (!q.outside) continue;
    float cx[4], cy[4], ch[4];
    int cut = gl_cut_quad_at_height(cx, cy, ch, sw_setup.cam_x / 1024.0f, sw_setup.cam_y / 1024.0f,
                                    sw_setup.eye_z / 1024.0f, x0, y0, x1, y1, q.top0 / 1024.0f, q.bottom0 / 1024.0f,
                                    q.top1 / 1024.0f, q.bottom1 / 1024.0f);
    if (cut == 0) continue;
    int ceiling = cut == 1;
    Region* r = ceiling ? mesh_pick_upper(q.outside) : mesh_pick_lower(q.outside);
    FlatLook look = flat_look(r, ceiling);
    if (!reserve(*n)) return false;
    gl_batch_run_use(run, look.texture, 0, *n);
    GlVertex* v = gl_state.vertices + *n;
    static constexpr int kCorners[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k) {
      int c = kCorners[k];
      float u = 0.0f, w = 0.0f;
      if (look.texture && look.source)
        gl_flat_uv(r, ceiling, float(look.source->scale_x), float(look.source->scale_y), &u, &w, cx[c], cy[c]);
      set_vertex(&v[k], cx[c], cy[c], ch[c], u, w, look.tint, look.shade, 0.0f);
    }
    *n += 6;
  }
  return true;
}

// The quads of one side of a visible wall.
bool emit_surface(const WorldObject* o, const WallLook& look, int side, Region* near, const WallQuad* quads,
                  int count, int64_t* n, GlBatchRun* run) {
  const Texture* t = o->texture;
  float tint[3] = {1.0f, 1.0f, 1.0f};
  if (!look.texture) gl_object_tint(o->number, tint);
  float shade[2];
  gl_surface_shade(sw_wall_level(sw_setup.light, o, side, near), t, shade);
  float x0 = o->vertex1->x / 1024.0f, y0 = o->vertex1->y / 1024.0f;
  float x1 = o->vertex2->x / 1024.0f, y1 = o->vertex2->y / 1024.0f;
  bool hangs = o->flags & (OBJ_FENCE | OBJ_PORTCULLIS);
  for (int i = 0; i < count; ++i) {
    const WallQuad& q = quads[i];
    uint32_t texture = look.texture;
    float offset0 = look.s_offset, offset1 = look.s_offset;
    if (look.bitmap) {
      const Bitmap* shown = quad_bitmap(o, q, look.bitmap);
      texture = shown == look.bitmap ? look.texture : gl_bitmap_texture(shown);
      if (!texture) continue;
      if (hangs) {
        // The bitmap hangs from the span: its bottom row on the span's
        // bottom, or its top row at the span's top.
        float step = float(t->scale_y) / (1024.0f * 1024.0f);
        if (o->height < 1) {
          offset0 = -float(q.bottom0) * step;
          offset1 = -float(q.bottom1) * step;
        } else {
          const Bitmap* first = t->frames[0].bitmap;
          float rows = first ? float(first->height) : 0.0f;
          offset0 = rows - float(q.top0) * step;
          offset1 = rows - float(q.top1) * step;
        }
      }
    }
    if (!reserve(*n)) return false;
    gl_batch_run_use(run, texture, look.kind, *n);
    gl_emit_quad(gl_state.vertices + *n, tint, shade, x0, y0, x1, y1, q.bottom0 / 1024.0f, q.top0 / 1024.0f,
                 q.bottom1 / 1024.0f, q.top1 / 1024.0f, look.t0, look.t1, look.s_slope, offset0, offset1, look.key);
    *n += 6;
  }
  return true;
}

// One wall, both sides; false when the pass must end (no memory).
bool build_wall(WorldObject* o, int64_t* n, GlBatchRun* run) {
  Texture* t = o->texture;
  WallLook look = {};
  look.patches = (o->flags & OBJ_INVISIBLE) && !(o->flags & (OBJ_CURTAIN | OBJ_FENCE));
  if (t && (t->flags & TEX_SKY)) {
    gl_sky_texture(t);
    look.texture = GL_SKY_BATCH;
    gl_sky_offset = o->target_y;
  } else if (t && t->frames) {
    look.bitmap = o->bitmap && o->bitmap->pixels ? o->bitmap : t->frames[0].bitmap;
    look.texture = gl_bitmap_texture(look.bitmap);
    if (!look.texture) return true;
  } else if (!look.patches) {
    return true;
  }
  if (t) {
    wall_columns(o, &look.t0, &look.t1);
    look.s_slope = float(t->scale_y) / 1024.0f;
    look.s_offset = float(o->target_y) / 1024.0f;
  }
  look.kind = (o->flags & OBJ_TRANSPARENT) && t && (t->flags & TEX_DIAPHANOUS) ? 2 : 0;
  look.key = !(o->flags & OBJ_TRANSPARENT) ? 0.0f : t && (t->flags & TEX_GHOST) ? 2.0f : 1.0f;

  Fixed z0 = o->vertex1->z, z1 = o->vertex2->z;
  WallSpan fence0[GL_WALL_MAX_SPANS], fence1[GL_WALL_MAX_SPANS];
  int fence_count = -1;
  for (int side = 0; side < 2; ++side) {
    Region* near = side ? o->left : o->region;
    Region* far = side ? o->region : o->left;
    WallSpan spans0[GL_WALL_MAX_SPANS], spans1[GL_WALL_MAX_SPANS];
    int count0 = 0, count1 = 0;
    if (o->flags & OBJ_CURTAIN) {
      if (o->flags & OBJ_INVISIBLE) return true;
      if (near) {
        count0 = gl_stack_intervals(near, z0, 1, spans0, GL_WALL_MAX_SPANS);
        count1 = gl_stack_intervals(near, z1, 1, spans1, GL_WALL_MAX_SPANS);
      }
    } else if (o->flags & OBJ_FENCE) {
      count0 = count1 = gl_wall_stack_spans(o, near, z0, z1, spans0, spans1);
      if (side == 0) {
        fence_count = count0;
        std::copy(spans0, spans0 + count0, fence0);
        std::copy(spans1, spans1 + count1, fence1);
      } else if (count0 == fence_count && same_spans(spans0, fence0, count0) && same_spans(spans1, fence1, count1)) {
        continue;
      }
    } else {
      count0 = gl_wall_spans(near, far, z0, 1, spans0, GL_WALL_MAX_SPANS);
      count1 = gl_wall_spans(near, far, z1, 1, spans1, GL_WALL_MAX_SPANS);
    }
    if (count0 == 0 && count1 == 0) continue;
    WallQuad quads[GL_WALL_MAX_QUADS];
    int count = gl_pair_wall_spans(spans0, count0, spans1, count1, near, far, z0, z1, quads);
    bool ok = look.patches ? emit_patches(o, quads, count, n, run)
                           : emit_surface(o, look, side, near, quads, count, n, run);
    if (!ok || run->failed) return false;
  }
  return true;
}

// The eye's horizontal position in map units.
void eye_position(float* x, float* y) {
  *x = sw_setup.cam_x / 1024.0f;
  *y = sw_setup.cam_y / 1024.0f;
}

// Moves a decal corner toward the eye by `push`, or along the wall's normal
// when the eye is nearer than that.
void push_toward_eye(float* x, float* y, float push, float normal_x, float normal_y) {
  float ex, ey;
  eye_position(&ex, &ey);
  float dx = ex - *x, dy = ey - *y;
  float d = std::sqrt(dx * dx + dy * dy);
  if (d > push) {
    *x += dx / d * push;
    *y += dy / d * push;
  } else {
    *x += normal_x * push;
    *y += normal_y * push;
  }
}

// The attached textures of one wall; false when the pass must end.
bool attach_wall(const WorldObject* o, const Texture* t, const Texture* chain, int64_t* n, GlBatchRun* run) {
  float t0, t1;
  wall_columns(o, &t0, &t1);
  if (t0 == t1) return true;
  float x1 = o->vertex1->x / 1024.0f, y1 = o->vertex1->y / 1024.0f;
  float x2 = o->vertex2->x / 1024.0f, y2 = o->vertex2->y / 1024.0f;
  float dx = x2 - x1, dy = y2 - y1;
  float length = std::sqrt(dx * dx + dy * dy);
  if (!(length >= 0.0001f)) return true;
  float normal_x = -dy / length, normal_y = dx / length;
  float ex, ey;
  eye_position(&ex, &ey);
  if (normal_x * (ex - x1) + normal_y * (ey - y1) < 0) {
    normal_x = -normal_x;
    normal_y = -normal_y;
  }
  const Bitmap* wall_bitmap = t->frames[0].bitmap;
  float wall_rows = float(wall_bitmap->height);
  float wall_row_height = 1024.0f / float(t->scale_y);  // map units per wall texel row
  bool hangs = o->flags & (OBJ_FENCE | OBJ_PORTCULLIS);
  int position = 0;
  for (const Texture* a = chain; a && position < GL_WALL_MAX_CHAIN; a = a->attach, ++position) {
    if (!a->frames || !a->scale_x || !a->scale_y) continue;
    int64_t frame = 0;
    if (o->cycle >= 1024 && a->cycles == t->cycles) frame = (o->cycle >> 10) - 1;
    if (frame >= frame_table_size(a)) frame = 0;
    const Bitmap* b = a->frames[frame].bitmap;
    uint32_t texture = gl_bitmap_texture(b);
    if (!texture) continue;
    bool lightmap = a->flags & TEX_LIGHTMAP;
    int32_t kind = lightmap ? 1 : (a->flags & TEX_DIAPHANOUS) ? 2 : 0;
    float key = !lightmap && (a->flags & TEX_GHOST) ? 2.0f : 1.0f;
    float columns = float(b->width), rows = float(b->height);
    float pos_x = a->pos_x / 1024.0f, pos_y = a->pos_y / 1024.0f;
    float f0 = (pos_x - t1) / (t0 - t1);
    float f1 = (columns * float(t->scale_x) / float(a->scale_x) + pos_x - t1) / (t0 - t1);
    float decal_height = rows * 1024.0f / float(a->scale_y);
    float plain_top = (wall_rows - o->target_y / 1024.0f - pos_y) * wall_row_height;
    if (!std::isfinite(f0) || !std::isfinite(f1) || !std::isfinite(decal_height) || !std::isfinite(plain_top))
      continue;
    float middle = (f0 + f1) / 2.0f;
    // The world's lift along the wall at the decal's centre.
    auto along = [&](Fixed p2, Fixed p1) {
      double v = double(p2) + double(middle) * (double(p1) - p2);
      return fix_saturate32(int64_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0)));
    };
    Fixed offset = world_lift_along(o->vertex1, o->vertex2, along(o->vertex2->x, o->vertex1->x),
                                    along(o->vertex2->y, o->vertex1->y));
    int k = std::min(position + 1, 8);
    float ends_x[2] = {x2 + f0 * (x1 - x2), x2 + f1 * (x1 - x2)};
    float ends_y[2] = {y2 + f0 * (y1 - y2), y2 + f1 * (y1 - y2)};
    for (int e = 0; e < 2; ++e) {
      float d = std::sqrt((ex - ends_x[e]) * (ex - ends_x[e]) + (ey - ends_y[e]) * (ey - ends_y[e]));
      push_toward_eye(&ends_x[e], &ends_y[e], float(k) * gl_depth_step(d), normal_x, normal_y);
    }
    WallSpan first_side[GL_WALL_MAX_SPANS];
    int first_count = 0;
    for (int side = 0; side < 2; ++side) {
      Region* near = side ? o->left : o->region;
      Region* far = side ? o->region : o->left;
      WallSpan spans[GL_WALL_MAX_SPANS];
      // The decal lies over what the wall shows: a FENCE's spans, a
      // CURTAIN's whole face (nothing of an INVISIBLE one), else the parts
      // that close one side (not the opening).
      int count = 0;
      if (o->flags & OBJ_FENCE) {
        count = gl_wall_stack_spans(o, near, offset, offset, spans, nullptr);
      } else if (o->flags & OBJ_CURTAIN) {
        if (near && !(o->flags & OBJ_INVISIBLE)) count = gl_stack_intervals(near, offset, 1, spans, GL_WALL_MAX_SPANS);
      } else {
        count = gl_wall_spans(near, far, offset, 1, spans, GL_WALL_MAX_SPANS);
      }
      // As its fence, a decal whose second side has the first side's spans is drawn once.
      if (o->flags & OBJ_FENCE) {
        if (side == 0) {
          first_count = count;
          std::copy(spans, spans + count, first_side);
        } else if (count == first_count && same_spans(spans, first_side, count)) {
          break;
        }
      }
      const float shade[2] = {float(sw_decal_level(sw_setup.light, a, o, side, near)), float(SW_DECAL_BRIGHTEST)};
      static constexpr float kWhite[3] = {1.0f, 1.0f, 1.0f};
      for (int i = 0; i < count; ++i) {
        float bottom = spans[i].low / 1024.0f, top = spans[i].high / 1024.0f;
        float decal_top = plain_top;
        if (hangs)
          decal_top = o->height < 1 ? bottom + (wall_rows - pos_y) * wall_row_height : top - pos_y * wall_row_height;
        float low = std::max(decal_top - decal_height, bottom), high = std::min(decal_top, top);
        if (!(high - low >= kMinDecal)) continue;
        float s_slope = rows / decal_height;
        float s_offset = -(decal_top - decal_height) * s_slope;
        if (!reserve(*n)) return false;
        gl_batch_run_use(run, texture, kind, *n);
        gl_emit_quad(gl_state.vertices + *n, kWhite, shade, ends_x[0], ends_y[0], ends_x[1], ends_y[1], low, high,
                     low, high, 0.0f, columns, s_slope, s_offset, s_offset, key);
        *n += 6;
        if (run->failed) return false;
      }
    }
  }
  return true;
}

// Walls of the world object list the culling camera may see, of those that
// wanted(wall) says are worth a look.
template <typename Build, typename Wanted>
int64_t for_visible_walls(int64_t first, Build build, Wanted wanted) {
  GlCamera camera;
  gl_camera_basis(&camera);
  int64_t n = first;
  GlBatchRun run;
  int32_t visited = 0;
  for (WorldObject* o = world_objects; o && visited < GL_WALL_MAX_OBJECTS; o = o->next, ++visited) {
    if (o->flags & OBJ_THING) continue;
    if (!o->vertex1 || !o->vertex2 || !wanted(o)) continue;
    int32_t box[6];
    gl_wall_bounds(o, box);
    if (!gl_box_distance(&camera, box)) continue;
    if (!build(o, &n, &run)) break;
  }
  gl_batch_run_close(&run, n);
  return n;
}

}  // namespace

int gl_wall_stack_spans(const WorldObject* wall, Region* head, Fixed a, Fixed b, WallSpan* out0, WallSpan* out1) {
  if (!wall || !head || !out0) return 0;
  int64_t e = wall->height, h = wall->size_y;
  int n = 0;
  Region* r = head;
  for (int walked = 0; r && walked < GL_WALL_MAX_STACK && n < GL_WALL_MAX_SPANS; ++walked) {
    auto span_at = [&](Fixed o, int64_t* bottom, int64_t* top) {
      int64_t floor = world_lifted_height(r, 0, o);
      int64_t ceiling = world_lifted_height(r, 1, o);
      *bottom = floor + std::max<int64_t>(-e, 0);
      *top = std::min(floor + h - e, ceiling);
    };
    int64_t bottom_a, top_a, bottom_b, top_b;
    span_at(a, &bottom_a, &top_a);
    span_at(b, &bottom_b, &top_b);
    if (bottom_a < top_a || bottom_b < top_b) {
      out0[n] = {fix_saturate32(bottom_a), fix_saturate32(top_a), r, r, 0, 1};
      if (out1) out1[n] = {fix_saturate32(bottom_b), fix_saturate32(top_b), r, r, 0, 1};
      ++n;
    }
    if (!r->below || r->below == r) break;
    r = r->below;
  }
  return n;
}

int gl_pair_wall_spans(const WallSpan* spans0, int count0, const WallSpan* spans1, int count1, Region* near,
                       Region* far, Fixed z0, Fixed z1, WallQuad* out) {
  count0 = std::clamp(count0, 0, GL_WALL_MAX_SPANS);
  count1 = std::clamp(count1, 0, GL_WALL_MAX_SPANS);
  // A bound at the other end: its surface there, or the span's own height without a region.
  auto bound = [](const Region* r, uint8_t ceiling, Fixed z, int32_t own) {
    return r ? surface_height(r, ceiling, z) : own;
  };
  auto regions = [&](const WallSpan& s, WallQuad* q) {
    q->inside = s.below && s.low_kind == 0 ? s.below : s.above && s.high_kind == 1 ? s.above : near;
    q->outside = s.below && s.low_kind == 1 ? s.below : s.above && s.high_kind == 0 ? s.above : far;
  };
  bool paired[GL_WALL_MAX_SPANS] = {};
  int n = 0;
  for (int i = 0; i < count0 && n < GL_WALL_MAX_QUADS; ++i) {
    const WallSpan& s = spans0[i];
    WallQuad& q = out[n++];
    q.bottom0 = s.low;
    q.top0 = s.high;
    int j = 0;
    for (; j < count1; ++j) {
      const WallSpan& m = spans1[j];
      if (!paired[j] && m.below == s.below && m.low_kind == s.low_kind && m.above == s.above &&
          m.high_kind == s.high_kind)
        break;
    }
    if (j < count1) {
      paired[j] = true;
      q.bottom1 = spans1[j].low;
      q.top1 = spans1[j].high;
    } else {
      q.bottom1 = bound(s.below, s.low_kind, z1, s.low);
      q.top1 = bound(s.above, s.high_kind, z1, s.high);
    }
    regions(s, &q);
  }
  for (int j = 0; j < count1 && n < GL_WALL_MAX_QUADS; ++j) {
    if (paired[j]) continue;
    const WallSpan& s = spans1[j];
    WallQuad& q = out[n++];
    q.bottom1 = s.low;
    q.top1 = s.high;
    q.bottom0 = bound(s.below, s.low_kind, z0, s.low);
    q.top0 = bound(s.above, s.high_kind, z0, s.high);
    regions(s, &q);
  }
  return n;
}

float gl_depth_step(float d) {
  float step = 2.0f * d * d * (kFarPlane - kNearPlane) / (kFarPlane * kNearPlane) / 16777215.0f;
  return std::max(0.01f, step);
}

int64_t gl_build_walls(int64_t first) {
  return for_visible_walls(first, build_wall, [](const WorldObject*) { return true; });
}

int64_t gl_build_wall_extras(int64_t first) {
  // Only a wall with decals attached, to it or to its texture, is looked at.
  return for_visible_walls(
      first,
      [](WorldObject* o, int64_t* n, GlBatchRun* run) {
        const Texture* t = o->texture;
        if (!t || !t->scale_x || !t->scale_y || !t->frames || !t->frames[0].bitmap) return true;
        const Texture* chain = o->attach ? o->attach : t->attach;
        if (!chain) return true;
        return attach_wall(o, t, chain, n, run);
      },
      [](const WorldObject* o) { return o->attach || (o->texture && o->texture->attach); });
}
