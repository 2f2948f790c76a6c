// Lifted floors and ceilings along the rays of the view's columns: their
// profile, their crests and their columns drawn edge-on.
#include "render_sw/lifted.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/fixcell.h"
#include "render_sw/draw.h"
#include "render_sw/image.h"
#include "render_sw/lift_rule.h"
#include "render_sw/palette.h"
#include "render_sw/scan.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"
#include "render_sw/wall_ray.h"
#include "world/records/heights.h"
#include "world/records/world.h"

namespace {

constexpr int kMaxPartRows = 4000;

// The profile of a stretch (sw_part_profile), made once a view.
const SwPartPoint* view_profile(const Region* n, int ceiling, int32_t column, const SwPartPoint& enter,
                                const SwPartPoint& leave, int* count);

// a x b / c truncated, as 128-bit arithmetic gives it, in 64 bits where the
// product fits (c not 0; a quotient beyond 64 bits saturates).
int64_t muldiv(int64_t a, int64_t b, int64_t c) {
  int64_t p;
  if (!__builtin_mul_overflow(a, b, &p)) return fix_div_trunc(p, c);
  __int128 q = static_cast<__int128>(a) * b / c;
  return q > INT64_MAX ? INT64_MAX : q < INT64_MIN ? INT64_MIN : static_cast<int64_t>(q);
}

// The view column's ray (x 1024 per unit of depth, away from the eye) and
// the camera, both turned by -angle about the centre when angle is not 0.
struct Ray {
  int64_t cam_x, cam_y, dx, dy;
};
Ray column_ray(int32_t column, int64_t angle, const WorldObject* centre) {
  Ray r{sw_setup.cam_x, sw_setup.cam_y, -int64_t{sw_col_ray_x[column]}, -int64_t{sw_col_ray_y[column]}};
  if (angle == 0) return r;
  int64_t rc = static_cast<int64_t>(std::cos(angle / 1024.0) * 1024.0);
  int64_t rs = static_cast<int64_t>(std::sin(angle / 1024.0) * 1024.0);
  int64_t gx = 0, gy = 0;
  if (centre && centre->vertex1) gx = centre->vertex1->x, gy = centre->vertex1->y;
  int64_t x = r.cam_x - gx, y = r.cam_y - gy;
  r.cam_x = gx + ((x * rc + y * rs) >> 10);
  r.cam_y = gy + ((y * rc - x * rs) >> 10);
  int64_t dx = r.dx, dy = r.dy;
  r.dx = (dx * rc + dy * rs) >> 10;
  r.dy = (dy * rc - dx * rs) >> 10;
  return r;
}

// One piece of a floor or ceiling part in one column: the rows first..last
// of the straight surface z0 + slope x depth (slope in 12.20 height per
// depth) in perspective, lit like a flat.
void draw_part_rows(const DrawRecord* r, Region* n, int ceiling, int64_t z0, int64_t slope, int64_t first,
                    int64_t last) {
  const Texture* t = ceiling ? n->ceil_tex : n->floor_tex;
  const uint8_t* texels = ceiling ? n->ceil_pixels : n->floor_pixels;
  int32_t side = sw_flat_side(t);
  if (side <= 0 || first > last) return;
  // Depth at row y (22.10 row y x 1024): (eye - z0) ysf / ((y - horizon) 1024 + slope ysf / 2^20).
  int64_t h = int64_t{sw_setup.eye_z} - z0;
  if (h == 0) h = ceiling ? -1 : 1;
  __int128 numer = static_cast<__int128>(h) * sw_y_scale_fine;
  __int128 denom = (static_cast<__int128>(last) * 1024 - sw_setup.horizon) * 1024 +
                   ((static_cast<__int128>(slope) * sw_y_scale_fine) >> 20);
  __int128 denom_step = -int64_t{1024} * 1024;
  if (ceiling) numer = -numer, denom = -denom, denom_step = -denom_step;
  if (numer > INT64_MAX || numer < 0 || denom > INT64_MAX || denom <= 0) return;
  // The map point under the depth: the texture is laid on the map, as on a
  // flat floor.
  PartTexture pt = sw_part_texture_offset(n, ceiling, r->column);
  PerspectiveRun run{};
  run.count = static_cast<int32_t>(last - first + 1);
  run.bottom = sw_row_ptrs[last] + sw_col_x[r->column];
  run.pitch = sw_pitch;
  run.numer = static_cast<int64_t>(numer);
  run.denom = static_cast<int64_t>(denom);
  run.denom_step = static_cast<int64_t>(denom_step);
  run.u0 = pt.u0, run.du = pt.du, run.v0 = pt.v0, run.dv = pt.dv;
  run.size = side;
  run.wrap = sw_flat_wrap_size(t, texels);
  run.texels = texels;
  // Lit like a flat: the level falls with the scale (ysf x 1024 / depth),
  // which is linear in the row.
  if (pal_base_has_ranges()) {
    int64_t base = sw_flat_level(sw_setup.light, t, n) * 1024;
    int64_t habs = h < 0 ? -h : h;
    auto light_at = [&](__int128 d) {
      __int128 scale = (d < 0 ? -d : d) * 1024 / habs;
      return (static_cast<__int128>(base) << 10) - ((scale * sw_setup.light.slope) >> 10);
    };
    __int128 l0 = light_at(ceiling ? -static_cast<__int128>(run.denom) : run.denom);
    __int128 l1 = light_at(ceiling ? -static_cast<__int128>(run.denom + run.denom_step)
                                   : static_cast<__int128>(run.denom + run.denom_step));
    run.light0 = static_cast<int64_t>(l0);
    run.light_step = static_cast<int64_t>(l1 - l0);
    run.light_floor = std::max<int64_t>(-int64_t{t->albedo} * 16, -16384);
  }
  sw_draw_top = sw_row_ptrs[0] + sw_col_x[r->column];
  span_loop(run);
}

// A lifted floor or ceiling seen in one column, from where the column's ray
// enters the region to where it leaves it through the record's wall. Its
// height is the world's slope rule, which bends when the region's corners
// are not in one plane: the ray's stretch is cut into pieces short enough
// that a straight surface along each stays within a quarter row of the
// rule's, and each piece is drawn in perspective where nearer pieces left
// its rows open. A piece that turns away from the eye is hidden behind the
// crest in front of it, which hides what lies behind the wall as well.
void draw_part(const DrawRecord* r, Region* n, int ceiling) {
  int64_t top, bottom;
  if (!n || !r->object || !sw_part_row_range(r, ceiling, &top, &bottom)) return;
  const Texture* t = ceiling ? n->ceil_tex : n->floor_tex;
  const uint8_t* texels = ceiling ? n->ceil_pixels : n->floor_pixels;
  if (!t || !texels || sw_flat_side(t) <= 0) return;
  int64_t first_row, last_row;
  if (!sw_run_rows(r->column, top, bottom, &first_row, &last_row)) return;
  last_row = std::min<int64_t>(last_row, first_row + kMaxPartRows - 1);
  // Where the ray leaves the region (this wall) and where it entered it,
  // each wall's height taken where the ray meets it, as the walls' rows take
  // it.
  SwPartPoint leave = sw_part_leave(r->object, n, ceiling, r->column);
  SwPartPoint enter = sw_part_enter(r->prev, n, ceiling, r->column);
  if (leave.depth <= enter.depth) return;
  int count;
  const SwPartPoint* points = view_profile(n, ceiling, r->column, enter, leave, &count);
  // Pixel rows still open, from the view's edge nearest the eye inward.
  int64_t open_first = first_row, open_last = last_row;
  // The first piece reaches to the edge of the rows left open in front of
  // it, the last to the wall's own row, so that no row between is missed.
  for (int i = 0; i + 1 < count && open_first <= open_last; ++i) {
    const SwPartPoint &a = points[i], &b = points[i + 1];
    int64_t ra = i == 0 ? (ceiling ? INT32_MIN : INT32_MAX) : sw_part_row(a, ceiling);
    int64_t rb = i + 2 == count ? r->rows[ceiling ? SW_NEAR_CEIL : SW_NEAR_FLOOR] : sw_part_row(b, ceiling);
    // Farther along the ray a floor is seen higher up, a ceiling lower down;
    // a piece that turns the other way faces away from the eye.
    int64_t lo = ceiling ? ra : rb, hi = ceiling ? rb : ra;
    if (lo >= hi) continue;
    int64_t first = std::max<int64_t>((lo >> 10) + 1, open_first), last = std::min<int64_t>(hi >> 10, open_last);
    if (first > last) continue;
    int64_t slope = static_cast<int64_t>((static_cast<__int128>(b.z - a.z) << 20) / (b.depth - a.depth));
    int64_t z0 = a.z - static_cast<int64_t>((static_cast<__int128>(slope) * a.depth) >> 20);
    draw_part_rows(r, n, ceiling, z0, slope, first, last);
    if (ceiling) open_first = std::max(open_first, last + 1);
    else open_last = std::min(open_last, first - 1);
  }
}

}  // namespace

