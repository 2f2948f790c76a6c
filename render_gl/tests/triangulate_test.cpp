// Triangulation: contours from loose edges, ear clipping with holes, slabs.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "render_gl/tests/exact_cover.h"
#include "render_gl/tests/floor_shapes.h"
#include "render_gl/tri_alloc.h"
#include "render_gl/tri_probe.h"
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
    EXPECT_EQ(tri_sharper_turn(a, b, t.c, t.d), t.wins) << t.c.x << "," << t.c.y << " vs " << t.d.x << "," << t.d.y;
}

// How a ring meets itself, apart from passing through a vertex twice.
struct SelfContact {
  bool crosses = false;        // two edges cross inside both
  bool whole = true;           // every such crossing lies on whole coordinates
  bool inside_an_edge = false; // a vertex lies inside an edge, or two edges run along each other
};

SelfContact self_contact(const std::vector<TriPoint>& ring) {
  auto turn = [](TriPoint a, TriPoint b, TriPoint c) {
    TriWide v = TriWide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - TriWide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  };
  auto between = [](TriPoint a, TriPoint b, TriPoint p) {  // p inside the segment a b, given on its line
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y) && !(p.x == a.x && p.y == a.y) && !(p.x == b.x && p.y == b.y);
  };
  SelfContact contact;
  size_t n = ring.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      TriPoint p = ring[i], q = ring[(i + 1) % n], a = ring[j];
      if (j != i && turn(p, q, a) == 0 && between(p, q, a)) contact.inside_an_edge = true;
      if (j <= i) continue;
      TriPoint b = ring[(j + 1) % n];
      int o1 = turn(p, q, a), o2 = turn(p, q, b), o3 = turn(a, b, p), o4 = turn(a, b, q);
      if (o1 * o2 < 0 && o3 * o4 < 0) {
        contact.crosses = true;
        // p + t (q - p), t = ((a - p) x (b - a)) / ((q - p) x (b - a)).
        TriWide den = TriWide(q.x - p.x) * (b.y - a.y) - TriWide(q.y - p.y) * (b.x - a.x);
        TriWide num = TriWide(a.x - p.x) * (b.y - a.y) - TriWide(a.y - p.y) * (b.x - a.x);
        contact.whole = contact.whole && (num * (q.x - p.x)) % den == 0 && (num * (q.y - p.y)) % den == 0;
      }
    }
  return contact;
}

// The ear clipping as it is described, step by step: scan the remaining
// vertices from the first, take the first ear, start again.
std::vector<int32_t> literal_ear_clip(const std::vector<TriPoint>& poly) {
  std::vector<int32_t> left(poly.size()), triangles;
  std::iota(left.begin(), left.end(), 0);
  auto same = [](TriPoint a, TriPoint b) { return a.x == b.x && a.y == b.y; };
  auto cross = [](TriPoint a, TriPoint b, TriPoint c) {
    return TriWide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - TriWide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
  };
  while (left.size() > 3) {
    size_t n = left.size(), k = 0;
    for (; k < n; ++k) {
      TriPoint p = poly[left[(k + n - 1) % n]], v = poly[left[k]], q = poly[left[(k + 1) % n]];
      if (!(TriWide(int64_t(q.x) - p.x) * (int64_t(v.y) - p.y) < TriWide(int64_t(q.y) - p.y) * (int64_t(v.x) - p.x)))
        continue;
      bool ear = true;
      for (int32_t m : left) {
        TriPoint o = poly[m];
        if (same(o, p) || same(o, v) || same(o, q)) continue;
        if (cross(p, v, o) >= 0 && cross(v, q, o) >= 0 && cross(q, p, o) >= 0) ear = false;
      }
      if (ear) break;
    }
    if (k == n) return {};
    triangles.insert(triangles.end(), {left[(k + n - 1) % n], left[k], left[(k + 1) % n]});
    left.erase(left.begin() + k);
  }
  triangles.insert(triangles.end(), left.begin(), left.end());
  return triangles;
}

