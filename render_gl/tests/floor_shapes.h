// Floors that are hard to triangulate, as rings of walls: outer outlines
// counter-clockwise, holes clockwise, islands inside holes counter-clockwise
// again, so that the signed areas of the rings add up to the floor's area.
// Shared by the triangulation's tests and benchmarks.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render_gl/triangulate.h"

using FloorRing = std::vector<TriPoint>;

struct FloorShape {
  std::string name;
  std::vector<FloorRing> rings;
};

inline FloorRing floor_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline FloorRing floor_reversed(FloorRing ring) {
  std::reverse(ring.begin(), ring.end());
  return ring;
}

// Teeth standing up from a spine, 4 walls each.
inline FloorShape comb_shape(int teeth) {
  const int32_t w = 10, gap = 10, spine = 100, h = 1000, W = teeth * (w + gap);
  FloorRing r = {{0, 0}, {W, 0}};
  for (int i = teeth - 1; i >= 0; --i) {
    int32_t x = i * (w + gap);
    r.insert(r.end(), {{x + w + gap, spine}, {x + w, spine}, {x + w, h}, {x, h}});
  }
  return {"comb", {r}};
}

// Teeth hanging from a spine above, the ring starting half-way along: the
// first vertices lie in the middle of the comb.
inline FloorShape hanging_comb_shape(int teeth) {
  const int32_t w = 10, gap = 10, h = 1000, spine = 100;
  FloorRing r;
  for (int i = 0; i < teeth; ++i) {
    int32_t x = i * (w + gap);
    r.insert(r.end(), {{x, 0}, {x + w, 0}, {x + w, h}});
    if (i + 1 < teeth) r.push_back({x + w + gap, h});
  }
  int32_t right = (teeth - 1) * (w + gap) + w;
  r.insert(r.end(), {{right, h + spine}, {0, h + spine}});
  std::rotate(r.begin(), r.begin() + r.size() / 2, r.end());
  return {"hanging comb", {r}};
}

// A corridor 20 wide winding outward around a square spiral, its arms 40
// apart: every corner is a turn of the corridor.
inline FloorShape spiral_shape(int turns) {
  const int32_t step = 40, half = 10;
  std::vector<TriPoint> path = {{0, 0}};
  const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
  for (int k = 0; k < 4 * turns; ++k) {
    int32_t length = step * (1 + k / 2);
    path.push_back({path.back().x + dx[k % 4] * length, path.back().y + dy[k % 4] * length});
  }
  // Each side of the corridor: the path moved sideways by half its width.
  auto side = [&](int sign) {
    FloorRing out;
    for (size_t i = 0; i < path.size(); ++i) {
      int in = int(i == 0 ? 0 : (i - 1) % 4), on = int(i + 1 == path.size() ? (i - 1) % 4 : i % 4);
      // Left normals of the incoming and outgoing directions.
      int32_t nx = -dy[in] - (i == 0 || i + 1 == path.size() ? 0 : dy[on]);
      int32_t ny = dx[in] + (i == 0 || i + 1 == path.size() ? 0 : dx[on]);
      out.push_back({path[i].x + sign * half * nx, path[i].y + sign * half * ny});
    }
    return out;
  };
  FloorRing right = side(-1), left = side(1), ring = right;
  ring.insert(ring.end(), left.rbegin(), left.rend());
  return {"spiral", {ring}};
}

// A room with square pillars on a grid, one per cell.
inline FloorShape square_holes_shape(int holes) {
  int side = int(std::ceil(std::sqrt(double(holes))));
  FloorShape s{"square holes", {floor_rect(0, 0, side * 100, side * 100)}};
  for (int i = 0; i < holes; ++i) {
    int32_t x = (i % side) * 100 + 30, y = (i / side) * 100 + 30;
    s.rings.push_back(floor_reversed(floor_rect(x, y, x + 40, y + 40)));
  }
  return s;
}

// A room with a random triangular pillar in each cell of a grid.
inline FloorShape triangle_holes_shape(int holes, uint32_t seed) {
  std::mt19937 rng(seed);
  int side = int(std::ceil(std::sqrt(double(holes))));
  FloorShape s{"triangle holes", {floor_rect(0, 0, side * 1000, side * 1000)}};
  while (int(s.rings.size()) <= holes) {
    int i = int(s.rings.size()) - 1;
    int32_t x = (i % side) * 1000, y = (i / side) * 1000;
    FloorRing t;
    for (int k = 0; k < 3; ++k) t.push_back({x + 10 + int32_t(rng() % 980), y + 10 + int32_t(rng() % 980)});
    int64_t turn = int64_t(t[1].x - t[0].x) * (t[2].y - t[0].y) - int64_t(t[1].y - t[0].y) * (t[2].x - t[0].x);
    if (turn != 0) s.rings.push_back(turn > 0 ? floor_reversed(t) : t);
  }
  return s;
}

