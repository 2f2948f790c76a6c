// A lifted floor and ceiling as the view reads them: the slope rule at a
// point through the view's index against the world's own rule, and each
// column's profile (where its stretch is cut into straight pieces, and their
// rows) against the cuts worked out point by point from the world's rule in
// 128-bit arithmetic, over many columns of many views.
#include <algorithm>
#include <random>

#include "render_sw/lift_rule.h"
#include "render_sw/lifted.h"
#include "render_sw/tests/game/sw_world.h"
#include "render_sw/wall_ray.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"

namespace {

// n / d as the integer division gives it, for the quotients the renderer
// asks for: small, near the exact range of a double, and far beyond it.
TEST(LiftArithmetic, TruncatedQuotients) {
  constexpr int64_t k52 = int64_t{1} << 52;
  const int64_t cases[][2] = {{7, 2},       {-7, 2},          {7, -2},          {-7, -2},        {0, 5},
                              {6, 3},       {-6, 3},          {k52 - 1, 3},     {-(k52 - 1), 3}, {k52 - 1, k52 - 2},
                              {k52 - 2, k52 - 1}, {k52, 3},   {k52 + 1, 7},     {INT64_MAX, 3},  {INT64_MIN + 1, 9},
                              {(k52 - 1) / 3 * 3, 3}, {(k52 - 1) / 3 * 3 - 1, 3}, {-((k52 - 1) / 3 * 3 - 1), 3},
                              {1, k52 - 1}, {INT64_MAX, INT64_MAX - 1}};
  for (const auto& c : cases) EXPECT_EQ(fix_div_trunc(c[0], c[1]), c[0] / c[1]) << c[0] << " / " << c[1];
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    int64_t n = static_cast<int64_t>(random() >> (random() % 64)) * ((random() & 1) ? 1 : -1);
    int64_t d = static_cast<int64_t>(random() >> (1 + random() % 63)) * ((random() & 1) ? 1 : -1);
    if (d == 0) continue;
    ASSERT_EQ(fix_div_trunc(n, d), n / d) << n << " / " << d;
  }
}

// A field 0..40 x 0..40 whose floor is lifted (FLOOR_ASCEND) and whose
// ceiling is brought down (CEIL_DESCEND) by vertex heights on no plane:
// square pillars in rows and columns, whose walls run along x and keep one
// height, or rise from one end to the other; a slanting diamond; a sliver
// whose walls span 3/1024 along x; and walls of the outline that rise and
// fall; two walls overlap on one line. Where the nearest walls above and below a point change, the surface
// steps, and the columns' rays are cut into many pieces there.
class LiftedField : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    field = region("field", 0, 30 * U, REGION_FLOOR_ASCEND | REGION_CEIL_DESCEND);
    Region* outside = region("outside", 0, 0);
    Region* stone = region("stone", 0, 0);
    auto z_of = [](Fixed x, Fixed y) { return static_cast<Fixed>((int64_t{x} * 3 + int64_t{y} * 7) % (5 * U)); };
    room({vertex(0, 0, 0), vertex(20 * U, 0, 4 * U), vertex(40 * U, 0, U), vertex(40 * U, 40 * U, 6 * U),
          vertex(20 * U, 40 * U, 2 * U), vertex(0, 40 * U, 5 * U)},
         field, outside);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        Fixed x = (6 + 8 * i) * U, y = (5 + 8 * j) * U, s = 2 * U;
        // Every second pillar's corners keep one height along x.
        bool level = (i + j) % 2 == 0;
        auto corner = [&](Fixed cx, Fixed cy) { return vertex(cx, cy, level ? z_of(x, cy) : z_of(cx, cy)); };
        room({corner(x, y), corner(x + s, y), corner(x + s, y + s), corner(x, y + s)}, stone, field);
      }
    room({vertex(21 * U, 17 * U, 2 * U), vertex(23 * U, 19 * U, 7 * U), vertex(21 * U, 21 * U, 3 * U),
          vertex(19 * U, 19 * U, 0)},
         stone, field);
    room({vertex(3 * U, 30 * U, U), vertex(3 * U + 3, 33 * U, 3 * U), vertex(3 * U + 3, 35 * U, 2 * U),
          vertex(3 * U, 32 * U, 0)},
         stone, field);
    // Two walls on one line, of different heights, where they overlap: the
    // rule takes the first of them.
    wall(vertex(26 * U, 37 * U, U), vertex(34 * U, 37 * U, 3 * U), stone, field);
    wall(vertex(28 * U, 37 * U, 5 * U), vertex(32 * U, 37 * U, 5 * U), stone, field);
    level_link_world();
    open_screen(320, 200);
  }
  // One view from (x, y) at height 3, facing angle.
  void look(Fixed x, Fixed y, Fixed angle) {
    *input_skill_screen_x = *input_skill_screen_y = 0;
    *input_skill_screen_width = 320 * U;
    *input_skill_screen_hgt = 200 * U;
    place_player(x, y, 9 * U, angle, field);
    sw_render_frame();
    sw_end_views();
  }
  Region* field = nullptr;
};