TEST(Triangulate, EarClippingTakesTheFirstEarFromTheFirstVertexEveryTime) {
  // Star-shaped rings on a coarse grid: reflex corners, collinear runs and
  // points that sit on other triangles' sides.
  std::mt19937 rng(11);
  int compared = 0, stalled = 0, remade = 0;
  for (int round = 0; round < 500; ++round) {
    int n = 5 + int(rng() % 60);
    std::vector<double> angles(n);
    for (double& a : angles) a = 2 * M_PI * double(rng() % 100000) / 100000.0;
    std::sort(angles.begin(), angles.end());
    std::vector<TriPoint> ring;
    for (double a : angles) {
      double r = 4 + double(rng() % 8);
      TriPoint p{int32_t(std::lround(r * std::cos(a))), int32_t(std::lround(r * std::sin(a)))};
      if (ring.empty() || p.x != ring.back().x || p.y != ring.back().y) ring.push_back(p);
    }
    Edges edges;
    add_ring(&edges, ring);
    PolyOwner p;
    if (tri_build_contours(edges.data(), int32_t(edges.size()), &p.set) != 1) continue;
    tri_orient_contours(&p.set);
    std::vector<TriPoint> poly(p.set.contours[0].points, p.set.contours[0].points + p.set.contours[0].count);
    std::vector<int32_t> expected = literal_ear_clip(poly);
    SCOPED_TRACE(round);
    int got = tri_ear_clip(&p.set);
    // A ring that crosses itself, or touches itself inside an edge, is cut
    // by the even-odd rule; exactly so when it crosses on whole coordinates.
    SelfContact contact = self_contact(poly);
    if (contact.crosses || contact.inside_an_edge) {
      ASSERT_GT(got, 0);
      if (contact.whole) {
        EXPECT_EXACT_COVER(p.set, std::vector<FloorRing>{poly});
      }
      ++remade;
      continue;
    }
    // Where the scan finds no ear, or the ring passes a point twice, the
    // polygon is cut and covered all the same.
    std::vector<TriPoint> sorted = poly;
    std::sort(sorted.begin(), sorted.end(), [](TriPoint a, TriPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    bool passes_twice = std::adjacent_find(sorted.begin(), sorted.end(), [](TriPoint a, TriPoint b) {
                          return a.x == b.x && a.y == b.y;
                        }) != sorted.end();
    if (expected.empty() || passes_twice) {
      ASSERT_GT(got, 0);
      EXPECT_EXACT_COVER(p.set, std::vector<FloorRing>{poly});
      stalled += expected.empty();
      continue;
    }
    ASSERT_EQ(got, int32_t(expected.size() / 3));
    ASSERT_EQ(p.set.vertex_count, int32_t(poly.size()));
    EXPECT_EQ(std::vector<int32_t>(p.set.triangles, p.set.triangles + 3 * got), expected);
    ++compared;
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(stalled, 0) << "some rings stall the scan";
  EXPECT_GT(remade, 0) << "some rings meet themselves";
}

TEST(Triangulate, ShuffledPillarsAreBridgedAndTheFloorCoveredOnce) {
  // A room whose south wall has a vertex every 100 units, a grid of square
  // pillars (some clockwise, some not), and diamonds that touch the south
  // wall at one of its vertices. The walls come in shuffled.
  std::mt19937 rng(5);
  for (int round = 0; round < 6; ++round) {
    const int cols = 3 + round, rows = 2 + round % 3;
    const int32_t width = cols * 100, height = rows * 100 + 100;
    std::vector<TriPoint> outer;
    for (int32_t x = 0; x < width; x += 100) outer.push_back({x, 0});
    outer.insert(outer.end(), {{width, 0}, {width, height}, {0, height}});
    std::vector<FloorRing> rings = {outer};
    int squares = 0, touching = 0;
    for (int c = 0; c < cols; ++c) {
      for (int r = 0; r < rows; ++r) {
        int32_t x = c * 100 + 30, y = r * 100 + 130;
        auto ring = square(x, y, x + 40, y + 40);
        if (rng() % 2) std::reverse(ring.begin(), ring.end());
        rings.push_back(ring);
        ++squares;
      }
      if (c > 0 && c % 2 == 0) {  // a diamond standing on the wall's vertex at x = 100 c
        rings.push_back({{c * 100, 0}, {c * 100 - 20, 20}, {c * 100, 40}, {c * 100 + 20, 20}});
        ++touching;
      }
    }
    Edges edges;
    for (const FloorRing& ring : rings) add_ring(&edges, ring);
    std::shuffle(edges.begin(), edges.end(), rng);
    SCOPED_TRACE(round);
    PolyOwner p;
    int32_t holes = squares + touching;
    ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 1 + holes);
    ASSERT_GT(tri_ear_clip(&p.set), 0);
    // Ear clipping, not the slabs: every point once, two bridge copies per hole
    // that does not touch the wall.
    int32_t points = int32_t(outer.size()) + 4 * holes;
    EXPECT_EQ(p.set.vertex_count, points + 2 * squares);
    EXPECT_EXACT_COVER(p.set, rings);
  }
}

// A ring of walls around one round pillar of as many walls, shuffled.
Edges ring_around_pillar(int walls) {
  Edges edges;
  for (int ring = 0; ring < 2; ++ring) {
    std::vector<TriPoint> pts;
    double radius = ring ? 1 << 19 : 1 << 20;
    for (int i = 0; i < walls; ++i) {
      double a = 2 * M_PI * i / walls;
      pts.push_back({int32_t(std::lround(radius * std::cos(a))), int32_t(std::lround(radius * std::sin(a)))});
    }
    add_ring(&edges, pts);
  }
  std::shuffle(edges.begin(), edges.end(), std::mt19937(3));
  return edges;
}

TEST(Triangulate, FiveThousandWallsAroundAPillarOfFiveThousandTakeUnder64MB) {
  Edges edges = ring_around_pillar(5000);
  uint64_t before = tri_alloc_stats().current;
  tri_alloc_reset_peak();
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 2);
  ASSERT_EQ(tri_ear_clip(&p.set), 10000) << "one bridge: 10,002 vertices";
  EXPECT_LT(tri_alloc_stats().peak - before, uint64_t(64) << 20);
}

// The contours of a fixture that takes every path: a dangling edge, a closed
// chain and a hole touching the outer contour, two plain holes.
Edges refusal_fixture() {
  Edges edges;
  add_ring(&edges, square(0, 0, 90, 60));
  add_ring(&edges, {{0, 0}, {10, 20}, {20, 10}});
  add_ring(&edges, square(30, 20, 40, 30));
  add_ring(&edges, square(60, 20, 70, 40));
  edges.push_back({50, 50, 55, 55});
  std::shuffle(edges.begin(), edges.end(), std::mt19937(9));
  return edges;
}

TEST(Triangulate, EveryRefusedAllocationEndsTheCallWithMinusOneAndGivesBackItsMemory) {
  Edges edges = refusal_fixture();
  struct Step {
    const char* name;
    int (*run)(PolySet*);
  } steps[] = {
      {"ear clip", tri_ear_clip},
      {"slabs", tri_slabs_y},
      {"special", [](PolySet* s) { return tri_special(s, -1); }},
  };
  for (int k = 0;; ++k) {
    PolyOwner p;
    uint64_t held = tri_alloc_stats().current;
    tri_alloc_refuse_after(k);
    int contours = tri_build_contours(edges.data(), int32_t(edges.size()), &p.set);
    tri_alloc_refuse_after(-1);
    if (contours > 0) {
      EXPECT_EQ(contours, 4);
      EXPECT_GT(k, 3);
      break;
    }
    ASSERT_EQ(contours, -1) << k;
    EXPECT_EQ(p.set.contours, nullptr);
    EXPECT_EQ(p.set.contour_count, 0);
    EXPECT_EQ(tri_alloc_stats().current, held) << "building contours, refused after " << k;
  }
  for (const Step& step : steps) {
    for (int k = 0;; ++k) {
      PolyOwner p;
      ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 4);
      uint64_t held = tri_alloc_stats().current;
      tri_alloc_refuse_after(k);
      int triangles = step.run(&p.set);
      tri_alloc_refuse_after(-1);
      SCOPED_TRACE(testing::Message() << step.name << ", refused after " << k);
      if (triangles > 0) {
        EXPECT_GT(k, 0);
        break;
      }
      ASSERT_EQ(triangles, -1);
      EXPECT_EQ(p.set.triangles, nullptr);
      EXPECT_EQ(p.set.vertex_count, 0);
      EXPECT_EQ(p.set.contour_count, 4) << "the contours stay";
      EXPECT_EQ(tri_alloc_stats().current, held);
    }
  }
  for (int k = 0; k < 8; ++k) {
    std::vector<uint8_t> removed(edges.size(), 0);
    tri_alloc_refuse_after(k);
    int pruned = tri_prune_open_edges(edges.data(), int32_t(edges.size()), removed.data());
    tri_alloc_refuse_after(-1);
    if (pruned < 0) {
      EXPECT_EQ(std::count(removed.begin(), removed.end(), 1), 0);
    }
  }
}

