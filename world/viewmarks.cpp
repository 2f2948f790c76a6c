// The view marks of the tick, from the tick's own positions.
#include "world/viewmarks.h"

#include <algorithm>
#include <cstdint>

#include "core/fixcell.h"
#include "core/fixmath.h"
#include "core/input/input.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/move.h"
#include "world/world.h"

namespace {

constexpr int64_t kBeyond = 0x3FFFFFF;  // the distance of a point beyond the cut-off
constexpr int64_t kNearDepth = 513;     // nearer than this, nothing is drawn
constexpr int kMostHops = 64;           // regions a line of sight passes at most
constexpr int kWallSamples = 8;         // points along a wall tried for its view


// The camera of the tick: the player's point, region and angle.
struct Camera {
  int64_t x = 0, y = 0;
  Region* region = nullptr;
  int64_t cos = 1024, sin = 0;
  int64_t tan_half_arc = 1024;
  int64_t cutoff = 0;             // of the vertex transform
  int64_t clip = 0;               // the camera region's clip distance
  int64_t thing_cut = 0, actor_cut = 0;

  int64_t distance(int64_t px, int64_t py) const { return fix_abs64(px - x) + fix_abs64(py - y); }
  int64_t depth(int64_t px, int64_t py) const { return ((cos * (px - x)) >> 10) + ((sin * (py - y)) >> 10); }
  int64_t side(int64_t px, int64_t py) const { return ((cos * (py - y)) >> 10) - ((sin * (px - x)) >> 10); }
  // Whether a point with the half width w (in Fixed) lies in front of the
  // camera and within the arc of the view.
  bool in_view(int64_t px, int64_t py, int64_t half_width) const {
    int64_t d = depth(px, py);
    if (d < kNearDepth) return false;
    int64_t slope = side(px, py) * 1024 / d;
    int64_t m = half_width * 1024 / d;
    return slope + m >= -tan_half_arc && slope - m <= tan_half_arc;
  }
};

// The angle the view is drawn at: within the PLAYER_ANGLE skill's MIN and MAX
// (when set), kept SKIP_ANGLE away from the quarter-turn marks.
int64_t view_angle() {
  int64_t a = ((int64_t{fix_cell(input_skill_player_angle)} % 6433) + 6433) % 6433;
  for (const Skill* s = world_skills; s; s = s->next) {
    if (&s->val != input_skill_player_angle) continue;
    if (s->min != 0 && a < s->min) a = s->min;
    if (s->max != 0 && a > s->max) a = s->max;
    break;
  }
  int64_t skip = fix_cell(vm_skill_skip_angle);
  if (skip <= 0) return a;
  if (a < skip) a = skip;
  for (int64_t mark : {1608, 3216, 4824}) {
    if (a >= mark - skip && a < mark) a = mark - skip;
    else if (a >= mark && a < mark + skip) a = mark + skip;
  }
  if (a > 6433 - skip) a = 6433 - skip;
  return a;
}

int64_t tan_half_arc() {
  Fixed arc = fix_cell(vm_skill_player_arc);
  if (arc < 409) return 206;
  if (arc > 2560) return 3081;
  return fix_tan(arc >> 1);
}

// Where the line from a to b crosses the wall, as a fraction of the line
// (2^30 = its end).
int64_t crossing_at(int64_t ax, int64_t ay, int64_t bx, int64_t by, const WorldObject* w) {
  __int128 rx = bx - ax, ry = by - ay;
  __int128 sx = int64_t{w->vertex2->x} - w->vertex1->x, sy = int64_t{w->vertex2->y} - w->vertex1->y;
  __int128 qx = int64_t{w->vertex1->x} - ax, qy = int64_t{w->vertex1->y} - ay;
  __int128 den = rx * sy - ry * sx;
  __int128 num = qx * sy - qy * sx;
  if (den == 0) return 0;
  if (den < 0) den = -den, num = -num;
  __int128 t = (num << 30) / den;
  return static_cast<int64_t>(std::clamp<__int128>(t, 0, __int128{1} << 30));
}

// Whether a wall, met from the region `near`, stops the eye: a wall with no
// opening, a CURTAIN, or an opening closed by the floors and ceilings.
// TRANSPARENT, FENCE and INVISIBLE walls are seen through.
bool stops_sight(const WorldObject* w, const Region* near) {
  if (w->flags & (OBJ_TRANSPARENT | OBJ_FENCE | OBJ_INVISIBLE)) return false;
  const Region* far = w->region == near ? w->left : w->region;
  if (!far || !near || far == near) return true;
  if (w->flags & OBJ_CURTAIN) return true;
  return far->floor_hgt >= std::min(near->ceil_hgt, far->ceil_hgt) || near->floor_hgt >= far->ceil_hgt;
}

// Whether the line from the camera to (px, py) reaches it through the regions
// without meeting a wall that stops the eye; reaching the goal wall counts.
bool in_sight(const Camera& cam, int64_t px, int64_t py, const WorldObject* goal_wall) {
  Region* r = world_stack_head(cam.region);
  const WorldObject* came = nullptr;
  int64_t along = 0;
  const int64_t lo_x = std::min(cam.x, px), hi_x = std::max(cam.x, px);
  const int64_t lo_y = std::min(cam.y, py), hi_y = std::max(cam.y, py);
  for (int hop = 0; hop < kMostHops && r; ++hop) {
    const WorldObject* best = nullptr;
    int64_t best_at = 0;
    auto consider = [&](const WorldObject* w) {
      if (w == came || !obj_is_placed_wall(w)) return;
      // Walls wholly to one side of the line's box cannot cross it.
      const Vertex* a = w->vertex1;
      const Vertex* b = w->vertex2;
      if (std::max(a->x, b->x) < lo_x || std::min(a->x, b->x) > hi_x || std::max(a->y, b->y) < lo_y ||
          std::min(a->y, b->y) > hi_y)
        return;
      if (!move_segment_crosses_wall(static_cast<Fixed>(cam.x), static_cast<Fixed>(cam.y), static_cast<Fixed>(px),
                                     static_cast<Fixed>(py), w))
        return;
      int64_t at = crossing_at(cam.x, cam.y, px, py, w);
      if (at < along || (best && at >= best_at)) return;
      best = w;
      best_at = at;
    };
    for (const WorldObject* w = r->left_list; w; w = w->left_link) consider(w);
    for (const WorldObject* w = r->right_list; w; w = w->right_link) consider(w);
    if (!best || best == goal_wall) return true;
    if (stops_sight(best, r)) return false;
    Region* beyond = best->region == r ? best->left : best->region;
    if (beyond) r = world_stack_head(beyond);
    came = best;
    along = best_at;
  }
  return false;
}

void mark_thing(WorldObject* o, const Camera& cam) {
  const Vertex* v = o->vertex1;
  if (!v || !o->region) return;
  int64_t dist = cam.distance(v->x, v->y);
  o->distance = static_cast<Fixed>(dist > cam.cutoff ? kBeyond : std::min(dist, kBeyond - 1));
  dist = o->distance;
  if (dist >= cam.thing_cut || (o->flags & OBJ_INVISIBLE)) return;
  if (o->flags & OBJ_ACTOR) {
    if (dist >= cam.actor_cut || o->target_mode == TM_HOLD) return;
  } else if (dist >= o->region->clip_dist) {
    return;
  }
  o->flags |= OBJ_CLIPPED;
  if (cam.in_view(v->x, v->y, o->size_x / 2) && in_sight(cam, v->x, v->y, nullptr)) o->flags |= OBJ_VISIBLE;
}

// Whether a wall between two regions has a step or a lintel to show.
bool has_part(const WorldObject* w) {
  const Region* a = w->region;
  const Region* b = w->left;
  return a && b && a != b && (a->floor_hgt != b->floor_hgt || a->ceil_hgt != b->ceil_hgt);
}

void mark_wall(WorldObject* o, const Camera& cam) {
  const Vertex* v1 = o->vertex1;
  const Vertex* v2 = o->vertex2;
  bool far_wall = (o->flags & OBJ_FAR) != 0;
  int64_t d1 = cam.distance(v1->x, v1->y), d2 = cam.distance(v2->x, v2->y);
  bool b1 = d1 > cam.cutoff, b2 = d2 > cam.cutoff;
  // A FAR wall is measured without the cut-off; for any other an end beyond
  // it counts as far away, and the wall is out of range.
  if (!far_wall) {
    if (b1) d1 = kBeyond;
    if (b2) d2 = kBeyond;
  }
  int64_t distance = std::min(std::min(d1, d2), kBeyond);
  o->distance = static_cast<Fixed>(distance);
  if ((b1 || b2) && (fix_cell(vm_skill_clipping) <= 0 || !far_wall)) return;
  if (o->length == 0) return;
  int64_t clip_r = o->region ? o->region->clip_dist : -1;
  int64_t clip_l = o->left ? o->left->clip_dist : -1;
  if (!far_wall && distance > clip_r && distance > clip_l) return;
  o->flags |= OBJ_CLIPPED;
  if ((o->flags & OBJ_INVISIBLE) || !has_part(o)) return;
  // Points inside the wall, from its middle outward: the first one in view
  // and in sight shows it. Its ends are left out: a corner seen past a block
  // shows nothing of the face behind it.
  static constexpr int kOrder[kWallSamples - 1] = {4, 3, 5, 2, 6, 1, 7};
  int64_t dx = int64_t{v2->x} - v1->x, dy = int64_t{v2->y} - v1->y;
  for (int k : kOrder) {
    int64_t px = v1->x + dx * k / kWallSamples, py = v1->y + dy * k / kWallSamples;
    if (cam.in_view(px, py, 0) && in_sight(cam, px, py, o)) {
      o->flags |= OBJ_VISIBLE;
      return;
    }
  }
}

}  // namespace