// The view reads the rule through its tables of the field's walls: the
// lift at every point of a fine grid over the field (and past its edges, at
// the walls' own x and y and a unit off them) is the world's, through the
// view, through the slabs and through the strips alone.
TEST_F(LiftedField, TheLiftAtEveryPointIsTheWorldsRule) {
  sw_part_begin_view();
  WorldSlopeIndex index;
  world_slope_index_build(&index, field);
  SwLiftTable table;
  sw_lift_table_build(&table, index);
  ASSERT_TRUE(table.slabs);
  std::vector<Fixed> xs, ys;
  for (Fixed v = -U; v <= 41 * U; v += 389) xs.push_back(v), ys.push_back(v);
  for (const Vertex* v = world_vertices; v; v = v->next)
    for (Fixed d : {-1, 0, 1}) xs.push_back(v->x + d), ys.push_back(v->y + d);
  int checked = 0, differ = 0;
  for (Fixed x : xs)
    for (Fixed y : ys) {
      Fixed want = world_slope_offset_at(x, y, field);
      Fixed got[] = {sw_part_lift_at(field, x, y), sw_lift_table_at(table, index, x, y), sw_lift_rule_at(index, x, y)};
      ++checked;
      for (int way = 0; way < 3; ++way)
        if (got[way] != want && ++differ <= 5)
          ADD_FAILURE() << "way " << way << " at (" << x << ", " << y << "): " << got[way] << ", not " << want;
    }
  EXPECT_EQ(differ, 0) << "of " << checked << " points";
}

// The cuts of a stretch from the eye to a point of the column's ray, made
// again from the world's rule with 128-bit products and quotients: the
// stretch is halved where its middle lies more than a quarter row off the
// straight line between its ends (and more than 4/1024), at most eight
// times and not below 16/1024 of depth.
struct Cut {
  const Region* region;
  int ceiling;
  SwPartPoint enter, leave;
  std::vector<SwPartPoint> points;
  void walk(const SwPartPoint& a, const SwPartPoint& b, int halvings) {
    if (halvings < 8 && b.depth - a.depth > 16) {
      SwPartPoint m{a.depth + (b.depth - a.depth) / 2, 0, 0, 0};
      __int128 span = leave.depth - enter.depth, along = m.depth - enter.depth;
      m.x = static_cast<Fixed>(enter.x + static_cast<__int128>(leave.x - enter.x) * along / span);
      m.y = static_cast<Fixed>(enter.y + static_cast<__int128>(leave.y - enter.y) * along / span);
      m.z = world_surface_height_at(region, ceiling, m.x, m.y);
      __int128 straight = a.z + static_cast<__int128>(b.z - a.z) * (m.depth - a.depth) / (b.depth - a.depth);
      __int128 dz = m.z > straight ? m.z - straight : straight - m.z;
      if (dz > 4 && (dz * sw_y_scale_fine * 1024 / m.depth >> 20) > 256) {
        walk(a, m, halvings + 1);
        walk(m, b, halvings + 1);
        return;
      }
    }
    points.push_back(b);
  }
};
int64_t row_of(const SwPartPoint& q, int ceiling) {
  if (q.depth <= 0) return ceiling ? INT32_MIN : INT32_MAX;
  __int128 scale = static_cast<__int128>(sw_y_scale_fine) * 1024 / q.depth;
  __int128 row = sw_setup.horizon + ((static_cast<__int128>(sw_setup.eye_z - q.z) * scale) >> 20);
  return static_cast<int64_t>(std::clamp<__int128>(row, INT32_MIN, INT32_MAX));
}

// Over every third column of views from six places facing four ways, floor
// and ceiling, stretches from the eye to three depths along the ray: the
// same points in the same order, and the same rows.
TEST_F(LiftedField, EveryColumnsCutsAreTheRulesCuts) {
  const Fixed depths[] = {3 * U, 11 * U + 301, 37 * U};
  int64_t stretches = 0, points = 0, most = 0;
  for (int place = 0; place < 6; ++place) {
    Fixed x = (3 + 5 * place) * U + 77 * place, y = (2 + 4 * place + (place % 3) * 7) * U + 131;
    for (int way = 0; way < 4; ++way) {
      look(x, y, way * 1608 + 300 * place);
      for (int32_t column = place % 3; column < sw_setup.view_cols; column += 3)
        for (int ceiling = 0; ceiling < 2; ++ceiling)
          for (Fixed depth : depths) {
            Cut cut{field, ceiling, {}, {}, {}};
            cut.enter = {0, world_surface_height_at(field, ceiling, sw_setup.cam_x, sw_setup.cam_y), sw_setup.cam_x,
                         sw_setup.cam_y};
            cut.leave.depth = depth;
            sw_ray_point_at(column, depth, &cut.leave.x, &cut.leave.y);
            cut.leave.z = world_surface_height_at(field, ceiling, cut.leave.x, cut.leave.y);
            cut.points.push_back(cut.enter);
            cut.walk(cut.enter, cut.leave, 0);
            SwPartPoint got[SW_PART_MAX_POINTS];
            int count = sw_part_profile(field, ceiling, cut.enter, cut.leave, got);
            ASSERT_EQ(count, static_cast<int>(cut.points.size()))
                << "place " << place << " way " << way << " column " << column << " depth " << depth;
            for (int i = 0; i < count; ++i) {
              const SwPartPoint& want = cut.points[static_cast<size_t>(i)];
              ASSERT_TRUE(got[i].depth == want.depth && got[i].x == want.x && got[i].y == want.y && got[i].z == want.z)
                  << "point " << i << " of column " << column << ", place " << place << " way " << way;
              ASSERT_EQ(sw_part_row(got[i], ceiling), row_of(want, ceiling)) << "point " << i;
            }
            ++stretches;
            points += count;
            most = std::max<int64_t>(most, count);
          }
    }
  }
  // The field's steps cut the rays into many pieces.
  EXPECT_GT(points, 4 * stretches);
  EXPECT_GT(most, 40);

}

}  // namespace