// Built with the address sanitizer: gcc says so with a macro, clang through a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define VELMOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMOR_ADDRESS_SANITIZER 1
#endif
#endif

#if !defined(VELMOR_ADDRESS_SANITIZER)
// Nested thin pillars in a room: cut into slabs they give a quarter of a
// million quads (about 14 MB), within the slab limit.
Edges nested_strips() {
  Edges edges;
  add_ring(&edges, square(0, 0, 2200, 2001));
  for (int32_t i = 0; i < 500; ++i) add_ring(&edges, square(100 + 4 * i, i + 1, 102 + 4 * i, 1999 - i));
  return edges;
}

// Run in a fresh process of its own (this test program started again), where
// no memory freed by earlier tests can stand in for new address space: 8 MB
// of address space beyond what the process holds, as `ulimit -v` gives. The
// exit status says how far it got.
[[noreturn, maybe_unused]] void triangulate_under_limit() {
  Edges strips = nested_strips(), pillar = ring_around_pillar(5000);
  long size_kb = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "VmSize:", 7) == 0) size_kb = std::atol(line + 7);
    std::fclose(f);
  }
  if (size_kb <= 0) _exit(10);
  rlimit limit{rlim_t(size_kb + 8 * 1024) * 1024, rlim_t(size_kb + 8 * 1024) * 1024};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(11);
  PolySet set{};
  if (tri_build_contours(strips.data(), int32_t(strips.size()), &set) != 501) _exit(12);
  uint64_t refused = tri_alloc_stats().refusals;
  if (tri_slabs_y(&set) != -1 || tri_alloc_stats().refusals == refused) _exit(13);  // the slabs do not fit
  if (tri_ear_clip(&set) <= 0) _exit(14);                                           // the ears do
  tri_polyset_free(&set);
  if (tri_build_contours(pillar.data(), int32_t(pillar.size()), &set) != 2 || tri_ear_clip(&set) != 10000) _exit(15);
  tri_polyset_free(&set);
  _exit(0);
}
#endif