// Triangular pillars standing in a column, all with the same smallest x,
// each touching the next at a corner.
inline FloorShape pillar_chain_shape(int pillars) {
  const int32_t u = 100;
  FloorShape s{"pillar chain", {floor_rect(-u, -u, 2 * u, (2 * pillars + 1) * u)}};
  for (int i = 0; i < pillars; ++i) s.rings.push_back({{0, 2 * i * u}, {0, (2 * i + 2) * u}, {u, (2 * i + 1) * u}});
  return s;
}

// Square pillars on the dark squares of a board, each touching its
// neighbours at its corners; with `margin` 0 those on the border stand
// against the outline, touching it along their sides.
inline FloorShape checkerboard_shape(int side, int32_t margin) {
  const int32_t cell = 10;
  FloorShape s{margin ? "checkerboard" : "checkerboard against the outline",
               {floor_rect(-margin, -margin, side * cell + margin, side * cell + margin)}};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      if ((i + j) % 2 == 0)
        s.rings.push_back(floor_reversed(floor_rect(i * cell, j * cell, (i + 1) * cell, (j + 1) * cell)));
  return s;
}

// Pillars that touch the outline: at one of its corners, at a vertex along
// a side, with a corner in the middle of a side, and a pillar touching that
// one and the outline at once.
inline FloorShape touching_outline_shape() {
  FloorRing outer = {{0, 0}, {100, 0}, {200, 0}, {200, 200}, {0, 200}};
  return {"holes touching the outline",
          {outer,
           {{0, 0}, {20, 40}, {40, 20}},        // at the outline's corner
           {{100, 0}, {80, 30}, {120, 30}},     // at a vertex of the bottom side
           {{200, 100}, {170, 80}, {170, 120}}, // a corner in the middle of the right side
           {{170, 120}, {150, 140}, {200, 160}}, // touching the one before and the right side
           {{60, 200}, {80, 180}, {40, 180}}}};  // a corner in the middle of the top side
}

// Squares in squares: a hall, a pillar in it, a floor on the pillar with
// its own pillar, and so on, each level also with a pillar off the middle.
inline FloorShape nested_rings_shape(int depth) {
  FloorShape s{"nested rings", {}};
  for (int d = 0; d < depth; ++d) {
    int32_t lo = d * 100, hi = 2000 - d * 100;
    FloorRing r = floor_rect(lo, lo, hi, hi);
    s.rings.push_back(d % 2 ? floor_reversed(r) : r);
    if (d + 1 < depth) {
      FloorRing off = floor_rect(lo + 20, lo + 20, lo + 60, hi - 20);
      s.rings.push_back(d % 2 ? off : floor_reversed(off));
    }
  }
  return s;
}

// An outline with a vertex every unit along its sides, and pillars whose
// sides are runs of collinear vertices too, one of them with its leftmost
// side on the same line as another's.
inline FloorShape collinear_runs_shape() {
  auto run_rect = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t every) {
    FloorRing r;
    for (int32_t x = x0; x < x1; x += every) r.push_back({x, y0});
    for (int32_t y = y0; y < y1; y += every) r.push_back({x1, y});
    for (int32_t x = x1; x > x0; x -= every) r.push_back({x, y1});
    for (int32_t y = y1; y > y0; y -= every) r.push_back({x0, y});
    return r;
  };
  return {"collinear runs",
          {run_rect(0, 0, 60, 40, 1), floor_reversed(run_rect(10, 10, 20, 30, 2)),
           floor_reversed(run_rect(30, 10, 40, 20, 5)), floor_reversed(run_rect(30, 25, 50, 35, 1))}};
}

// A square room on a grid of `side` x `side` cells, about two cells in five
// a square pillar drawn as its own ring: pillars touch one another along
// sides and at corners, and touch the outline, which has a vertex at every
// cell corner or only its four corners. Floor pockets closed in by pillars
// stay floor.
inline FloorShape touching_pillars_shape(int side, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t cell = 10, size = side * cell;
  FloorRing outline = floor_rect(0, 0, size, size);
  if (rng() % 2) {
    outline.clear();
    for (int32_t k = 0; k < side; ++k) outline.push_back({k * cell, 0});
    for (int32_t k = 0; k < side; ++k) outline.push_back({size, k * cell});
    for (int32_t k = side; k > 0; --k) outline.push_back({k * cell, size});
    for (int32_t k = side; k > 0; --k) outline.push_back({0, k * cell});
  }
  FloorShape s{"touching pillars", {outline}};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      if (rng() % 5 < 2)
        s.rings.push_back(floor_reversed(floor_rect(i * cell, j * cell, (i + 1) * cell, (j + 1) * cell)));
  return s;
}