namespace {

// This view's index of a region stack it read, and the lift at the eye.
struct StackSurface {
  WorldSlopeIndex index;
  SwLiftTable table;
  bool eye_known = false;
  Fixed eye_lift = 0;
};
// The stacks' surfaces by their heads, kept from view to view (an index is
// built again only where its walls changed); those this view has read.
std::unordered_map<const Region*, StackSurface> stacks;
std::unordered_map<const Region*, StackSurface*> view_stacks;
const Region* last_head = nullptr;
StackSurface* last_stack = nullptr;

StackSurface& view_stack(const Region* region) {
  const Region* head = world_stack_head(region);
  if (head == last_head) return *last_stack;
  auto [at, added] = view_stacks.try_emplace(head, nullptr);
  if (added) {
    StackSurface& s = stacks[head];
    world_slope_index_build(&s.index, head);
    sw_lift_table_build(&s.table, s.index);
    s.eye_known = false;
    at->second = &s;
  }
  last_head = head;
  last_stack = at->second;
  return *at->second;
}

// The profiles this view has made, each kept under what it was made from
// (the same region, surface, ends and projection make the same profile) in
// a list for its column: a column's walk and its drawing read each stretch
// once.
struct ProfileKey {
  const Region* region;
  int ceiling;
  SwPartPoint enter, leave;
  int64_t y_scale;
  bool operator==(const ProfileKey& k) const {
    auto same = [](const SwPartPoint& a, const SwPartPoint& b) {
      return a.depth == b.depth && a.z == b.z && a.x == b.x && a.y == b.y;
    };
    return region == k.region && ceiling == k.ceiling && same(enter, k.enter) && same(leave, k.leave) &&
           y_scale == k.y_scale;
  }
};
struct KeptProfile {
  ProfileKey key;
  uint32_t first, count;  // its points: profile_points[first .. first + count)
  int32_t next;           // the column's next kept profile, or -1
};
std::vector<KeptProfile> kept_profiles;
std::vector<SwPartPoint> profile_points;
// Each column's first kept profile, valid when stamped with this view.
struct ColumnProfiles {
  uint32_t view = 0;
  int32_t first = -1;
};
std::vector<ColumnProfiles> column_profiles;
uint32_t profile_view = 0;

bool lifted(const Region* region) {
  return region && (world_lift_sign(region, 0) || world_lift_sign(region, 1));
}

// The region's lift on its stack's plane, when its walls lie on one.
bool on_plane(const Region* region) { return lifted(region) && view_stack(region).index.plane; }

}  // namespace