TEST(Triangulate, UnderAnAddressSpaceLimitBigFloorsFitOrFailWithoutEndingTheProgram) {
#if defined(VELMOR_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
  if (std::getenv("VELMOR_TRIANGULATE_UNDER_LIMIT")) triangulate_under_limit();
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VELMOR_TRIANGULATE_UNDER_LIMIT", "1", 1);
    execl("/proc/self/exe", "/proc/self/exe",
          "--gtest_filter=Triangulate.UnderAnAddressSpaceLimitBigFloorsFitOrFailWithoutEndingTheProgram",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

struct FloorCase {
  FloorShape shape;
  bool doubled;  // every wall given twice
};

std::string floor_case_name(const testing::TestParamInfo<FloorCase>& info) {
  std::string name = info.param.shape.name + (info.param.doubled ? " doubled" : "") + " " +
                     std::to_string(info.param.shape.rings.size());
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

void PrintTo(const FloorCase& c, std::ostream* out) { *out << c.shape.name << (c.doubled ? ", doubled" : ""); }

class FloorShapes : public testing::TestWithParam<FloorCase> {};

// Whatever order the walls come in, the floor is covered once: ear clipping
// never gives up on it, whether holes touch each other or the outline, run
// along it, or every wall is there twice.
TEST_P(FloorShapes, EveryOrderOfTheWallsCoversTheFloorOnce) {
  const FloorCase& c = GetParam();
  for (uint32_t order = 0; order <= 30 && !HasFailure(); ++order) {
    SCOPED_TRACE(order == 0 ? std::string("map order") : "shuffled " + std::to_string(order));
    Edges edges = floor_edges(c.shape, order, c.doubled);
    PolyOwner p;
    ASSERT_GT(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 0);
    ASSERT_GT(tri_ear_clip(&p.set), 0);
    EXPECT_EXACT_COVER(p.set, c.shape.rings);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Triangulate, FloorShapes,
    testing::Values(FloorCase{comb_shape(200), false}, FloorCase{hanging_comb_shape(200), false},
                    FloorCase{spiral_shape(12), false}, FloorCase{square_holes_shape(100), false},
                    FloorCase{triangle_holes_shape(100, 3), false}, FloorCase{pillar_chain_shape(16), false},
                    FloorCase{pillar_chain_shape(1000), false}, FloorCase{checkerboard_shape(8, 10), false},
                    FloorCase{checkerboard_shape(8, 0), false}, FloorCase{touching_outline_shape(), false},
                    FloorCase{meeting_on_the_outline_shape(), false},
                    FloorCase{bridged_to_the_meeting_point_shape(), false}, FloorCase{looped_pillar_shape(), false},
                    FloorCase{nested_rings_shape(6), false}, FloorCase{collinear_runs_shape(), false},
                    FloorCase{square_holes_shape(36), true}, FloorCase{pillar_chain_shape(16), true},
                    FloorCase{checkerboard_shape(6, 0), true}, FloorCase{touching_outline_shape(), true}),
    floor_case_name);

// The edges, each turned round or not at random: a map's walls may run
// either way along a ring.
Edges with_mixed_directions(Edges edges, uint32_t seed) {
  std::mt19937 rng(seed);
  for (TriEdge& e : edges)
    if (rng() % 2) e = {e.x1, e.y1, e.x0, e.y0};
  return edges;
}

// The floor of the shape, its walls in map order and shuffled, the shape
// turned by quarter turns with its rings starting each time elsewhere, and
// with `mixed` each order also with the walls' directions mixed: the same
// floor, covered exactly, every time.
void expect_exact_in_every_order(const FloorShape& shape, uint32_t shuffles, bool mixed = false) {
  for (int quarters = 0; quarters < 4 && !testing::Test::HasFailure(); ++quarters) {
    FloorShape turned = turned_shape(shape, quarters, size_t(quarters));
    for (uint32_t run = 0; run <= (mixed ? 2 * shuffles + 1 : shuffles) && !testing::Test::HasFailure(); ++run) {
      uint32_t order = mixed ? run / 2 : run;
      bool turned_round = mixed && run % 2;
      SCOPED_TRACE(testing::Message() << shape.name << ", " << quarters << " quarter turns, "
                                      << (order ? "shuffled " + std::to_string(order) : std::string("map order"))
                                      << (turned_round ? ", directions mixed" : ""));
      Edges edges = floor_edges(turned, order);
      if (turned_round) edges = with_mixed_directions(edges, run + 7 * uint32_t(quarters));
      PolyOwner p;
      ASSERT_GT(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 0);
      ASSERT_GT(tri_ear_clip(&p.set), 0);
      EXPECT_EXACT_COVER(p.set, turned.rings);
    }
  }
}

// A generated shape, named with the seed that made it.
FloorShape seeded(FloorShape shape, uint32_t seed) {
  shape.name += " " + std::to_string(seed);
  return shape;
}

TEST(Triangulate, PillarsTouchingEachOtherAndTheOutlineGiveTheSameFloorInEveryOrder) {
  for (uint32_t layout = 1; layout <= 60 && !HasFailure(); ++layout)
    expect_exact_in_every_order(seeded(touching_pillars_shape(12, layout), layout), 1);
  for (uint32_t layout = 101; layout <= 140 && !HasFailure(); ++layout)
    expect_exact_in_every_order(seeded(touching_pillars_shape(20, layout), layout), 0);
}

TEST(Triangulate, TouchingPillarsGiveTheSameFloorWhicheverWayTheirWallsRun) {
  for (uint32_t layout = 201; layout <= 400 && !HasFailure(); ++layout) {
    FloorShape shape = seeded(touching_pillars_shape(12, layout), layout);
    SCOPED_TRACE(shape.name);
    Edges edges = with_mixed_directions(floor_edges(shape, layout), layout);
    PolyOwner p;
    ASSERT_GT(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 0);
    ASSERT_GT(tri_ear_clip(&p.set), 0);
    EXPECT_EXACT_COVER(p.set, shape.rings);
  }
}

// Pillars in a room 0..30 that overlap, each given clockwise: one inside
// another sharing a whole wall with it (the two walls the same edge in the
// same direction), and pillars that straddle the room's wall or another
// pillar. The floor is what an odd number of rings enclose: two copies of a
// wall cancel, and the part of a pillar outside the room is floor.
TEST(Triangulate, OverlappingPillarsLeaveTheEvenOddFloorInEveryOrderAndDirection) {
  FloorRing room = floor_rect(0, 0, 30, 30), a = floor_reversed(floor_rect(10, 10, 20, 20));
  const FloorShape shapes[] = {
      {"east wall shared", {room, a, floor_reversed(floor_rect(15, 10, 20, 20))}},
      {"west wall shared", {room, a, floor_reversed(floor_rect(10, 10, 15, 20))}},
      {"north wall shared", {room, a, floor_reversed(floor_rect(10, 15, 20, 20))}},
      {"two pillars sharing a wall, one inside", {room, a, floor_reversed(floor_rect(15, 10, 20, 20)),
                                                  floor_reversed(floor_rect(20, 10, 25, 20))}},
      {"straddling the room's wall", {room, floor_reversed(floor_rect(25, 10, 35, 20))}},
      {"straddling a pillar", {room, a, floor_reversed(floor_rect(15, 12, 25, 18))}},
  };
  for (const FloorShape& shape : shapes) expect_exact_in_every_order(shape, 4, true);
}

TEST(Triangulate, IslandsTouchingEachOtherInsideAPillarAreFloorInEveryOrder) {
  for (uint32_t layout = 1; layout <= 120 && !HasFailure(); ++layout)
    expect_exact_in_every_order(seeded(islands_in_pillar_shape(layout % 2 ? 0 : 10, layout), layout), 1);
}

TEST(Triangulate, APillarWhoseSidesDiamondsTouchAtTheirMiddlesIsAHoleInEveryOrder) {
  FloorShape shape = diamonds_round_pillar_shape();
  for (size_t shift = 0; shift < 4; ++shift) {
    FloorShape started = turned_shape(shape, 0, shift);
    expect_exact_in_every_order(started, 8);
    // Whichever of its sides comes first, the pillar is the one hole that
    // the four diamonds do not lie in.
    Edges edges = floor_edges(started, 0);
    PolyOwner p;
    ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 6);
    EXPECT_EQ(tri_orient_contours(&p.set), 5);
    for (int32_t i = 1; i < 6; ++i) EXPECT_EQ(tri_find_parent_contour(&p.set, i), 0) << i;
  }
}

TEST(Triangulate, SlabsPairTheEdgesByWhereTheyCrossEachSlabsMiddleExactly) {
  // At x = 7.5 the top diamond's lower side lies half a unit above the
  // pillar's top: taken to whole units there, the two would tie.
  FloorShape shape{"small diamonds",
                   {floor_rect(0, 0, 15, 15),
                    floor_rect(5, 5, 9, 9),
                    {{6, 4}, {7, 3}, {8, 4}, {7, 5}},
                    {{8, 10}, {7, 11}, {6, 10}, {7, 9}},
                    {{4, 8}, {3, 7}, {4, 6}, {5, 7}}}};
  for (uint32_t order = 0; order <= 30; ++order) {
    Edges edges = floor_edges(shape, order);
    PolyOwner p;
    ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 5);
    for (int axis : {-1, 0, 1}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", axis " << axis);
      ASSERT_GT(tri_special(&p.set, axis), 0);
      EXPECT_EXACT_COVER(p.set, shape.rings);
    }
  }
}

// Two contours that meet only at two of their vertices, neither crossing nor
// touching the other anywhere else, and still overlap: one's walls between
// the two vertices run through the other. Neither lies inside the other,
// so the floor is the part inside exactly one of them (and the room),
// whichever way the set is cut. The walls run along the axes and diagonals,
// where slabs meet them at whole coordinates.
TEST(Triangulate, ContoursMeetingAtTwoVerticesAndOverlappingLeaveTheEvenOddFloor) {
  const FloorShape shapes[] = {
      {"a diamond on a square's diagonal", {floor_rect(6, 3, 7, 4), {{6, 4}, {7, 3}, {8, 4}, {7, 5}}}},
      {"a diamond on a pillar's side, in a room",
       {floor_rect(0, 0, 40, 40), floor_rect(10, 10, 20, 20), {{10, 10}, {15, 15}, {20, 10}, {15, 5}}}},
      {"a quadrilateral on a pillar's diagonal, in a room",
       {floor_rect(0, 0, 40, 40), floor_rect(10, 10, 20, 20), {{10, 10}, {16, 4}, {26, 14}, {20, 20}}}},
  };
  for (const FloorShape& shape : shapes) {
    expect_exact_in_every_order(shape, 4, true);
    for (uint32_t order = 0; order <= 8 && !HasFailure(); ++order) {
      Edges edges = with_mixed_directions(floor_edges(shape, order), order);
      PolyOwner p;
      ASSERT_GT(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 0);
      for (int axis : {-1, 0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << shape.name << ", order " << order << ", axis " << axis);
        ASSERT_GT(axis == 2 ? tri_slabs_y(&p.set) : tri_special(&p.set, axis), 0);
        EXPECT_EXACT_COVER(p.set, shape.rings);
      }
    }
  }
}

TEST(Triangulate, OutlinesThatCrossThemselvesAreCoveredByTheEvenOddRule) {
  for (const FloorShape& shape : {bow_tie_shape(), star_shape()}) {
    expect_exact_in_every_order(shape, 4);
    Edges edges = floor_edges(shape, 0);
    PolyOwner p;
    ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 1);
    ASSERT_GT(tri_ear_clip(&p.set), 0);
    EXPECT_EQ(p.set.contour_count, 1) << "the outline stays as it was found";
    if (shape.name != "bow-tie") continue;
    // The bow-tie's slabs meet its walls at whole coordinates.
    for (int axis : {-1, 0, 1}) {
      SCOPED_TRACE(axis);
      ASSERT_GT(tri_special(&p.set, axis), 0);
      EXPECT_EXACT_COVER(p.set, shape.rings);
    }
    ASSERT_GT(tri_slabs_y(&p.set), 0);
    EXPECT_EXACT_COVER(p.set, shape.rings);
  }
}

