// Triangulation: contours from loose edges, ear clipping with holes, slabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "render_gl/triangulate.h"

namespace {

using Edges = std::vector<TriEdge>;

// A closed ring of edges through the points, in order.
void add_ring(Edges* edges, std::vector<TriPoint> pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    TriPoint a = pts[i], b = pts[(i + 1) % pts.size()];
    edges->push_back({a.x, a.y, b.x, b.y});
  }
}

// Counter-clockwise axis-aligned square ring.
std::vector<TriPoint> square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

struct PolyOwner {
  PolySet set{};
  ~PolyOwner() { tri_polyset_free(&set); }
};

// Twice the total area of the triangles, each counted positive; fails on an index out of range.
TriWide triangle_area2(const PolySet& s) {
  TriWide sum = 0;
  for (int32_t t = 0; t < s.triangle_count; ++t) {
    TriPoint p[3];
    for (int k = 0; k < 3; ++k) {
      int32_t v = s.triangles[t * 3 + k];
      EXPECT_GE(v, 0);
      EXPECT_LT(v, s.vertex_count);
      if (v < 0 || v >= s.vertex_count) return -1;
      p[k] = {s.vertices[v * 2], s.vertices[v * 2 + 1]};
    }
    TriWide a = tri_contour_area2(p, 3);
    sum += a < 0 ? -a : a;
  }
  return sum;
}

TEST(Triangulate, SquareInAnyOrderAndDirectionGivesOneContourAndTwoTriangles) {
  const int orders[][4] = {{0, 1, 2, 3}, {3, 1, 0, 2}, {2, 0, 3, 1}};
  for (const auto& order : orders) {
    for (int flip_mask : {0, 0xF, 0x5}) {
      Edges ring;
      add_ring(&ring, square(0, 0, 10, 10));
      Edges edges;
      for (int k = 0; k < 4; ++k) {
        TriEdge e = ring[order[k]];
        if (flip_mask & (1 << k)) e = {e.x1, e.y1, e.x0, e.y0};
        edges.push_back(e);
      }
      PolyOwner p;
      SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3] << " flip " << flip_mask);
      // Mixed directions need the undirected pass; it still closes the square.
      ASSERT_EQ(tri_build_contours(edges.data(), 4, &p.set), 1);
      EXPECT_EQ(p.set.contours[0].count, 4);
      EXPECT_GT(tri_contour_area2(p.set.contours[0].points, 4), 0);
      ASSERT_EQ(tri_ear_clip(&p.set), 2);
      EXPECT_EQ(triangle_area2(p.set), 200);
    }
  }
}

TEST(Triangulate, ClockwiseChainComesBackCounterClockwiseAndMarkedReversed) {
  Edges edges;
  auto pts = square(0, 0, 10, 10);
  std::reverse(pts.begin(), pts.end());
  add_ring(&edges, pts);
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), 4, &p.set), 1);
  EXPECT_EQ(p.set.contours[0].reversed, 1);
  EXPECT_EQ(tri_contour_area2(p.set.contours[0].points, 4), 200);
}

TEST(Triangulate, DanglingAndOpenEdgesArePruned) {
  // A T-shaped stub inside, and a loose chain hanging off a corner.
  Edges edges;
  add_ring(&edges, square(0, 0, 10, 10));
  edges.push_back({5, 0, 5, 4});
  edges.push_back({5, 4, 3, 4});
  edges.push_back({10, 10, 15, 15});
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 1);
  EXPECT_EQ(p.set.contours[0].count, 4);

  std::vector<uint8_t> removed(edges.size(), 0);
  tri_prune_dangling(edges.data(), int32_t(edges.size()), removed.data());
  EXPECT_EQ(removed, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1}));

  // A bridge edge between two closed squares lies on no cycle.
  Edges two;
  add_ring(&two, square(0, 0, 10, 10));
  add_ring(&two, square(20, 0, 30, 10));
  two.push_back({10, 10, 20, 10});
  two.push_back({20, 10, 10, 10});
  std::vector<uint8_t> flags(two.size(), 0);
  tri_prune_open_edges(two.data(), int32_t(two.size()), flags.data());
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 0) << "the two bridge edges form a cycle";
  two.pop_back();
  flags.assign(two.size(), 0);
  tri_prune_open_edges(two.data(), int32_t(two.size()), flags.data());
  EXPECT_EQ(flags.back(), 1);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1);
}

TEST(Triangulate, BadEdgeSetsFailCleanly) {
  PolyOwner p;
  EXPECT_EQ(tri_build_contours(nullptr, 0, &p.set), 0);
  Edges open = {{0, 0, 10, 0}, {10, 0, 10, 10}};
  EXPECT_EQ(tri_build_contours(open.data(), 2, &p.set), 0) << "pruned away whole";
  EXPECT_EQ(p.set.contour_count, 0);
  // Zero-length and duplicate edges do not hang the chaining.
  Edges odd;
  add_ring(&odd, square(0, 0, 10, 10));
  odd.push_back({3, 3, 3, 3});
  odd.push_back(odd[0]);
  EXPECT_GE(tri_build_contours(odd.data(), int32_t(odd.size()), &p.set), 0);
  EXPECT_LE(tri_ear_clip(&p.set), 2 * int32_t(odd.size()));
  EXPECT_EQ(tri_special(&p.set, 2), -1);
  PolySet empty{};
  EXPECT_EQ(tri_ear_clip(&empty), -1);
  EXPECT_EQ(tri_slabs_y(&empty), -1);
}