// A room with one big pillar, and on the pillar square floor islands on a
// grid, each its own ring, touching one another; with `margin` 0 those at
// the pillar's edge touch it from inside along their sides.
inline FloorShape islands_in_pillar_shape(int32_t margin, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t cell = 10, lo = 100, hi = 200;
  FloorShape s{"islands in a pillar", {floor_rect(0, 0, 300, 300), floor_reversed(floor_rect(lo, lo, hi, hi))}};
  for (int32_t x = lo + margin; x + cell <= hi - margin; x += cell)
    for (int32_t y = lo + margin; y + cell <= hi - margin; y += cell)
      if (rng() % 2) s.rings.push_back(floor_rect(x, y, x + cell, y + cell));
  return s;
}

// A square pillar with the tips of four diamond pits on the middles of its
// sides: every side's midpoint lies on another ring.
inline FloorShape diamonds_round_pillar_shape() {
  return {"diamonds round a pillar",
          {floor_rect(0, 0, 300, 300),
           floor_reversed(floor_rect(100, 100, 200, 200)),
           {{150, 100}, {170, 80}, {150, 60}, {130, 80}},
           {{150, 200}, {130, 220}, {150, 240}, {170, 220}},
           {{100, 150}, {80, 130}, {60, 150}, {80, 170}},
           {{200, 150}, {220, 170}, {240, 150}, {220, 130}}}};
}

// A pillar and a floor island whose corners meet on the outline's slanted
// side, inside it: the outlines of the floor pass that point three times.
inline FloorShape meeting_on_the_outline_shape() {
  return {"pillar and island meeting on the outline",
          {{{0, 0}, {150, 0}, {150, 150}}, floor_reversed(floor_rect(90, 60, 120, 90)), floor_rect(60, 90, 90, 120)}};
}

// The same with a small diamond pillar below the meeting point, which the
// pillar's bridge to the rest of the floor reaches there: the point is then
// passed four times, and the bridge lies in one of its corners.
inline FloorShape bridged_to_the_meeting_point_shape() {
  FloorShape shape = meeting_on_the_outline_shape();
  shape.name = "diamond bridged to where a pillar and an island meet";
  shape.rings.push_back({{60, 40}, {70, 30}, {80, 40}, {70, 50}});
  return shape;
}

// A pillar drawn as one ring that passes a corner twice, looping round a
// square one way and round a triangle the other way.
inline FloorShape looped_pillar_shape() {
  return {"pillar looping both ways",
          {floor_rect(0, 0, 150, 150), {{30, 30}, {60, 30}, {60, 60}, {30, 90}, {60, 90}, {60, 60}, {30, 60}}}};
}

// Outlines that cross themselves: a bow-tie, and a five-pointed star whose
// crossings lie on whole coordinates. Their floor is what an odd number of
// windings encloses: the bow-tie's two wings, the star's five points.
inline FloorShape bow_tie_shape() { return {"bow-tie", {{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}}}; }
inline FloorShape star_shape() {
  return {"star", {{{0, 0}, {600, 600}, {0, 600}, {600, 0}, {300, 1200}}}};
}

// Square pillars standing on the outline's bottom side, each sharing a
// stretch of it: the floor's outline runs in and out along one line.
inline FloorShape pillars_on_outline_shape(int pillars) {
  FloorShape s{"pillars on the outline", {floor_rect(0, 0, pillars * 20 + 10, 1000)}};
  for (int i = 0; i < pillars; ++i) s.rings.push_back(floor_reversed(floor_rect(10 + 20 * i, 0, 20 + 20 * i, 10)));
  return s;
}

// A row of square pillars side by side, each sharing a whole side with the
// next: one long pillar whose top and bottom are runs of collinear walls.
inline FloorShape pillar_row_shape(int pillars) {
  FloorShape s{"pillar row", {floor_rect(-10, -10, pillars * 10 + 10, 20)}};
  for (int i = 0; i < pillars; ++i) s.rings.push_back(floor_reversed(floor_rect(10 * i, 0, 10 * i + 10, 10)));
  return s;
}

