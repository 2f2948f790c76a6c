// The marks and the nearest walls of views in a hall of square pillars, from
// many places and angles, against the rules worked out here on their own:
// every wall's DISTANCE and CLIPPED from its ends' distances, the cut-off and
// its regions' clip distances (whether the view shows the wall or not), and
// in every column the wall a plain ray caster meets first.
#include <cstdlib>
#include <optional>

#include "render_sw/marks.h"
#include "render_sw/tests/game/ray_caster.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "world/records/world.h"

namespace {

constexpr int kCells = 10;      // 10 x 10 cells of 8 units, a pillar of 2 x 2 in each
constexpr Fixed kFieldClip = 30 * U;
constexpr Fixed kSentinel = -7;  // DISTANCE before the view: a wall the view skips keeps it

class HallMarks : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    qsc_nexus = 40;
    field_ = region("field", 0, 12 * U);
    field_->clip_dist = kFieldClip;
    Fixed side = kCells * 8 * U;
    room({vertex(0, 0), vertex(side, 0), vertex(side, side), vertex(0, side)}, field_);
    // Pillars of two kinds of stone, one seen nearer and one farther than the
    // field, and every seventh pillar FAR.
    Region* stone[2] = {region("near_stone", 0, 0), region("far_stone", 0, 0)};
    stone[0]->clip_dist = 20 * U;
    stone[1]->clip_dist = 60 * U;
    for (int i = 0; i < kCells * kCells; ++i) {
      Fixed x = (i / kCells * 8 + 4) * U, y = (i % kCells * 8 + 4) * U;
      std::vector<Vertex*> corners = {vertex(x, y), vertex(x + 2 * U, y), vertex(x + 2 * U, y + 2 * U),
                                      vertex(x, y + 2 * U)};
      for (size_t k = 0; k < 4; ++k)
        wall(corners[k], corners[(k + 1) % 4], stone[i % 2], field_, i % 7 == 3 ? OBJ_FAR : 0);
    }
    level_link_world();
    open_screen(320, 200);
  }

  // Every wall's marks before a view: CLIPPED set, DISTANCE the sentinel.
  static void smudge_marks() {
    for (WorldObject* o = world_objects; o; o = o->next) {
      o->flags |= OBJ_CLIPPED;
      o->distance = kSentinel;
    }
  }

  struct Rule {
    bool clipped;
    Fixed distance;
    bool drawable;  // the wall can be drawn from the camera's side of it
  };
  // The rule for one wall from the camera: a wall with an end beyond the
  // cut-off (one and a half times the camera region's clip distance, CLIPPING
  // being above 0) is skipped unless FAR; otherwise DISTANCE is the nearer
  // end's |dx| + |dy|, and CLIPPED is set unless that lies beyond both of the
  // wall's regions' clip distances (a FAR wall always). It is drawn only
  // within the clip distance of the region it is seen from.
  static Rule rule(const WorldObject* w, Fixed cx, Fixed cy, const Region* seen) {
    auto dist = [&](const Vertex* v) { return int64_t{std::abs(v->x - cx)} + std::abs(v->y - cy); };
    int64_t d1 = dist(w->vertex1), d2 = dist(w->vertex2);
    int64_t cut = int64_t{kFieldClip} * 3 / 2;
    bool far = (w->flags & OBJ_FAR) != 0;
    if (!far && (d1 > cut || d2 > cut)) return {false, kSentinel, false};
    int64_t d = std::min(d1, d2);
    bool clipped = far || d <= w->region->clip_dist || d <= w->left->clip_dist;
    return {clipped, static_cast<Fixed>(d), clipped && (far || !seen || d <= seen->clip_dist)};
  }

  void expect_marks_follow_the_rule(Fixed cx, Fixed cy) {
    for (const WorldObject* o = world_objects; o; o = o->next) {
      Rule want = rule(o, cx, cy, nullptr);
      ASSERT_EQ((o->flags & OBJ_CLIPPED) != 0, want.clipped) << "wall " << o->number;
      ASSERT_EQ(o->distance, want.distance) << "wall " << o->number;
    }
  }

  // Whether column c lies within two columns of either end of the wall in the
  // view, or the wall's ends lie less than three columns apart (or behind
  // the eye). In the column where a wall begins it joins the others in their
  // order, behind the walls that end there, and where two walls meet at a
  // corner seen nearly edge-on either may take the column.
  static bool near_an_end(const RayCaster& rc, const WorldObject* w, int c) {
    auto column = [&](const Vertex* v) {
      double dx = ray_units(v->x) - rc.view.x, dy = ray_units(v->y) - rc.view.y;
      double depth = dx * rc.cos_a + dy * rc.sin_a, side = dy * rc.cos_a - dx * rc.sin_a;
      int half = rc.view.cols / 2;
      return depth > 0.5 ? (half - 1) - side / depth * half / rc.view.tan_half : NAN;
    };
    double c1 = column(w->vertex1), c2 = column(w->vertex2);
    return !(std::fabs(c1 - c2) >= 3 && std::fabs(c - c1) >= 2 && std::fabs(c - c2) >= 2);
  }

  // In each column the nearest wall the records draw is the first wall the
  // column's ray crosses, where that wall can be drawn; columns whose ray
  // passes near a wall's end, or meets two walls at about one depth, are
  // left out.
  void expect_nearest_walls(Fixed cx, Fixed cy, Fixed z, Fixed angle, int* compared) {
    RayCaster rc;
    ray_caster_init(rc, ray_view_of(cx, cy, ray_eye(z, field_, cx, cy), angle, field_, 320, 200));
    // The first wall the ray meets, or null where that is not clear.
    auto nearest = [&](double column) -> std::optional<RayCrossing> {
      std::vector<RayCrossing> crossings = ray_crossings(rc, column);
      if (crossings.empty()) return std::nullopt;
      const RayCrossing& first = crossings[0];
      if (first.along < 0.02 || first.along > 0.98) return std::nullopt;
      if (crossings.size() > 1 && crossings[1].depth - first.depth < 0.05) return std::nullopt;
      return first;
    };
    for (int c = 0; c < 320; ++c) {
      std::optional<RayCrossing> hit = nearest(c);
      if (!hit) continue;
      // A pillar's edge near the ray: the wall on either side of it may take the column.
      std::optional<RayCrossing> left = nearest(c - 0.5), right = nearest(c + 0.5);
      if (!left || !right || left->wall != hit->wall || right->wall != hit->wall) continue;
      const RayCrossing& first = *hit;
      if (near_an_end(rc, first.wall, c)) continue;
      const Region* seen = first.from_left ? first.wall->region : first.wall->left;
      if (!rule(first.wall, cx, cy, seen).drawable) continue;
      const WorldObject* drawn = nullptr;
      for (const DrawRecord* r = sw_col_first[c]; r && !drawn; r = r->next)
        if (!(r->kind & (SW_KIND_FILL | SW_KIND_THING_RECORD))) drawn = r->object;
      ASSERT_EQ(drawn, first.wall) << "column " << c << ": drawn wall " << (drawn ? drawn->number : 0)
                                   << ", the ray meets wall " << first.wall->number;
      ++*compared;
    }
  }

  Region* field_ = nullptr;
};

