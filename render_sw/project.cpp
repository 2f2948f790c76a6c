// The projection of a view's walls and things into column ranges.
#include "render_sw/project.h"

#include <algorithm>
#include <span>

#include "core/fixcell.h"
#include "render_sw/image.h"
#include "render_sw/lists.h"
#include "render_sw/marks.h"
#include "render_sw/quotient.h"
#include "render_sw/sw.h"
#include "render_sw/transform.h"
#include "script/base/skill_cells.h"
#include "world/records/wall_order.h"
#include "world/records/world.h"

namespace {

bool beyond(const Vertex* v) { return v->view_dist >= SW_BEYOND; }

// Screen column position (22.10) of a view slope.
int64_t column_x(int64_t slope) { return int64_t{sw_x_centre} - slope * sw_x_scale / 1024; }
// An entry covers its first column down to, but not including, its end
// column: -1 lets an entry reach the view's left edge.
// A slope on a frustum edge lies on the edge column, whatever the rounding of
// the scale.
int32_t column_of(int64_t x, int64_t slope) {
  int64_t c = x >> 10;
  if (slope <= -int64_t{sw_setup.tan_half_arc}) c = sw_setup.view_cols - 1;
  else if (slope >= sw_setup.tan_half_arc) c = -1;
  c = std::clamp<int64_t>(c, -1, sw_setup.view_cols - 1);
  if (sw_half_res) c &= ~int64_t{1};
  return static_cast<int32_t>(c);
}
int32_t scale_of(int64_t depth) {
  return fix_saturate32(sw_quotient(sw_y_scale_fine * 1024, std::max<int64_t>(depth, std::max(sw_min_depth, 1))));
}

void add_to_start_list(WallEntry* e) {
  e->next = sw_col_start[e->first_col];
  sw_col_start[e->first_col] = e;
}

// Slope (x 1024) of a pixel offset of a frame at the depth.
int64_t offset_slope(int64_t pixels, const Texture* t, int64_t depth) {
  if (!t || t->scale_x <= 0 || pixels == 0) return 0;
  int64_t units = pixels * 1024 * 1024 / t->scale_x;
  return units * 1024 / depth;
}

void project_thing(WorldObject* o, Texture* attach, int64_t thing_cut, int64_t actor_cut) {
  Vertex* v = o->vertex1;
  if (!v || !o->region) return;
  o->distance = static_cast<Fixed>(std::min<uint32_t>(v->view_dist, INT32_MAX));
  int64_t dist = o->distance;
  if (dist >= thing_cut || (o->flags & OBJ_INVISIBLE)) return;
  if (o->flags & OBJ_ACTOR) {
    if (dist >= actor_cut || o->target_mode == TM_HOLD) return;
  } else if (dist >= o->region->clip_dist) {
    return;
  }
  o->flags |= OBJ_CLIPPED;
  if (v->view_depth < 513) return;
  int64_t depth = v->view_depth;
  int64_t width = o->size_x;
  const Texture* tex = o->texture;
  int64_t x_offset = 0;
  if (attach) {
    const TextureFrame* f = sw_attach_frame(o);
    // A decal without a picture, or one whose scale cannot size it, is not projected.
    if (!f || !f->bitmap || attach->scale_x <= 0) return;
    width = ((int64_t{f->bitmap->width} * 1024 - 1) * 1024) / attach->scale_x;
    // A little in front of the thing, or behind it for a BEHIND texture.
    depth += (attach->flags & TEX_BEHIND) ? 2 : -2;
    if (depth < 513) return;
    x_offset += offset_slope(f->offset_x, attach, depth);
  }
  const TextureFrame* tf = sw_object_frame(o, tex);
  if (tf && tf->offset_x) x_offset += offset_slope(tf->offset_x, tex, depth);
  int64_t m = width * 1024 / depth;
  int64_t e = int64_t{v->view_slope} + m / 2 - x_offset;
  int64_t g = e - m;
  int64_t t = sw_setup.tan_half_arc;
  if ((e < -t && g < -t) || (e > t && g > t)) return;
  int64_t xe = column_x(e), xg = column_x(g);
  int32_t ce = column_of(xe, e), cg = column_of(xg, g);
  if (ce == cg) return;
  WallEntry* entry = sw_new_entry();
  if (!entry) return;
  entry->object = o;
  entry->near_region = entry->far_region = o->region;
  entry->kind = SW_KIND_THING | SW_KIND_TRANSPARENT | (attach ? SW_KIND_ATTACHED : 0);
  entry->scale = entry->scale_end = scale_of(depth);
  entry->scale_fine = int64_t{entry->scale} * 1024;
  entry->near_depth = fix_saturate32(depth);
  entry->far_depth = fix_saturate32(depth - o->size_x / 2);
  entry->first_col = std::max(ce, cg);
  entry->end_col = std::min(ce, cg);
  entry->start_x = fix_saturate32(std::max(xe, xg));
  entry->end_x = fix_saturate32(std::min(xe, xg));
  add_to_start_list(entry);
}

struct End {
  int64_t depth, side, slope;
};

void project_wall_object(WorldObject* o) {
  Vertex* v1 = o->vertex1;
  Vertex* v2 = o->vertex2;
  if (!v1 || !v2) return;
  bool far_wall = (o->flags & OBJ_FAR) != 0;
  Fixed clipping = fix_cell(vm_skill_clipping);
  bool b1 = beyond(v1), b2 = beyond(v2);
  if (b1 || b2) {
    if (clipping <= 0) return;
    if (!far_wall) {
      if (b1 && b2) {
        if (o->region) o->region->flags |= SW_REGION_FAR;
        if (o->left) o->left->flags |= SW_REGION_FAR;
      }
      return;
    }
    if (b1) sw_transform_vertex(v1);
    if (b2) sw_transform_vertex(v2);
  }
  if (o->length == 0) return;
  if (clipping > 1023 && o->region && o->left && (o->region->flags & SW_REGION_FAR) &&
      (o->left->flags & SW_REGION_FAR))
    return;
  int64_t distance = std::min(v1->view_dist, v2->view_dist);
  o->distance = fix_saturate32(distance);
  int64_t clip_r = o->region ? o->region->clip_dist : -1;
  int64_t clip_l = o->left ? o->left->clip_dist : -1;
  if (!far_wall && distance > clip_r && distance > clip_l) return;
  o->flags |= OBJ_CLIPPED;

  End a{v1->view_depth, v1->view_side, 0}, b{v2->view_depth, v2->view_side, 0};
  if (a.depth <= 512 && b.depth <= 512) return;
  // Cut at depth 512 along the wall.
  auto cut_near = [](End& p, const End& q) {
    int64_t num = (q.side - p.side) * (512 - p.depth);
    int64_t den = q.depth - p.depth;
    int64_t shift = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
    p.side += shift;
    p.depth = 512;
  };
  bool a_cut = a.depth <= 512, b_cut = !a_cut && b.depth <= 512;
  if (a_cut) cut_near(a, b);
  else if (b_cut) cut_near(b, a);
  // An end in front of the cut keeps the slope the transform gave its
  // vertex, where that slope was not cut short to 32 bits.
  auto slope_of = [](const End& p, const Vertex* v, bool cut) {
    if (!cut && v->view_slope != INT32_MAX && v->view_slope != INT32_MIN) return int64_t{v->view_slope};
    return sw_quotient(p.side * 1024, p.depth);
  };
  a.slope = slope_of(a, v1, a_cut);
  b.slope = slope_of(b, v2, b_cut);

  Region* seen = a.slope < b.slope ? o->region : o->left;
  if (!seen) return;
  if (!far_wall && distance > seen->clip_dist) return;

  int64_t t = sw_setup.tan_half_arc;
  auto outcode = [t](int64_t slope) { return (slope < -t ? 1 : 0) | (slope > t ? 2 : 0); };
  int ca = outcode(a.slope), cb = outcode(b.slope);
  if (ca & cb) return;
  // An end outside the frustum moves along the wall to its edge.
  const End a0 = a, b0 = b;
  auto to_edge = [&](End& p, int code) {
    int64_t edge = code == 1 ? -t : t;
    __int128 num = static_cast<__int128>(edge) * a0.depth - static_cast<__int128>(1024) * a0.side;
    __int128 den = static_cast<__int128>(1024) * (b0.side - a0.side) - static_cast<__int128>(edge) * (b0.depth - a0.depth);
    if (den > -4 && den < 4) den = den < 0 ? -4 : 4;
    p.depth = fix_saturate32_wide(static_cast<__int128>(a0.depth) + num * (b0.depth - a0.depth) / den);
    p.slope = edge;
    if (p.depth <= 512) p.depth = 512;
  };
  if (ca) to_edge(a, ca);
  if (cb) to_edge(b, cb);

  int64_t xa = column_x(a.slope), xb = column_x(b.slope);
  int32_t col_a = column_of(xa, a.slope), col_b = column_of(xb, b.slope);
  if (col_a == col_b) return;
  WallEntry* e = sw_new_entry();
  if (!e) return;
  e->object = o;
  e->kind = o->flags & (OBJ_TRANSPARENT | OBJ_INVISIBLE);
  int32_t scale_a = scale_of(a.depth), scale_b = scale_of(b.depth);
  if (col_a < col_b) {
    std::swap(col_a, col_b);
    std::swap(scale_a, scale_b);
    std::swap(xa, xb);
    e->kind |= SW_KIND_REVERSED;
  }
  int64_t span = col_a - col_b;
  int64_t diff = int64_t{scale_b} - scale_a;
  int64_t step = sw_quotient(diff * 1024, std::max(span, fix_abs64(diff) >> 20));
  e->scale_step = fix_saturate32(step << sw_half_res);
  e->scale = scale_a;
  e->scale_fine = int64_t{scale_a} * 1024;
  e->scale_end = scale_b;
  e->far_depth = fix_saturate32(std::max(a.depth, b.depth));
  e->near_depth = fix_saturate32(std::min(a.depth, b.depth));
  e->start_x = fix_saturate32(xa);
  e->end_x = fix_saturate32(xb);
  e->first_col = col_a;
  e->end_col = col_b;
  // The seen side's region is the near one.
  bool reversed = (e->kind & SW_KIND_REVERSED) != 0;
  e->near_region = reversed ? o->left : o->region;
  e->far_region = reversed ? o->region : o->left;
  e->far_wall = far_wall;
  e->line = move_wall_ends(o);
  e->line.start_side = move_ends_start_side(e->line);
  add_to_start_list(e);
}

constexpr size_t kObjectsAhead = 16;
constexpr size_t kVerticesAhead = 8;

}  // namespace