TEST(Triangulate, OutlinesThatCrossThemselvesEverywhereStillGetTheirFloor) {
  // Along the axes and diagonals every crossing lies on whole coordinates,
  // so the floor can be checked exactly: cut exactly when its crossings are
  // few, in strips when they are thousands.
  struct Case {
    int walls;
    int32_t size;
    bool strips;
  } cases[] = {{200, 60, false}, {3000, 64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.walls);
    FloorShape shape = eight_way_outline_shape(c.walls, 5, c.size);
    Edges edges = floor_edges(shape, 1);
    PolyOwner p;
    ASSERT_GT(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 0);
    tri_path_counts_reset();
    ASSERT_GT(tri_ear_clip(&p.set), 0);
    EXPECT_EXACT_COVER(p.set, shape.rings);
    EXPECT_EQ(tri_path_counts().strip_floors, c.strips ? 1u : 0u);
  }
  // Random points all over: its crossings lie off whole coordinates, and
  // its floor is there.
  FloorShape shape = random_outline_shape(3000, 5, 1 << 20);
  Edges edges = floor_edges(shape, 1);
  PolyOwner p;
  ASSERT_EQ(tri_build_contours(edges.data(), int32_t(edges.size()), &p.set), 1);
  EXPECT_GT(tri_ear_clip(&p.set), 0);
}