TEST(Triangulate, SquareHoleIsBridgedIntoTheOuterContour) {
  Edges edges;
  add_ring(&edges, square(0, 0, 30, 30));
  add_ring(&edges, square(10, 10, 20, 20));  // given counter-clockwise, must become clockwise
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), 8, &p.set), 2);
  EXPECT_EQ(tri_orient_contours(&p.set), 1);
  EXPECT_EQ(p.set.contours[0].hole, 0);
  EXPECT_EQ(p.set.contours[1].hole, 1);
  EXPECT_GT(tri_contour_area2(p.set.contours[0].points, 4), 0);
  EXPECT_LT(tri_contour_area2(p.set.contours[1].points, 4), 0);
  EXPECT_EQ(tri_find_parent_contour(&p.set, 1), 0);
  EXPECT_EQ(tri_find_parent_contour(&p.set, 0), -1);
  ASSERT_EQ(tri_ear_clip(&p.set), 8);
  EXPECT_EQ(p.set.vertex_count, 10);
  EXPECT_EQ(triangle_area2(p.set), 2 * (900 - 100));
}

TEST(Triangulate, HoleTouchingTheOuterContourIsBridgedWithoutCopies) {
  Edges edges;
  add_ring(&edges, square(0, 0, 30, 30));
  // A triangle hole whose leftmost vertex lies on the outer contour's corner.
  add_ring(&edges, {{0, 0}, {10, 20}, {20, 10}});
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), 7, &p.set), 2);
  // 4 + 3 vertices with no bridge copies: 5 triangles.
  EXPECT_EQ(tri_ear_clip(&p.set), 5);
  EXPECT_EQ(p.set.vertex_count, 7);
  EXPECT_EQ(triangle_area2(p.set), 2 * 900 - 300);
}

TEST(Triangulate, LShapeCutsIntoTwoSlabs) {
  Edges edges;
  add_ring(&edges, {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), 6, &p.set), 1);
  ASSERT_EQ(tri_slabs_y(&p.set), 4);
  EXPECT_EQ(p.set.vertex_count, 8);
  EXPECT_EQ(triangle_area2(p.set), 2 * 300);
  // Per-contour choice, and the x axis, cover the same area.
  ASSERT_EQ(tri_special(&p.set, 0), 4);
  EXPECT_EQ(triangle_area2(p.set), 2 * 300);
  ASSERT_GT(tri_special(&p.set, -1), 0);
  EXPECT_EQ(triangle_area2(p.set), 2 * 300);
}

TEST(Triangulate, CoordinatesAtTheI32LimitsDoNotOverflow) {
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  Edges edges;
  add_ring(&edges, square(lo, lo, hi, hi));
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), 4, &p.set), 1);
  TriWide side = TriWide(hi) - lo;
  EXPECT_EQ(tri_contour_area2(p.set.contours[0].points, 4), 2 * side * side);
  EXPECT_EQ(tri_point_in_polygon(0, 0, p.set.contours[0].points, 4), 1);
  EXPECT_EQ(tri_point_in_polygon(2 * int64_t(lo) - 2, 0, p.set.contours[0].points, 4), 0);
  ASSERT_EQ(tri_ear_clip(&p.set), 2);
  EXPECT_EQ(triangle_area2(p.set), 2 * side * side);
  ASSERT_EQ(tri_slabs_y(&p.set), 2);
  EXPECT_EQ(triangle_area2(p.set), 2 * side * side);
}

TEST(Triangulate, GeneratedRoomsWithHolesAreCoveredExactly) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // Square pillars on a grid inside a big room, some cells left empty.
    int grid = 2 + round % 4;
    Edges edges;
    add_ring(&edges, square(0, 0, grid * 100, grid * 100));
    TriWide area2 = 2 * TriWide(grid * 100) * (grid * 100);
    for (int gx = 0; gx < grid; ++gx)
      for (int gy = 0; gy < grid; ++gy) {
        if (rng() % 3 == 0) continue;
        int32_t x = gx * 100 + 20 + int32_t(rng() % 20), y = gy * 100 + 20 + int32_t(rng() % 20);
        int32_t w = 10 + int32_t(rng() % 40), h = 10 + int32_t(rng() % 40);
        auto ring = square(x, y, x + w, y + h);
        if (rng() % 2) std::reverse(ring.begin(), ring.end());
        add_ring(&edges, ring);
        area2 -= 2 * w * h;
      }
    std::shuffle(edges.begin(), edges.end(), rng);
    SCOPED_TRACE(round);
    PolyOwner p;
    ASSERT_GT(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 0);
    ASSERT_GT(tri_ear_clip(&p.set), 0);
    EXPECT_EQ(triangle_area2(p.set), area2);
    ASSERT_GT(tri_slabs_y(&p.set), 0);
    EXPECT_EQ(triangle_area2(p.set), area2);
  }
}

TEST(Triangulate, TurnChooserTakesTheSharpestRightTurn) {
  // Arrived at the origin heading east (from b = (-1, 0)); candidates ranked by
  // the counter-clockwise turn from the direction back west.
  const TriPoint a{0, 0}, b{-1, 0};
  struct Case {
    TriPoint c, d;
    int wins;
  } cases[] = {
      {{0, -1}, {1, 0}, 1},    // south (the right turn) beats straight on
      {{1, 0}, {0, 1}, 1},     // straight on beats the left turn north
      {{0, 1}, {-5, 0}, 1},    // anything beats going back
      {{-5, 0}, {0, 1}, 0},
      {{2, 2}, {1, 1}, 0},     // the same direction keeps the earlier one
      {{-1, -1}, {0, -1}, 1},  // a sharper right turn wins
  };
  for (const auto& t : cases)
    EXPECT_EQ(tri_segments_cross(a, b, t.c, t.d), t.wins) << t.c.x << "," << t.c.y << " vs " << t.d.x << "," << t.d.y;
}

}  // namespace