void sw_project_walls() {
  for (int32_t i = 0; i < sw_list_columns; ++i) sw_col_start[i] = nullptr;
  sw_entry_next = sw_entry_pool;
  // In list order, asking for the objects and vertices a few places ahead
  // before they are needed, where a walk along the links would wait for
  // each object in turn.
  std::span<WorldObject* const> objects = obj_objects_last_first();
  const size_t count = objects.size();
  size_t i = 0;
  for (; i < count && sw_entry_next < sw_entry_last; ++i) {
    if (i + kObjectsAhead < count) {
      const WorldObject* ahead = objects[count - 1 - i - kObjectsAhead];
      __builtin_prefetch(&ahead->vertex1);
      __builtin_prefetch(&ahead->flags);
    }
    if (i + kVerticesAhead < count) {
      const WorldObject* ahead = objects[count - 1 - i - kVerticesAhead];
      __builtin_prefetch(ahead->vertex1);
      if (obj_is_wall(ahead)) __builtin_prefetch(ahead->vertex2);
    }
    WorldObject* o = objects[count - 1 - i];
    if (!obj_is_wall(o) && o->attach) sw_project_wall(o, o->attach);
    sw_project_wall(o, nullptr);
  }
  sw_pool_full(i < count);
}

void sw_project_wall(WorldObject* object, Texture* attach) {
  if (!object || !sw_setup.cam_region) return;
  // The first view clears what every later one sets again: while the views
  // note what they change, the object is noted only when its marks come out
  // of the projection changed.
  const uint32_t flags = object->flags;
  const Fixed distance = object->distance;
  if (sw_view_count == 0) object->flags &= ~(OBJ_CLIPPED | OBJ_VISIBLE | SW_OBJ_MARK);
  if (obj_is_wall(object)) {
    project_wall_object(object);
  } else {
    int64_t thing_cut, actor_cut;
    sw_thing_cut_offs(&thing_cut, &actor_cut);
    project_thing(object, attach, thing_cut, actor_cut);
  }
  if (sw_noting_marks && (((object->flags ^ flags) & SW_OBJECT_MARKS) || object->distance != distance))
    sw_note_object_marks(object, flags, distance);
}