// The pruning as it is described: dangling edges off until a pass removes
// nothing; then, while any point is shared by more than two live edges, each
// live edge in turn whose second point cannot be reached from its first
// through the other live edges goes, and the dangling ones after it.
std::vector<uint8_t> literal_pruning(const Edges& edges) {
  size_t n = edges.size();
  std::vector<uint8_t> removed(n, 0);
  auto same = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return x0 == x1 && y0 == y1; };
  auto ends_at = [&](size_t e, int32_t x, int32_t y) {
    return int(same(edges[e].x0, edges[e].y0, x, y)) + int(same(edges[e].x1, edges[e].y1, x, y));
  };
  auto live_ends = [&](int32_t x, int32_t y) {
    int count = 0;
    for (size_t e = 0; e < n; ++e)
      if (!removed[e]) count += ends_at(e, x, y);
    return count;
  };
  auto dangling = [&] {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t e = 0; e < n; ++e)
        if (!removed[e] && (live_ends(edges[e].x0, edges[e].y0) < 2 || live_ends(edges[e].x1, edges[e].y1) < 2))
          removed[e] = 1, changed = true;
    }
  };
  dangling();
  bool crowded = false;
  for (size_t e = 0; e < n; ++e)
    crowded |= !removed[e] && (live_ends(edges[e].x0, edges[e].y0) > 2 || live_ends(edges[e].x1, edges[e].y1) > 2);
  for (bool changed = crowded; changed;) {
    changed = false;
    for (size_t e = 0; e < n; ++e) {
      if (removed[e]) continue;
      std::vector<TriPoint> seen = {{edges[e].x0, edges[e].y0}};
      for (size_t k = 0; k < seen.size(); ++k)
        for (size_t o = 0; o < n; ++o) {
          if (o == e || removed[o] || !ends_at(o, seen[k].x, seen[k].y)) continue;
          TriPoint other = same(edges[o].x0, edges[o].y0, seen[k].x, seen[k].y) ? TriPoint{edges[o].x1, edges[o].y1}
                                                                                : TriPoint{edges[o].x0, edges[o].y0};
          if (std::none_of(seen.begin(), seen.end(), [&](TriPoint p) { return same(p.x, p.y, other.x, other.y); }))
            seen.push_back(other);
        }
      if (std::any_of(seen.begin(), seen.end(), [&](TriPoint p) { return same(p.x, p.y, edges[e].x1, edges[e].y1); }))
        continue;
      removed[e] = 1;
      dangling();
      changed = true;
    }
  }
  return removed;
}

TEST(Triangulate, PruningKeepsExactlyTheEdgesOnCyclesAsTheEdgeByEdgeSearchDoes) {
  std::mt19937 rng(17);
  int pruned = 0;
  for (int round = 0; round < 3000; ++round) {
    Edges edges;
    int n = 3 + int(rng() % 12);
    for (int k = 0; k < n; ++k) {
      int32_t x0 = int32_t(rng() % 4), y0 = int32_t(rng() % 4);
      edges.push_back({x0, y0, int32_t(rng() % 4), int32_t(rng() % 4)});
    }
    std::vector<uint8_t> expected = literal_pruning(edges), removed(edges.size(), 0);
    ASSERT_EQ(tri_prune_dangling(edges.data(), n, removed.data()), 1);
    ASSERT_EQ(tri_prune_open_edges(edges.data(), n, removed.data()), 1);
    ASSERT_EQ(removed, expected) << "round " << round;
    pruned += std::count(expected.begin(), expected.end(), 0) > 0;
  }
  EXPECT_GT(pruned, 300) << "enough cases keep some cycle";
}

TEST(Triangulate, HolesAreTheContoursInsideAnOddNumberOfOthers) {
  // Random squares, nested, apart and crossing each other; a contour is a
  // hole when its first edge's midpoint lies inside an odd number of the
  // others, counted here square by square. No midpoint lies on another
  // square: the bottom sides lie at distinct y = 1 (mod 4), the tops at
  // 3 (mod 4), the sides at odd x and the midpoints at even x.
  std::mt19937 rng(23);
  int holes = 0;
  std::vector<int32_t> rows(1000);
  std::iota(rows.begin(), rows.end(), 0);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::vector<TriPoint>> rings;
    std::shuffle(rows.begin(), rows.end(), rng);
    for (int k = 0; k < 2 + int(rng() % 30); ++k) {
      int32_t x = 4 * int32_t(rng() % 1000) + 1, y = 4 * rows[size_t(k)] + 1, side = 4 * int32_t(rng() % 400) + 2;
      rings.push_back(square(x, y, x + side, y + side));
    }
    PolySet set{};
    std::vector<Contour> contours(rings.size());
    for (size_t i = 0; i < rings.size(); ++i) contours[i] = {rings[i].data(), 4, 0, 0, 0};
    set.contours = contours.data();
    set.contour_count = int32_t(contours.size());
    std::vector<int> expected;
    for (size_t i = 0; i < rings.size(); ++i) {
      int64_t x2 = int64_t(rings[i][0].x) + rings[i][1].x, y2 = int64_t(rings[i][0].y) + rings[i][1].y;
      int inside = 0;
      for (size_t j = 0; j < rings.size(); ++j) {
        const auto& r = rings[j];
        inside += j != i && 2 * r[0].x < x2 && x2 < 2 * r[2].x && 2 * r[0].y < y2 && y2 < 2 * r[2].y;
      }
      expected.push_back(inside % 2);
    }
    int count = tri_orient_contours(&set);
    for (size_t i = 0; i < rings.size(); ++i) {
      ASSERT_EQ(set.contours[i].hole, expected[i]) << "round " << round << ", square " << i;
      TriWide area = tri_contour_area2(set.contours[i].points, 4);
      EXPECT_EQ(area < 0, expected[i] == 1) << "holes turn clockwise";
    }
    EXPECT_EQ(count, std::count(expected.begin(), expected.end(), 1));
    holes += count;
  }
  EXPECT_GT(holes, 200);
}

}  // namespace

