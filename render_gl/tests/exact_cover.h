// An exact check that a set's triangles cover a floor once and nothing else.
// The floor is the model's own: the points inside an odd number of its rings
// (rings may touch, share stretches, or cross at whole coordinates).
//
// Cut at every vertex x of the rings and the triangles, and where the rings
// cross, each vertical slab holds only straight lines from side to side that
// do not cross inside it. Crossing a line upward, the difference "triangles
// covering - floor" changes by the sum of what the line's edges add: each
// triangle's lower side +1 and upper side -1, and -1 or +1 where the rings'
// lines below and on it change the floor's parity from 0 to 1 or back. The
// difference is zero over the whole slab exactly when that sum is zero on
// every line of the slab: integer arithmetic on the lines' heights at the
// slab's two sides, no sampling, no rounding.
#pragma once
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "render_gl/tests/floor_shapes.h"
#include "render_gl/triangulate.h"

namespace exact_cover {

struct Segment {
  TriPoint a, b;  // a.x < b.x
  int weight;
};

struct LineInSlab {
  int32_t slab;
  TriWide left, right, den;  // the line's y at the slab's two sides: left / den, right / den (den > 0)
  int weight;
};

inline int compare(TriWide n1, TriWide d1, TriWide n2, TriWide d2) {
  TriWide l = n1 * d2, r = n2 * d1;
  return l < r ? -1 : l > r ? 1 : 0;
}

inline bool line_less(const LineInSlab& p, const LineInSlab& q) {
  if (p.slab != q.slab) return p.slab < q.slab;
  int c = compare(p.left, p.den, q.left, q.den);
  if (c) return c < 0;
  return compare(p.right, p.den, q.right, q.den) < 0;
}

// What fault() says of rings it does not judge: where rings cross off whole
// coordinates, the triangulation moves the crossing.
inline constexpr const char* kCrossingOffWhole = "the model's rings cross off whole coordinates";

inline bool same_line(const LineInSlab& p, const LineInSlab& q) {
  return p.slab == q.slab && compare(p.left, p.den, q.left, q.den) == 0 &&
         compare(p.right, p.den, q.right, q.den) == 0;
}

// Where two ring edges cross at one point inside both: its x and y as
// num_x / den and num_y / den (den > 0); false when they do not.
inline bool crossing(TriPoint p, TriPoint q, TriPoint a, TriPoint b, TriWide* num_x, TriWide* num_y, TriWide* den) {
  auto turn = [](TriPoint u, TriPoint v, TriPoint w) {
    TriWide c = (TriWide(v.x) - u.x) * (TriWide(w.y) - u.y) - (TriWide(v.y) - u.y) * (TriWide(w.x) - u.x);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
  };
  if (turn(p, q, a) * turn(p, q, b) >= 0 || turn(a, b, p) * turn(a, b, q) >= 0) return false;
  // p + t (q - p) with t = cross(a - p, b - a) / cross(q - p, b - a).
  TriWide rx = TriWide(q.x) - p.x, ry = TriWide(q.y) - p.y, sx = TriWide(b.x) - a.x, sy = TriWide(b.y) - a.y;
  TriWide d = rx * sy - ry * sx, n = (TriWide(a.x) - p.x) * sy - (TriWide(a.y) - p.y) * sx;
  if (d < 0) d = -d, n = -n;
  *num_x = TriWide(p.x) * d + n * rx;
  *num_y = TriWide(p.y) * d + n * ry;
  *den = d;
  return true;
}

// "" when the triangles of `set` cover the floor of `rings` exactly once;
// otherwise where they do not.
inline std::string fault(const PolySet& set, const std::vector<FloorRing>& rings) {
  std::vector<Segment> walls, sides;
  std::vector<int64_t> xs;
  auto add = [](std::vector<Segment>* to, TriPoint p, TriPoint q, int weight_rightward) {
    if (p.x == q.x) return;
    if (p.x < q.x) to->push_back({p, q, weight_rightward});
    else to->push_back({q, p, -weight_rightward});
  };
  for (const FloorRing& r : rings)
    for (size_t i = 0; i < r.size(); ++i) {
      xs.push_back(r[i].x);
      add(&walls, r[i], r[(i + 1) % r.size()], 0);
    }
  for (size_t i = 0; i < walls.size(); ++i)
    for (size_t j = i + 1; j < walls.size(); ++j) {
      const Segment &u = walls[i], &v = walls[j];
      if (u.b.x <= v.a.x || v.b.x <= u.a.x) continue;
      TriWide num_x, num_y, den;
      if (!crossing(u.a, u.b, v.a, v.b, &num_x, &num_y, &den)) continue;
      if (num_x % den != 0 || num_y % den != 0) return kCrossingOffWhole;
      xs.push_back(int64_t(num_x / den));
    }
  for (int32_t t = 0; t < set.triangle_count; ++t) {
    TriPoint p[3];
    for (int k = 0; k < 3; ++k) {
      int32_t v = set.triangles[3 * t + k];
      if (v < 0 || v >= set.vertex_count) return "triangle " + std::to_string(t) + " indexes no vertex";
      p[k] = {set.vertices[2 * v], set.vertices[2 * v + 1]};
      xs.push_back(p[k].x);
    }
    TriWide turn = tri_contour_area2(p, 3);
    if (turn == 0) continue;
    if (turn < 0) std::swap(p[1], p[2]);
    for (int k = 0; k < 3; ++k) add(&sides, p[k], p[(k + 1) % 3], +1);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto cut = [&](const std::vector<Segment>& segments, std::vector<LineInSlab>* out) {
    for (const Segment& s : segments) {
      int32_t first = int32_t(std::lower_bound(xs.begin(), xs.end(), s.a.x) - xs.begin());
      int32_t last = int32_t(std::lower_bound(xs.begin(), xs.end(), s.b.x) - xs.begin());
      TriWide dx = TriWide(s.b.x) - s.a.x, dy = TriWide(s.b.y) - s.a.y;
      auto y_at = [&](int64_t x) { return TriWide(s.a.y) * dx + (TriWide(x) - s.a.x) * dy; };
      for (int32_t k = first; k < last; ++k)
        out->push_back({k, y_at(xs[size_t(k)]), y_at(xs[size_t(k) + 1]), dx, s.weight});
    }
  };
  // The rings' lines of each slab, lowest first: where the parity of those
  // passed changes, the floor begins or ends.
  std::vector<LineInSlab> floor_lines, lines;
  cut(walls, &floor_lines);
  cut(sides, &lines);
  std::sort(floor_lines.begin(), floor_lines.end(), line_less);
  int parity = 0;
  for (size_t s = 0; s < floor_lines.size();) {
    if (s == 0 || floor_lines[s].slab != floor_lines[s - 1].slab) parity = 0;
    size_t e = s;
    while (e < floor_lines.size() && same_line(floor_lines[e], floor_lines[s])) ++e;
    int after = parity ^ int((e - s) & 1);
    LineInSlab change = floor_lines[s];
    change.weight = parity - after;
    if (change.weight) lines.push_back(change);
    parity = after;
    s = e;
  }
  std::sort(lines.begin(), lines.end(), line_less);
  for (size_t s = 0; s < lines.size();) {
    size_t e = s;
    int sum = 0;
    for (; e < lines.size() && same_line(lines[e], lines[s]); ++e) sum += lines[e].weight;
    if (sum != 0) {
      const LineInSlab& l = lines[s];
      double x0 = double(xs[size_t(l.slab)]), x1 = double(xs[size_t(l.slab) + 1]);
      std::ostringstream where;
      where << "between x = " << x0 << " and " << x1 << ", along the line from y = " << double(l.left) / double(l.den)
            << " to " << double(l.right) / double(l.den)
            << ", how often the triangles cover a point less whether it is floor changes by " << sum;
      return where.str();
    }
    s = e;
  }
  return "";
}

}  // namespace exact_cover

// The triangles of `set` cover the floor of `rings` exactly once.
#define EXPECT_EXACT_COVER(set, rings) EXPECT_EQ(exact_cover::fault((set), (rings)), "")