void sw_part_begin_view() {
  kept_profiles.clear();
  profile_points.clear();
  ++profile_view;
  view_stacks.clear();
  last_head = nullptr;
  last_stack = nullptr;
  // A world released since holds no region of the stacks kept.
  static uint32_t generation = 0;
  if (generation != world_generation) stacks.clear(), generation = world_generation;
}

Fixed sw_part_lift_at(const Region* region, Fixed x, Fixed y) {
  if (!lifted(region)) return 0;
  StackSurface& s = view_stack(region);
  // The eye's point is asked for again and again: where a column's ray
  // starts in the region.
  if (x == sw_setup.cam_x && y == sw_setup.cam_y) {
    if (!s.eye_known) s.eye_lift = sw_lift_table_at(s.table, s.index, x, y), s.eye_known = true;
    return s.eye_lift;
  }
  return sw_lift_table_at(s.table, s.index, x, y);
}

Fixed sw_part_surface_at(const Region* region, int ceiling, Fixed x, Fixed y) {
  if (!region) return 0;
  return fix_saturate32(world_lifted_height(region, ceiling, sw_part_lift_at(region, x, y)));
}

int64_t sw_part_row(const SwPartPoint& q, int ceiling) {
  if (q.depth <= 0) return ceiling ? INT32_MIN : INT32_MAX;
  int64_t scale = muldiv(sw_y_scale_fine, 1024, q.depth);
  int64_t lift, dz = sw_setup.eye_z - q.z;
  if (__builtin_mul_overflow(dz, scale, &lift)) {
    __int128 row = sw_setup.horizon + ((static_cast<__int128>(dz) * scale) >> 20);
    return static_cast<int64_t>(std::clamp<__int128>(row, INT32_MIN, INT32_MAX));
  }
  return std::clamp<int64_t>(sw_setup.horizon + (lift >> 20), INT32_MIN, INT32_MAX);
}