// `count` nests side by side, each `depth` squares one inside the other,
// every level with a small square off its middle too.
inline FloorShape nests_shape(int count, int depth) {
  const int32_t side = depth * 20 + 40;
  FloorShape s{"nests", {floor_rect(-100, -100, count * (side + 100), side + 100)}};
  for (int k = 0; k < count; ++k) {
    int32_t x = k * (side + 100);
    for (int d = 0; d < depth; ++d) {
      int32_t lo = d * 10, hi = side - d * 10;
      FloorRing ring = floor_rect(x + lo, lo, x + hi, hi), off = floor_rect(x + lo + 2, lo + 2, x + lo + 6, hi - 2);
      s.rings.push_back(d % 2 ? ring : floor_reversed(ring));
      if (d + 1 < depth) s.rings.push_back(d % 2 ? floor_reversed(off) : off);
    }
  }
  return s;
}

// An outline that zigzags out and back between two lines, crossing itself
// in the middle of every step, at whole coordinates.
inline FloorShape ribbon_shape(int steps) {
  FloorRing r;
  for (int k = 0; k <= steps; ++k) r.push_back({2 * k, 2 * (k % 2)});
  for (int k = steps; k >= 0; --k) r.push_back({2 * k, 2 * ((k + 1) % 2)});
  return {"ribbon", {r}};
}

// An outline through `walls` random points of a square `size` wide: it
// crosses itself a great many times, nearly always off whole coordinates.
inline FloorShape random_outline_shape(int walls, uint32_t seed, int32_t size) {
  std::mt19937 rng(seed);
  FloorRing r;
  for (int i = 0; i < walls; ++i) r.push_back({int32_t(rng() % uint32_t(size)), int32_t(rng() % uint32_t(size))});
  return {"random outline", {r}};
}

// An outline of about `walls` walls to random points of a square `size`
// wide, each reached by a wall along a diagonal and one along an axis,
// every point with x + y even: it crosses itself everywhere, always at
// whole coordinates.
inline FloorShape eight_way_outline_shape(int walls, uint32_t seed, int32_t size) {
  std::mt19937 rng(seed);
  FloorRing r = {{0, 0}};
  auto diagonal = [](TriPoint from, TriPoint to) {  // the diagonal part of the way
    int32_t d = std::min(std::abs(to.x - from.x), std::abs(to.y - from.y));
    return TriPoint{from.x + (to.x > from.x ? d : -d), from.y + (to.y > from.y ? d : -d)};
  };
  for (int i = 0; i + 2 < walls; i += 2) {
    TriPoint from = r.back(), to{int32_t(rng() % uint32_t(size)), int32_t(rng() % uint32_t(size))};
    if ((to.x + to.y) % 2) ++to.x;
    TriPoint d = diagonal(from, to);
    r.push_back(rng() % 2 ? d : TriPoint{from.x + to.x - d.x, from.y + to.y - d.y});
    r.push_back(to);
  }
  r.push_back(diagonal(r.back(), {0, 0}));
  FloorRing ring;  // without repeated points
  for (TriPoint p : r)
    if (ring.empty() || p.x != ring.back().x || p.y != ring.back().y) ring.push_back(p);
  while (ring.size() > 1 && ring.back().x == ring[0].x && ring.back().y == ring[0].y) ring.pop_back();
  return {"eight-way outline", {ring}};
}

// The shape turned by `quarters` quarter turns about the origin, each ring
// starting `shift` points later.
inline FloorShape turned_shape(const FloorShape& s, int quarters, size_t shift) {
  FloorShape out = s;
  for (FloorRing& r : out.rings) {
    for (TriPoint& p : r)
      for (int q = 0; q < quarters % 4; ++q) p = {-p.y, p.x};
    std::rotate(r.begin(), r.begin() + std::ptrdiff_t(shift % r.size()), r.end());
  }
  return out;
}

// The shape's walls as edges: in ring order, or shuffled (seed > 0), each
// once or twice.
inline std::vector<TriEdge> floor_edges(const FloorShape& s, uint32_t shuffle_seed, bool doubled = false) {
  std::vector<TriEdge> edges;
  for (const FloorRing& r : s.rings)
    for (size_t i = 0; i < r.size(); ++i) {
      TriPoint a = r[i], b = r[(i + 1) % r.size()];
      for (int copy = 0; copy < (doubled ? 2 : 1); ++copy) edges.push_back({a.x, a.y, b.x, b.y});
    }
  if (shuffle_seed) std::shuffle(edges.begin(), edges.end(), std::mt19937(shuffle_seed));
  return edges;
}