// The views a frame draws and those a tick builds without drawing mark every
// wall by the rule, and the drawn views show the nearest wall in every column,
// from cameras all over the hall looking every way; a frame drawn between
// ticks, whose marks are put back, too.
TEST_F(HallMarks, EveryWallIsMarkedAndEveryColumnShowsTheNearestWallByTheRule) {
  int compared = 0;
  for (int k = 0; k < 24; ++k) {
    Fixed x = (8 * ((k * 7) % kCells) + 2) * U;
    Fixed y = ((k * 29) % (kCells * 8 - 2) + 1) * U + U / 3;
    Fixed angle = (k * 6433) / 24 + 37;
    SCOPED_TRACE("camera " + std::to_string(k) + " at (" + std::to_string(x / 1024.0) + ", " +
                 std::to_string(y / 1024.0) + ") angle " + std::to_string(angle));
    place_player(x, y, 3 * U, angle, field_);
    smudge_marks();
    sw_render_frame();
    sw_end_views();
    ASSERT_NO_FATAL_FAILURE(expect_marks_follow_the_rule(x, y));
    ASSERT_NO_FATAL_FAILURE(expect_nearest_walls(x, y, 3 * U, angle, &compared));
    smudge_marks();
    sw_mark_views();
    ASSERT_NO_FATAL_FAILURE(expect_marks_follow_the_rule(x, y));
    // A frame drawn between ticks from a camera a little on, whose marks are
    // put back: it shows the nearest walls from there and leaves the tick's.
    Fixed drawn_x = x + U / 3, drawn_angle = angle + 20;
    place_player(drawn_x, y, 3 * U, drawn_angle, field_);
    sw_keep_tick_marks();
    sw_render_frame();
    sw_end_views();
    ASSERT_NO_FATAL_FAILURE(expect_nearest_walls(drawn_x, y, 3 * U, drawn_angle, &compared));
    sw_put_back_tick_marks();
    ASSERT_NO_FATAL_FAILURE(expect_marks_follow_the_rule(x, y));
  }
  EXPECT_GT(compared, 2 * 24 * 100) << "most columns are compared";
}

}  // namespace