int64_t sw_part_height_at(const Region* region, int ceiling, const WorldObject* wall, int32_t column) {
  return world_lifted_height(region, ceiling, sw_wall_lift_at(wall, column));
}

SwPartPoint sw_part_leave(const WorldObject* wall, const Region* region, int ceiling, int32_t column) {
  SwPartPoint q{sw_wall_depth_at(wall, column), sw_part_height_at(region, ceiling, wall, column), 0, 0};
  sw_wall_point_at(wall, column, &q.x, &q.y);
  return q;
}

SwPartPoint sw_part_enter(const DrawRecord* before, const Region* region, int ceiling, int32_t column) {
  for (const DrawRecord* p = before; p; p = p->prev)
    if (p->far_region == region && p->object && !(p->kind & SW_KIND_THING_RECORD) && p->object->vertex1 &&
        p->object->vertex2)
      return sw_part_leave(p->object, region, ceiling, column);
  Fixed x = sw_setup.cam_x, y = sw_setup.cam_y;
  return {0, sw_part_surface_at(region, ceiling, x, y), x, y};
}

int sw_part_profile(const Region* n, int ceiling, SwPartPoint enter, SwPartPoint leave,
                    SwPartPoint out[SW_PART_MAX_POINTS]) {
  int count = 0;
  out[count++] = enter;
  // The rule is read on the straight line between the two ends, which lie
  // on the region's walls (or at the eye): every point between lies in the
  // region, also where the ray runs close along a wall.
  int64_t span = leave.depth - enter.depth;
  // On a plane the rule is straight between any two points of it.
  if (span <= 0 || on_plane(n)) {
    out[count++] = leave;
    return count;
  }
  // The region's surface at a point (sw_part_surface_at), its stack's
  // index found once.
  const StackSurface* stack = lifted(n) ? &view_stack(n) : nullptr;
  const int64_t base = world_lifted_height(n, ceiling, 0), sign = world_lift_sign(n, ceiling);
  auto surface_at = [&](int64_t depth) {
    auto at = [&](int64_t p, int64_t q) { return static_cast<Fixed>(p + muldiv(q - p, depth - enter.depth, span)); };
    SwPartPoint m{depth, 0, at(enter.x, leave.x), at(enter.y, leave.y)};
    m.z = fix_saturate32(base + sign * (stack ? sw_lift_table_at(stack->table, stack->index, m.x, m.y) : 0));
    return m;
  };
  // Eight halvings at most: 256 pieces.
  constexpr int kMaxHalvings = 8;
  constexpr int64_t kQuarterRow = 256, kRounding = 4, kShortest = 16;
  auto walk = [&](auto&& self, const SwPartPoint& a, const SwPartPoint& b, int halvings) -> void {
    // A piece is cut where the rule bends away from it by more than a
    // quarter row: also a piece whose ends lie within one row, which may
    // hide a crest between them.
    if (halvings < kMaxHalvings && b.depth - a.depth > kShortest) {
      SwPartPoint m = surface_at(a.depth + (b.depth - a.depth) / 2);
      // Halfway along an even length: half the rise, truncated alike.
      int64_t length = b.depth - a.depth;
      int64_t straight = a.z + ((length & 1) ? fix_div_trunc((b.z - a.z) * (m.depth - a.depth), length) : (b.z - a.z) / 2);
      int64_t dz = m.z > straight ? m.z - straight : straight - m.z;
      // A few 1/1024 of a unit are the rule's own rounding: a plane stays
      // one piece. Off by more than a quarter row: (dz ysf 1024 / depth) >> 20
      // above a quarter row, without the division.
      if (dz > kRounding && static_cast<__int128>(dz) * sw_y_scale_fine * 1024 >=
                                static_cast<__int128>((kQuarterRow + 1) << 20) * m.depth) {
        self(self, a, m, halvings + 1);
        self(self, m, b, halvings + 1);
        return;
      }
    }
    out[count++] = b;
  };
  walk(walk, enter, leave, 0);
  return count;
}