namespace {

// Pillars of every kind a floor's rays meet on their way: slanted ones whose
// walls cross many cells of a row or a column, islands inside pillars inside
// pillars, pillars running along one another's walls, pillars standing on
// the outline and islands standing on their pillar's wall from inside; each
// ring starting at a random vertex and running either way.
std::vector<std::vector<TriPoint>> holder_rings(std::mt19937* rng, int side) {
  const int32_t s = 40;
  std::vector<std::vector<TriPoint>> rings = {square(0, 0, side * s, side * s)};
  auto diamond = [](int32_t cx, int32_t cy, int32_t r) {
    return std::vector<TriPoint>{{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
  };
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      int32_t x = i * s, y = j * s;
      switch ((*rng)() % 6) {
        case 0: rings.push_back(diamond(x + 20, y + 20, 13)); break;
        case 1:  // three deep
          rings.push_back(diamond(x + 20, y + 20, 17));
          rings.push_back(diamond(x + 20, y + 20, 9));
          rings.push_back(square(x + 17, y + 17, x + 23, y + 23));
          break;
        case 2:  // the second's left wall runs along part of the first's right one
          rings.push_back(square(x + 5, y + 5, x + 19, y + 35));
          rings.push_back(square(x + 19, y + 11, x + 35, y + 29));
          break;
        case 3:
          rings.push_back({{x + 3, y + 3}, {x + 37, y + 9}, {x + 9, y + 37}});
          rings.push_back(square(x + 11, y + 11, x + 17, y + 17));
          break;
        case 4:  // standing on the outline where there is one, else a bar
          if (j == 0) rings.push_back(square(x + 7, 0, x + 31, 15));
          else rings.push_back(square(x + 7, y + 13, x + 31, y + 15));
          break;
        case 5:  // an island standing on its pillar's wall from inside, across the wall's middle
          rings.push_back(square(x + 4, y + 4, x + 36, y + 36));
          rings.push_back(square(x + 12, y + 4, x + 28, y + 14));
          break;
      }
    }
  for (auto& r : rings) {
    std::rotate(r.begin(), r.begin() + (*rng)() % r.size(), r.end());
    if ((*rng)() % 2) std::reverse(r.begin(), r.end());
  }
  return rings;
}

int64_t ring_area2(const std::vector<TriPoint>& r) {
  int64_t sum = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    TriPoint a = r[i], b = r[(i + 1) % r.size()];
    sum += int64_t(a.x) * b.y - int64_t(b.x) * a.y;
  }
  return sum;
}

// Even-odd containment of a point given in 1/65536 units that lies on no edge.
bool contains_fine(const std::vector<TriPoint>& r, int64_t px, int64_t py) {
  bool inside = false;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    int64_t xi = int64_t(r[i].x) << 16, yi = int64_t(r[i].y) << 16;
    int64_t xj = int64_t(r[j].x) << 16, yj = int64_t(r[j].y) << 16;
    if ((yi > py) == (yj > py)) continue;
    // x of the edge at py, compared with px without dividing.
    TriWide lhs = TriWide(px - xi) * (yj - yi), rhs = TriWide(xj - xi) * (py - yi);
    if (yj > yi ? lhs < rhs : lhs > rhs) inside = !inside;
  }
  return inside;
}

bool on_ring(const std::vector<TriPoint>& r, int64_t x2, int64_t y2) {
  for (size_t i = 0; i < r.size(); ++i) {
    int64_t ax = 2 * int64_t(r[i].x), ay = 2 * int64_t(r[i].y);
    int64_t bx = 2 * int64_t(r[(i + 1) % r.size()].x), by = 2 * int64_t(r[(i + 1) % r.size()].y);
    if ((bx - ax) * (y2 - ay) == (by - ay) * (x2 - ax) && std::min(ax, bx) <= x2 && x2 <= std::max(ax, bx) &&
        std::min(ay, by) <= y2 && y2 <= std::max(ay, by))
      return true;
  }
  return false;
}


// The holders of each ring by the rule below, counted point in polygon: how
// many hold it, whether it is a hole and its parent.
struct HolderModel {
  std::vector<size_t> held;
  std::vector<int> hole, parent;
};

HolderModel holder_model(const std::vector<std::vector<TriPoint>>& rings) {
  size_t n = rings.size();
  std::vector<int64_t> area(n);
  std::vector<std::vector<int>> holders(n);
  HolderModel m{std::vector<size_t>(n), std::vector<int>(n), std::vector<int>(n, -1)};
  for (size_t i = 0; i < n; ++i) area[i] = ring_area2(rings[i]);
  for (size_t i = 0; i < n; ++i) {
    TriPoint a = rings[i][0], b = rings[i][1];
    int64_t nx = -(int64_t(b.y) - a.y), ny = int64_t(b.x) - a.x;
    if (area[i] < 0) nx = -nx, ny = -ny;
    int64_t px = (int64_t(a.x) + b.x) * 32768 + nx, py = (int64_t(a.y) + b.y) * 32768 + ny;
    for (size_t j = 0; j < n; ++j)
      if (j != i && contains_fine(rings[j], px, py) &&
          (!on_ring(rings[j], int64_t(a.x) + b.x, int64_t(a.y) + b.y) || std::abs(area[j]) >= std::abs(area[i])))
        holders[i].push_back(int(j));
    m.held[i] = holders[i].size();
    m.hole[i] = int(holders[i].size() % 2);
  }
  for (size_t i = 0; i < n; ++i)
    for (int j : holders[i])
      if (m.hole[size_t(j)] != m.hole[i] &&
          (m.parent[i] < 0 || std::abs(area[size_t(j)]) < std::abs(area[size_t(m.parent[i])])))
        m.parent[i] = j;
  return m;
}