void world_refresh_view_marks() {
  if (!world_has_map || !world_player_region) return;
  Camera cam;
  cam.x = fix_cell(vm_skill_player_x);
  cam.y = fix_cell(vm_skill_player_y);
  cam.region = world_player_region;
  Fixed angle = static_cast<Fixed>(view_angle());
  cam.sin = fix_sin(angle);
  cam.cos = fix_cos(angle);
  fix_cell_set_saturated(vm_skill_player_sin, cam.sin);
  fix_cell_set_saturated(vm_skill_player_cos, cam.cos);
  fix_cell_set_saturated(vm_skill_player_msin, -cam.sin);
  cam.tan_half_arc = tan_half_arc();
  cam.clip = world_player_region->clip_dist;
  cam.cutoff = fix_cell(vm_skill_clipping) > 0 ? cam.clip * 3 / 2 : cam.clip;
  cam.thing_cut = vm_skill_thing_dist ? (int64_t{*vm_skill_thing_dist} * cam.clip + 512) >> 10 : 0;
  cam.actor_cut = vm_skill_actor_dist ? (int64_t{*vm_skill_actor_dist} * cam.clip + 512) >> 10 : 0;

  for (WorldObject* o = world_objects; o; o = o->next) {
    o->flags &= ~(OBJ_CLIPPED | OBJ_VISIBLE);
    if (o->flags & OBJ_THING) mark_thing(o, cam);
    else if (obj_is_placed_wall(o)) mark_wall(o, cam);
  }
}