namespace {

const SwPartPoint* view_profile(const Region* n, int ceiling, int32_t column, const SwPartPoint& enter,
                                const SwPartPoint& leave, int* count) {
  ProfileKey key{n, ceiling, enter, leave, sw_y_scale_fine};
  if (column < 0) column = 0;
  if (static_cast<size_t>(column) >= column_profiles.size()) column_profiles.resize(static_cast<size_t>(column) + 1);
  ColumnProfiles& list = column_profiles[static_cast<size_t>(column)];
  if (list.view != profile_view) list = {profile_view, -1};
  for (int32_t i = list.first; i >= 0; i = kept_profiles[static_cast<size_t>(i)].next) {
    const KeptProfile& k = kept_profiles[static_cast<size_t>(i)];
    if (k.key == key) {
      *count = static_cast<int>(k.count);
      return profile_points.data() + k.first;
    }
  }
  SwPartPoint points[SW_PART_MAX_POINTS];
  int made = sw_part_profile(n, ceiling, enter, leave, points);
  kept_profiles.push_back({key, static_cast<uint32_t>(profile_points.size()), static_cast<uint32_t>(made), list.first});
  list.first = static_cast<int32_t>(kept_profiles.size() - 1);
  profile_points.insert(profile_points.end(), points, points + made);
  *count = made;
  return profile_points.data() + kept_profiles.back().first;
}

// The crest row of a region's floor (ceiling) on the ray between two of its
// points: the highest (lowest) row of the profile's inner points, or
// INT32_MAX (INT32_MIN) for none.
int32_t crest_between(const Region* n, int ceiling, const SwPartPoint& enter, const SwPartPoint& leave) {
  int32_t crest = ceiling ? INT32_MIN : INT32_MAX;
  int count;
  const SwPartPoint* points = view_profile(n, ceiling, sw_scan_col, enter, leave, &count);
  for (int i = 1; i + 1 < count; ++i) {
    int32_t row = fix_saturate32(sw_part_row(points[i], ceiling));
    crest = ceiling ? std::max(crest, row) : std::min(crest, row);
  }
  return crest;
}

}  // namespace