// Rooms of rings one inside another that cross nowhere and meet at one
// corner at most: pillars, islands in them and islands in those, pairs
// touching at a corner, slanted ones, and islands touching the corner of
// the ring round them; each ring starting at a random vertex and running
// either way. Coordinates are even and the cells a power of two, so that
// many corners lie level with or straight across from another ring's probe.
std::vector<std::vector<TriPoint>> nested_rings(std::mt19937* rng, int side) {
  const int32_t cell = 256;
  std::vector<std::vector<TriPoint>> rings = {square(-2, -2, side * cell + 2, side * cell + 2)};
  // Fills the open square x..x + s, y..y + s, which lies inside one ring
  // and meets no other.
  std::function<void(int32_t, int32_t, int32_t)> fill = [&](int32_t x, int32_t y, int32_t s) {
    if (s < 16) return;
    int32_t h = s / 2;
    switch ((*rng)() % 7) {
      case 0: break;
      case 1:  // a square, and inside it more
        rings.push_back(square(x + 2, y + 2, x + s - 2, y + s - 2));
        fill(x + 2, y + 2, s - 4);
        break;
      case 2:  // two squares touching at a corner
        rings.push_back(square(x + 2, y + 2, x + h, y + h));
        rings.push_back(square(x + h, y + h, x + s - 2, y + s - 2));
        fill(x + 2, y + 2, h - 2);
        fill(x + h, y + h, h - 2);
        break;
      case 3: {  // a diamond with a square's room inside
        int32_t r = h - 2, q = r / 2;
        rings.push_back({{x + h, y + h - r}, {x + h + r, y + h}, {x + h, y + h + r}, {x + h - r, y + h}});
        fill(x + h - q, y + h - q, 2 * q);
        break;
      }
      case 4:  // a square with a triangle touching its corner from inside
        rings.push_back(square(x + 2, y + 2, x + s - 2, y + s - 2));
        rings.push_back({{x + 2, y + 2}, {x + h, y + 6}, {x + 6, y + h}});
        fill(x + h, y + h, h - 2);
        break;
      case 5:  // a slanted quadrilateral
        rings.push_back({{x + 2, y + 4}, {x + s - 4, y + 2}, {x + s - 2, y + s - 6}, {x + 6, y + s - 2}});
        fill(x + h / 2, y + h / 2, h);
        break;
      case 6: {  // a square with a diamond in it, and small squares level with its corners
        if (s < 64) break;
        int32_t cx = x + h + h / 2, r = h / 2 - 4, bottom = y + h - r, top = y + h + r;
        rings.push_back(square(x + 2, y + 2, x + s - 2, y + s - 2));
        rings.push_back({{cx, bottom}, {cx + r, y + h}, {cx, top}, {cx - r, y + h}});
        rings.push_back(square(x + 6, bottom - 2, x + 10, bottom + 2));
        rings.push_back(square(x + 6, top - 2, x + 10, top + 2));
        rings.push_back(square(cx - 2, y + 6, cx + 2, y + 10));
        break;
      }
    }
  };
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) fill(i * cell, j * cell, cell);
  for (auto& r : rings) {
    std::rotate(r.begin(), r.begin() + (*rng)() % r.size(), r.end());
    if ((*rng)() % 2) std::reverse(r.begin(), r.end());
  }
  return rings;
}
}  // namespace

TEST(Triangulate, ProbeRaysFindTheHoldersOfSlantedNestedTouchingAndStandingPillars) {
  // A contour is held by another that holds the point just inside the middle
  // of its first edge, or, where the other's walls pass through that middle,
  // by the larger of the two; holes are those held an odd number of times,
  // and a hole's parent is its smallest holder of the other kind (the first
  // of equal ones). The point is taken a thousandth of a unit inward, which
  // here reaches no other wall.
  std::mt19937 rng(31);
  int deep = 0;
  for (int round = 0; round < 6; ++round) {
    std::vector<std::vector<TriPoint>> rings = holder_rings(&rng, 6 + 3 * round);
    size_t n = rings.size();
    HolderModel model = holder_model(rings);
    for (size_t i = 0; i < n; ++i) deep += model.held[i] >= 3;
    std::vector<Contour> contours(n);
    for (size_t i = 0; i < n; ++i) contours[i] = {rings[i].data(), int32_t(rings[i].size()), 0, 0, 0};
    PolySet set{};
    set.contours = contours.data();
    set.contour_count = int32_t(n);
    TriContourRays rays;
    ASSERT_TRUE(rays.build(&set));
    tri_orient_with(&set, &rays);
    TriArray<int32_t> found;
    ASSERT_TRUE(tri_find_parents(&set, &rays, &found));
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(set.contours[i].hole, model.hole[i]) << "round " << round << ", ring " << i;
      ASSERT_EQ(found[i], model.parent[i]) << "round " << round << ", ring " << i;
    }
  }
  EXPECT_GT(deep, 100) << "enough islands three deep";
}

TEST(Triangulate, NestedContoursFindTheirHoldersFromTheNextOneOut) {
  // Contours that cross nowhere and meet at one corner at most need no
  // remaking by the even-odd rule; their holders are found from the ring
  // each probe's ray meets first, and must be those that the rule above
  // gives, counted point in polygon.
  std::mt19937 rng(47);
  size_t deep = 0, touching = 0;
  for (int round = 0; round < 8; ++round) {
    std::vector<std::vector<TriPoint>> rings = nested_rings(&rng, 3 + round);
    size_t n = rings.size();
    HolderModel model = holder_model(rings);
    for (size_t i = 0; i < n; ++i) deep += model.held[i] >= 4;
    std::vector<Contour> contours(n);
    for (size_t i = 0; i < n; ++i) contours[i] = {rings[i].data(), int32_t(rings[i].size()), 0, 0, 0};
    PolySet set{};
    set.contours = contours.data();
    set.contour_count = int32_t(n);
    PolySet sub{};
    TriRayBudget budget;
    ASSERT_EQ(tri_remake_even_odd(&set, &sub, 1 << 20, &budget), 0) << "round " << round << " needs no remaking";
    std::vector<uint64_t> corners;
    for (const auto& r : rings)
      for (TriPoint p : r) corners.push_back(uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y));
    std::sort(corners.begin(), corners.end());
    touching += size_t(std::unique(corners.begin(), corners.end()) - corners.begin()) < corners.size();
    TriContourRays rays;
    ASSERT_TRUE(rays.build(&set));
    rays.nested = true;
    tri_orient_with(&set, &rays);
    ASSERT_TRUE(rays.nested_found);
    TriArray<int32_t> found;
    ASSERT_TRUE(tri_find_parents(&set, &rays, &found));
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(set.contours[i].hole, model.hole[i]) << "round " << round << ", ring " << i;
      ASSERT_EQ(found[i], model.parent[i]) << "round " << round << ", ring " << i;
    }
  }
  EXPECT_GT(deep, 100) << "enough rings four deep";
  EXPECT_EQ(touching, 8u) << "rings touching at corners in every round";
}