const TextureFrame* sw_attach_frame(const WorldObject* thing) {
  if (!thing || !thing->attach) return nullptr;
  const Texture* t = thing->texture;
  const Texture* a = thing->attach;
  return sw_object_frame(thing, a, t && a->sides == t->sides && a->cycles == t->cycles);
}

void sw_thing_cut_offs(int64_t* thing, int64_t* actor) {
  int64_t clip = sw_setup.cam_region ? sw_setup.cam_region->clip_dist : 0;
  *thing = vm_skill_thing_dist ? (int64_t{*vm_skill_thing_dist} * clip + 512) >> 10 : 0;
  *actor = vm_skill_actor_dist ? (int64_t{*vm_skill_actor_dist} * clip + 512) >> 10 : 0;
}

const TextureFrame* sw_object_frame(const WorldObject* o, const Texture* t, bool same_layout) {
  if (!t || !t->frames) return nullptr;
  int64_t count = int64_t{std::max(t->sides, 1)} * std::max(t->cycles, 1);
  if ((t->flags & TEX_ONE_FRAME) || count == 1 || !same_layout) return &t->frames[0];
  int64_t i = int64_t{o->frame_base} + (o->cycle >> 10) - 1;
  if (i < 0 || i >= count) i = 0;
  return &t->frames[i];
}