void sw_part_settle_crests(WallEntry* e, const WorldObject* o, const Region* near, const DrawRecord* before) {
  e->crest[0] = INT32_MAX;
  e->crest[1] = INT32_MIN;
  if (on_plane(near)) return;
  for (int ceiling = 0; ceiling < 2; ++ceiling) {
    if (!(e->surface & (ceiling ? SW_CEIL_PART : SW_FLOOR_PART))) continue;
    SwPartPoint enter = sw_part_enter(before, near, ceiling, sw_scan_col);
    SwPartPoint leave = sw_part_leave(o, near, ceiling, sw_scan_col);
    e->crest[ceiling] = crest_between(near, ceiling, enter, leave);
  }
}

void sw_part_crests_before(const Region* region, const DrawRecord* before, int64_t depth, int32_t crest[2]) {
  crest[0] = INT32_MAX;
  crest[1] = INT32_MIN;
  if (!region || region == &sw_abyss) return;
  uint32_t modes = sw_region_surface_modes(region);
  // A plane has no crest.
  if (!(modes & (SW_CEIL_PART | SW_FLOOR_PART)) || on_plane(region)) return;
  for (int ceiling = 0; ceiling < 2; ++ceiling) {
    if (!(modes & (ceiling ? SW_CEIL_PART : SW_FLOOR_PART))) continue;
    SwPartPoint enter = sw_part_enter(before, region, ceiling, sw_scan_col);
    if (depth <= enter.depth) continue;
    SwPartPoint at{depth, 0, 0, 0};
    sw_ray_point_at(sw_scan_col, depth, &at.x, &at.y);
    at.z = sw_part_surface_at(region, ceiling, at.x, at.y);
    crest[ceiling] = crest_between(region, ceiling, enter, at);
  }
}

int sw_part_row_range(const DrawRecord* r, int ceiling, int64_t* top, int64_t* bottom) {
  if (!r || !r->entry) return 0;
  uint32_t flag = ceiling ? SW_CEIL_PART : SW_FLOOR_PART;
  if (!(r->entry->surface & flag)) return 0;
  // Up to (down to) the surface's crest in front of the wall.
  if (ceiling) {
    *top = r->top;
    *bottom = std::min<int64_t>(r->bottom, std::max(r->rows[SW_NEAR_CEIL], r->crest[1]));
  } else {
    *top = std::max<int64_t>(r->top, std::min(r->rows[SW_NEAR_FLOOR], r->crest[0]));
    *bottom = r->bottom;
  }
  return *top < *bottom;
}

PartTexture sw_part_texture_offset(const Region* region, int ceiling, int32_t column) {
  PartTexture p{};
  const Texture* t = region ? (ceiling ? region->ceil_tex : region->floor_tex) : nullptr;
  if (!t || column < 0 || column >= sw_screen.view_width) return p;
  int64_t angle = ceiling ? region->ceil_angle : region->floor_angle;
  Ray ray = column_ray(column, angle, region->genius);
  int64_t offs_x = ceiling ? region->ceil_offs_x : region->floor_offs_x;
  int64_t offs_y = ceiling ? region->ceil_offs_y : region->floor_offs_y;
  // The flats' mapping: u falls with y at SCALE_X, v with x at SCALE_Y.
  int64_t su = int64_t{t->scale_x} * 64, sv = int64_t{t->scale_y} * 64;
  p.u0 = -((ray.cam_y * su) >> 10) - offs_y * 64;
  p.v0 = -((ray.cam_x * sv) >> 10) - offs_x * 64;
  p.du = -((ray.dy * su) >> 10);
  p.dv = -((ray.dx * sv) >> 10);
  return p;
}

void sw_draw_floor_column(const DrawRecord* record, Region* region) { draw_part(record, region, 0); }
void sw_draw_ceiling_column(const DrawRecord* record, Region* region) { draw_part(record, region, 1); }

void sw_draw_part_columns(const DrawRecord* record) {
  if (!record || !record->entry) return;
  Region* near = record->entry->near_region;
  if (!near || near == &sw_abyss) return;
  if (record->entry->surface & SW_FLOOR_PART) sw_draw_floor_column(record, near);
  if (record->entry->surface & SW_CEIL_PART) sw_draw_ceiling_column(record, near);
}
