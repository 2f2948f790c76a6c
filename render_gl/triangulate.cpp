// Polygon triangulation: contours from loose edges, ear clipping and slabs.
// Every array lives in tri_alloc memory; a refused allocation ends the call
// with -1 and frees what the call took. Whatever needs to look near a place
// (the contours around a point, the edges along a bridge, the vertices in an
// ear) looks through a grid, so that big floors with many holes take time
// close to linear in their walls.
#include "render_gl/triangulate.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <tuple>

#include "render_gl/tri_alloc.h"
#include "render_gl/tri_grid.h"
#include "render_gl/tri_tree.h"

namespace {

bool same_point(TriPoint a, TriPoint b) { return a.x == b.x && a.y == b.y; }

// Cross product of (b - a) and (c - a), wide enough for any i32 input.
TriWide cross3(TriPoint a, TriPoint b, TriPoint c) {
  return TriWide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - TriWide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
}
// Dot product of (b - a) and (c - a).
TriWide dot3(TriPoint a, TriPoint b, TriPoint c) {
  return TriWide(int64_t(b.x) - a.x) * (int64_t(c.x) - a.x) + TriWide(int64_t(b.y) - a.y) * (int64_t(c.y) - a.y);
}

TriPoint edge_start(const TriEdge& e) { return {e.x0, e.y0}; }
TriPoint edge_end(const TriEdge& e) { return {e.x1, e.y1}; }

bool point_key_less(TriPoint a, TriPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

TriWide wide_abs(TriWide v) { return v < 0 ? -v : v; }

// The box of a set of rings.
struct Box {
  TriPoint lo{0, 0}, hi{0, 0};
  bool any = false;
  void add(TriPoint p) {
    if (!any) lo = hi = p, any = true;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
};

// The edges as ids of their distinct end points (sorted), and for each point
// the edges that end there, in input order.
struct EdgeGraph {
  TriArray<TriPoint> points;
  TriArray<int32_t> start_id, end_id;
  TriArray<int32_t> first;     // point count + 1 offsets into by_point
  TriArray<int32_t> by_point;  // each edge under each of its distinct ends

  int32_t id(TriPoint p) const {
    return int32_t(std::lower_bound(points.begin(), points.end(), p, point_key_less) - points.begin());
  }
  size_t point_count() const { return points.size(); }
  int32_t other_end(int32_t edge, int32_t p) const {
    return start_id[size_t(edge)] == p ? end_id[size_t(edge)] : start_id[size_t(edge)];
  }

  // False when memory runs out.
  bool build(const TriEdge* edges, int32_t count) {
    size_t n = size_t(count);
    if (!points.reserve(2 * n) || !start_id.resize(n) || !end_id.resize(n)) return false;
    for (size_t i = 0; i < n; ++i) {
      points.push(edge_start(edges[i]));
      points.push(edge_end(edges[i]));
    }
    std::sort(points.begin(), points.end(), point_key_less);
    points.resize(size_t(std::unique(points.begin(), points.end(), same_point) - points.begin()));
    for (size_t i = 0; i < n; ++i) {
      start_id[i] = id(edge_start(edges[i]));
      end_id[i] = id(edge_end(edges[i]));
    }
    size_t p = points.size();
    TriArray<int32_t> fill;
    if (!first.resize(p + 1)) return false;
    for (size_t i = 0; i < n; ++i) {
      ++first[size_t(start_id[i]) + 1];
      if (end_id[i] != start_id[i]) ++first[size_t(end_id[i]) + 1];
    }
    for (size_t k = 0; k < p; ++k) first[k + 1] += first[k];
    if (!by_point.resize(size_t(first[p])) || !fill.append(first.data(), p)) return false;
    for (size_t i = 0; i < n; ++i) {
      by_point[size_t(fill[size_t(start_id[i])]++)] = int32_t(i);
      if (end_id[i] != start_id[i]) by_point[size_t(fill[size_t(end_id[i])]++)] = int32_t(i);
    }
    return true;
  }
};

void free_contours(PolySet* set) {
  for (int32_t i = 0; i < set->contour_count; ++i) tri_free(set->contours[i].points);
  tri_free(set->contours);
  set->contours = nullptr;
  set->contour_count = 0;
}

// Triangles and vertices built by a triangulation, before they become the
// set's; `failed` once memory ran out.
struct MeshOut {
  TriArray<int32_t> triangles;
  TriArray<int32_t> vertices;
  bool failed = false;
  struct Mark {
    size_t triangles, vertices;
  };
  int32_t vertex_count() const { return int32_t(vertices.size() / 2); }
  int32_t add_vertex(TriPoint p) {
    if (!vertices.room_for(2) && (failed = true)) return 0;
    vertices.push(p.x);
    vertices.push(p.y);
    return vertex_count() - 1;
  }
  void add_triangle(int32_t a, int32_t b, int32_t c) {
    if (!triangles.room_for(3) && (failed = true)) return;
    triangles.push(a);
    triangles.push(b);
    triangles.push(c);
  }
  Mark mark() const { return {triangles.size(), vertices.size()}; }
  // Drops what was added since the mark.
  void rollback(Mark m) {
    triangles.resize(m.triangles);
    vertices.resize(m.vertices);
  }
};

// Replaces the set's triangles and vertices; the triangle count, or -1 when
// there are none or memory ran out.
int store_mesh(PolySet* set, MeshOut* mesh) {
  tri_polyset_free_mesh(set);
  if (mesh->failed || mesh->triangles.empty()) return -1;
  set->triangle_count = int32_t(mesh->triangles.size() / 3);
  set->vertex_count = mesh->vertex_count();
  set->triangles = mesh->triangles.release();
  set->vertices = mesh->vertices.release();
  return set->triangle_count;
}

// The even-odd rule's test for one edge: whether the edge a b crosses the
// horizontal line at y2 / 2 strictly right of x2 / 2 (half-open in y, so that
// a ring is crossed an odd number of times exactly from inside).
bool crosses_right_of(int64_t x2, int64_t y2, TriPoint a, TriPoint b) {
  int64_t xi = 2 * int64_t(b.x), yi = 2 * int64_t(b.y), xj = 2 * int64_t(a.x), yj = 2 * int64_t(a.y);
  if ((y2 < yi) == (y2 < yj)) return false;
  int64_t g = yj - yi;
  TriWide lhs = TriWide(x2 - xi) * g, rhs = TriWide(xj - xi) * (y2 - yi);
  return g > 0 ? lhs < rhs : lhs > rhs;
}

// A point strictly inside a contour, beside the middle of its first edge:
// the doubled midpoint moved inward by an amount too small to reach any
// other line of the set, then up and to the right by still smaller ones, so
// that it lies on no edge and no vertex lies at its height. Each test below
// is decided by the first of those moves that makes a difference; all are
// exact. Of contours that touch but do not cross, one that holds the point
// holds the whole contour or lies inside it, touching it there: so the
// contours found to hold it (holds_contour) are the same whichever edge
// comes first.
struct Probe {
  int64_t x2, y2;    // the midpoint, doubled
  int64_t nx, ny;    // inward: the edge's left normal on a counter-clockwise contour
  int64_t ux, uy;    // the smaller move ("up")
  int64_t rx, ry;    // the smallest ("right")
};

Probe probe_of(const Contour& c) {
  TriPoint a = c.points[0], b = c.points[c.count > 1 ? 1 : 0];
  int64_t nx = -(int64_t(b.y) - a.y), ny = int64_t(b.x) - a.x;
  if (tri_contour_area2(c.points, c.count) < 0) nx = -nx, ny = -ny;
  return {int64_t(a.x) + b.x, int64_t(a.y) + b.y, nx, ny, 0, 1, 1, 0};
}

int sign_of(TriWide v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// A point in 64 bits, as the probes see the plane turned.
struct WidePoint {
  int64_t x, y;
};

// The plane turned half round, so that the ray to the left goes to the right.
WidePoint half_turned(WidePoint p) { return {-p.x, -p.y}; }
Probe half_turned(const Probe& q) { return {-q.x2, -q.y2, -q.nx, -q.ny, -q.ux, -q.uy, -q.rx, -q.ry}; }

// Whether p lies above the probe (never level with it).
bool above_probe(const Probe& q, WidePoint p) {
  int64_t dy = 2 * p.y - q.y2;
  if (dy) return dy > 0;
  if (q.ny) return q.ny < 0;
  if (q.uy) return q.uy < 0;
  return q.ry < 0;
}

// The even-odd rule's test for one edge: whether the segment a b crosses the
// ray from the probe to the right.
bool probe_crosses(const Probe& q, WidePoint a, WidePoint b) {
  bool a_above = above_probe(q, a);
  if (a_above == above_probe(q, b)) return false;
  if (a_above) std::swap(a, b);  // upward from a to b
  // The probe lies left of the upward segment: (b - a) x (probe - a) > 0.
  TriWide dx = TriWide(b.x) - a.x, dy = TriWide(b.y) - a.y;
  int side = sign_of(dx * (TriWide(q.y2) - 2 * TriWide(a.y)) - dy * (TriWide(q.x2) - 2 * TriWide(a.x)));
  if (!side) side = sign_of(dx * q.ny - dy * q.nx);
  if (!side) side = sign_of(dx * q.uy - dy * q.ux);
  if (!side) side = sign_of(dx * q.ry - dy * q.rx);
  return side > 0;
}
bool probe_crosses(const Probe& q, TriPoint a, TriPoint b) {
  return probe_crosses(q, WidePoint{a.x, a.y}, WidePoint{b.x, b.y});
}

// Walks the probe's ray through a grid of segments, to the grid's left or
// right side, whichever is nearer (along a row, the cells lie in memory in
// order): visit(e, s, crosses) once for each segment s listed in a cell on
// the way that reaches the ray's line, e being its entry there and crosses
// telling whether it crosses the ray. ends(e, &a, &b) gives the ends of the
// segment of the grid's entry e, and the segment; `seen` has a slot per
// segment, and `walk` differs from every earlier walk. The probe lies within
// a hair of its doubled midpoint, so the segments listed in the midpoint's
// cell and those beyond it are all the ray can meet. visit returns false to
// stop, and so does the walk.
template <typename Ends, typename Visit>
bool walk_ray(const TriGrid& grid, const Probe& probe, uint32_t walk, TriArray<uint32_t>* seen, Ends ends,
              Visit visit) {
  int64_t row = grid.row2(probe.y2), col = grid.col2(probe.x2);
  bool left = col < grid.cols - 1 - col;
  int64_t step = left ? -1 : 1, last = left ? -1 : grid.cols;
  Probe ray = left ? half_turned(probe) : probe;
  for (int64_t c = col; c != last; c += step) {
    for (int32_t e = grid.head[size_t(row * grid.cols + c)]; e >= 0; e = grid.entries[size_t(e)].next) {
      TriPoint a, b;
      int32_t s = ends(e, &a, &b);
      // Only a segment that reaches the ray's line can cross the ray or
      // pass through the midpoint.
      if (2 * int64_t(std::min(a.y, b.y)) > probe.y2 || 2 * int64_t(std::max(a.y, b.y)) < probe.y2) continue;
      if ((*seen)[size_t(s)] == walk) continue;
      (*seen)[size_t(s)] = walk;
      WidePoint from{a.x, a.y}, to{b.x, b.y};
      bool crosses = left ? probe_crosses(ray, half_turned(from), half_turned(to)) : probe_crosses(ray, from, to);
      if (!visit(e, s, crosses)) return false;
    }
  }
  return true;
}

// Whether the doubled point lies on the segment a b.
bool on_segment2(int64_t x2, int64_t y2, TriPoint a, TriPoint b) {
  int64_t ax = 2 * int64_t(a.x), ay = 2 * int64_t(a.y), bx = 2 * int64_t(b.x), by = 2 * int64_t(b.y);
  if (x2 < std::min(ax, bx) || x2 > std::max(ax, bx) || y2 < std::min(ay, by) || y2 > std::max(ay, by)) return false;
  return TriWide(bx - ax) * (y2 - ay) == TriWide(by - ay) * (x2 - ax);
}

// What one contour's edges tell of a probe.
struct ProbeSide {
  bool holds = false;    // an odd number of them cross its ray
  bool through = false;  // one passes through its midpoint
  void add(const Probe& q, TriPoint a, TriPoint b) {
    holds ^= probe_crosses(q, a, b);
    through = through || on_segment2(q.x2, q.y2, a, b);
  }
};

TriWide contour_size(const Contour& c) { return wide_abs(tri_contour_area2(c.points, c.count)); }

// Whether a contour holds the probe's contour (of `size`): it holds the
// midpoint, or, where it passes through the midpoint, the probe, and is not
// the smaller (one that touches the contour from inside holds the probe
// too). A contour that crosses another holds it when it holds the midpoint.
bool holds_contour(const ProbeSide& side, TriWide holder_size, TriWide size) {
  return side.holds && (!side.through || holder_size >= size);
}

ProbeSide probe_side(const Contour& c, const Probe& q) {
  ProbeSide side;
  for (int32_t i = 0, j = c.count - 1; i < c.count; j = i++) side.add(q, c.points[j], c.points[i]);
  return side;
}

}  // namespace

void tri_polyset_free_mesh(PolySet* set) {
  tri_free(set->triangles);
  tri_free(set->vertices);
  set->triangles = nullptr;
  set->vertices = nullptr;
  set->triangle_count = 0;
  set->vertex_count = 0;
}

void tri_polyset_free(PolySet* set) {
  free_contours(set);
  tri_polyset_free_mesh(set);
}

TriWide tri_contour_area2(const TriPoint* points, int32_t count) {
  TriWide sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    TriPoint a = points[i], b = points[(i + 1) % count];
    sum += TriWide(a.x) * b.y - TriWide(b.x) * a.y;
  }
  return sum;
}

int tri_point_in_polygon(int64_t x2, int64_t y2, const TriPoint* points, int32_t count) {
  int inside = 0;
  for (int32_t i = 0, j = count - 1; i < count; j = i++) inside ^= crosses_right_of(x2, y2, points[j], points[i]);
  return inside;
}

int tri_find_parent_contour(const PolySet* set, int32_t index) {
  if (!set || index < 0 || index >= set->contour_count) return -1;
  const Contour& child = set->contours[index];
  if (child.count < 1) return -1;
  Probe probe = probe_of(child);
  TriWide size = contour_size(child);
  int best = -1;
  TriWide best_size = 0;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (i == index || c.hole == child.hole) continue;
    TriWide area = contour_size(c);
    if (!holds_contour(probe_side(c, probe), area, size)) continue;
    if (best < 0 || area < best_size) {
      best = i;
      best_size = area;
    }
  }
  return best;
}

namespace {

// Every contour edge of a set in a grid, so that the contours holding a point
// are found from the edges along one ray instead of every edge of the set.
// The edges are kept as point pairs: turning a contour round changes nothing.
struct ContourRays {
  struct Segment {
    TriPoint a, b;
    int32_t contour;
  };
  TriGrid grid;
  TriArray<Segment> segments;
  TriArray<Segment> laid;       // per grid entry: its segment
  TriArray<uint32_t> seen;      // per segment: the last walk that met it
  // Per contour, during a walk: listed in `crossed`, crossed an odd number
  // of times, through the probe's midpoint.
  static constexpr uint8_t kListed = 1, kOdd = 2, kThrough = 4;
  TriArray<uint8_t> parity;
  TriArray<int32_t> crossed;    // the contours the walk crossed
  TriArray<TriWide> size;       // per contour: its area, doubled, unsigned
  uint32_t walk = 0;

  // False when memory runs out.
  bool build(const PolySet* set) {
    Box box;
    size_t edges = 0;
    for (int32_t i = 0; i < set->contour_count; ++i) {
      edges += size_t(std::max(set->contours[i].count, 0));
      for (int32_t k = 0; k < set->contours[i].count; ++k) box.add(set->contours[i].points[k]);
    }
    if (!segments.reserve(edges) || !seen.resize(edges) || !parity.resize(size_t(set->contour_count)) ||
        !size.resize(size_t(set->contour_count)))
      return false;
    for (int32_t i = 0; i < set->contour_count; ++i) {
      const Contour& c = set->contours[i];
      size[size_t(i)] = contour_size(c);
      for (int32_t k = 0; k < c.count; ++k) segments.push({c.points[k], c.points[k + 1 < c.count ? k + 1 : 0], i});
    }
    grid.shape_for_segments(box.lo, box.hi, edges, [&](auto visit) {
      for (const Segment& s : segments) visit(s.a, s.b);
    });
    if (!grid.allocate()) return false;
    for (size_t s = 0; s < segments.size(); ++s)
      if (!grid.add_segment(int32_t(s), segments[s].a, segments[s].b)) return false;
    // The segments once more, entry by entry, so that a walk reads them in order.
    if (!grid.freeze() || !laid.resize(grid.entries.size())) return false;
    for (size_t e = 0; e < laid.size(); ++e) laid[e] = segments[size_t(grid.entries[e].item)];
    return true;
  }

  // Gives the memory back once the contours are told apart.
  void release() {
    grid.head.reset();
    grid.entries.reset();
    segments.reset();
    laid.reset();
    seen.reset();
    parity.reset();
    crossed.reset();
    size.reset();
    held_first.reset();
    held.reset();
  }

  // The contours that hold each contour whole, by its probe: those of
  // contour i are held[held_first[i] .. held_first[i + 1] - 1]. Found once
  // (by find_holders) for the hole flags and the parents both.
  TriArray<int32_t> held_first, held;

  // Finds the holders of every contour; false, with none found, when memory
  // runs out.
  bool find_holders(const PolySet* set) {
    held_first.clear();
    held.clear();
    bool ok = held_first.push(0);
    for (int32_t i = 0; i < set->contour_count && ok; ++i)
      ok = add_holders(set, i) && held_first.push(int32_t(held.size()));
    if (!ok) held_first.clear();
    return ok;
  }
  bool found() const { return !held_first.empty(); }
  int32_t held_count(int32_t i) const { return held_first[size_t(i) + 1] - held_first[size_t(i)]; }

  // Appends the holders of contour i to `held`; false when memory runs out.
  bool add_holders(const PolySet* set, int32_t i) {
    const Contour& c = set->contours[i];
    if (c.count < 1) return true;
    Probe probe = probe_of(c);
    ++walk;
    crossed.clear();
    bool ok = true;
    walk_ray(
        grid, probe, walk, &seen,
        [&](int32_t e, TriPoint* a, TriPoint* b) {
          *a = laid[size_t(e)].a, *b = laid[size_t(e)].b;
          return grid.entries[size_t(e)].item;
        },
        [&](int32_t e, int32_t, bool holds) {
          const Segment& seg = laid[size_t(e)];
          if (seg.contour == i) return true;
          bool through = on_segment2(probe.x2, probe.y2, seg.a, seg.b);
          if (!holds && !through) return true;
          uint8_t& mark = parity[size_t(seg.contour)];
          if (!(mark & kListed) && !crossed.push(seg.contour)) return ok = false;
          mark = uint8_t((mark | kListed | (through ? kThrough : 0)) ^ (holds ? kOdd : 0));
          return true;
        });
    for (int32_t j : crossed) {
      uint8_t mark = parity[size_t(j)];
      ProbeSide side;
      side.holds = mark & kOdd;
      side.through = mark & kThrough;
      if (ok && holds_contour(side, size[size_t(j)], size[size_t(i)])) ok = held.push(j);
      parity[size_t(j)] = 0;
    }
    return ok;
  }
};

// The hole flag of every contour, by the parity of the contours that hold
// it whole, each compared with each.
void mark_holes_slowly(PolySet* set) {
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (c.count < 1) continue;
    Probe probe = probe_of(c);
    TriWide size = contour_size(c);
    int parity = 0;
    for (int32_t j = 0; j < set->contour_count; ++j)
      if (j != i && holds_contour(probe_side(set->contours[j], probe), contour_size(set->contours[j]), size))
        parity ^= 1;
    set->contours[i].hole = parity;
  }
}

bool mark_holes(PolySet* set, ContourRays* rays) {
  if (!rays->find_holders(set)) return false;
  for (int32_t i = 0; i < set->contour_count; ++i) set->contours[i].hole = rays->held_count(i) % 2;
  return true;
}

// Sets the hole flags (through rays when built) and turns the contours
// round: outer ones counter-clockwise, holes clockwise. The number of holes.
int orient(PolySet* set, ContourRays* rays) {
  if (!rays || !mark_holes(set, rays)) mark_holes_slowly(set);
  int holes = 0;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    Contour& c = set->contours[i];
    TriWide area = tri_contour_area2(c.points, c.count);
    if ((!c.hole && area < 0) || (c.hole && area > 0)) std::reverse(c.points, c.points + c.count);
    holes += c.hole;
  }
  return holes;
}

// The parent of every contour, as tri_find_parent_contour gives it, from one
// ray each; false when memory runs out.
bool find_parents(const PolySet* set, ContourRays* rays, TriArray<int32_t>* parent) {
  if (!parent->resize(size_t(set->contour_count)) || (!rays->found() && !rays->find_holders(set))) return false;
  const TriArray<TriWide>& area = rays->size;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    int32_t best = -1;
    for (int32_t k = rays->held_first[size_t(i)]; k < rays->held_first[size_t(i) + 1]; ++k) {
      int32_t j = rays->held[size_t(k)];
      if (set->contours[j].hole == set->contours[i].hole) continue;
      if (best < 0 || area[size_t(j)] < area[size_t(best)] || (area[size_t(j)] == area[size_t(best)] && j < best))
        best = j;
    }
    (*parent)[size_t(i)] = best;
  }
  return true;
}

}  // namespace

int tri_orient_contours(PolySet* set) {
  ContourRays rays;
  // Without memory for the rays, the contours are compared pair by pair.
  return orient(set, rays.build(set) ? &rays : nullptr);
}

namespace {

// Dangling edges off, until a full pass removes nothing; degree has a slot per point.
void prune_dangling(const EdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree) {
  for (bool changed = true; changed;) {
    changed = false;
    std::fill(degree->begin(), degree->end(), 0);
    for (int32_t i = 0; i < count; ++i)
      if (!removed[i]) ++(*degree)[size_t(g.start_id[i])], ++(*degree)[size_t(g.end_id[i])];
    for (int32_t i = 0; i < count; ++i) {
      int32_t& ds = (*degree)[size_t(g.start_id[i])];
      int32_t& de = (*degree)[size_t(g.end_id[i])];
      if (removed[i] || (ds >= 2 && de >= 2)) continue;
      removed[i] = 1;
      --ds;
      --de;
      changed = true;
    }
  }
}

// Edges on no cycle off. Taking such an edge away leaves every other edge
// on the cycles it was on, so one depth-first search finds them all (the
// edges whose far end reaches back no higher than the edge itself); what
// they leave dangling was on no cycle either. False when memory runs out.
bool prune_open(const EdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree) {
  size_t point_count = g.point_count();
  std::fill(degree->begin(), degree->end(), 0);
  for (int32_t i = 0; i < count; ++i)
    if (!removed[i]) ++(*degree)[size_t(g.start_id[i])], ++(*degree)[size_t(g.end_id[i])];
  if (std::none_of(degree->begin(), degree->end(), [](int32_t d) { return d > 2; })) return true;
  struct Frame {
    int32_t point, via, next;  // the point, the edge it was reached by, its next edge slot
  };
  TriArray<int32_t> order, low;  // discovery order (0: not yet), lowest order reached back
  TriArray<Frame> stack;
  TriArray<uint8_t> open;
  if (!order.resize(point_count) || !low.resize(point_count) || !stack.reserve(point_count) ||
      !open.resize(size_t(count)))
    return false;
  int32_t visited = 0;
  for (size_t root = 0; root < point_count; ++root) {
    if (order[root]) continue;
    order[root] = low[root] = ++visited;
    stack.push({int32_t(root), -1, g.first[root]});  // each point enters once: the room is reserved
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < g.first[size_t(f.point) + 1]) {
        int32_t e = g.by_point[size_t(f.next++)];
        if (removed[e] || e == f.via) continue;
        int32_t to = g.other_end(e, f.point);
        if (order[size_t(to)]) {
          low[size_t(f.point)] = std::min(low[size_t(f.point)], order[size_t(to)]);
          continue;
        }
        order[size_t(to)] = low[size_t(to)] = ++visited;
        stack.push({to, e, g.first[size_t(to)]});
        continue;
      }
      Frame done = f;
      stack.resize(stack.size() - 1);
      if (stack.empty()) break;
      int32_t parent = stack.back().point;
      low[size_t(parent)] = std::min(low[size_t(parent)], low[size_t(done.point)]);
      if (low[size_t(done.point)] > order[size_t(parent)]) open[size_t(done.via)] = 1;
    }
  }
  bool any = false;
  for (int32_t e = 0; e < count; ++e)
    if (open[size_t(e)]) removed[e] = 1, any = true;
  if (any) prune_dangling(g, count, removed, degree);
  return true;
}

// Exact copies of an earlier edge off: a wall given twice is one wall.
bool drop_duplicate_edges(const TriEdge* edges, int32_t count, uint8_t* removed) {
  TriArray<int32_t> order;
  if (!order.resize(size_t(count))) return false;
  for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
  auto key = [&](int32_t i) { return std::make_tuple(edges[i].x0, edges[i].y0, edges[i].x1, edges[i].y1); };
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
  for (size_t k = 1; k < order.size(); ++k)
    if (key(order[k]) == key(order[k - 1])) removed[order[k]] = 1;
  return true;
}

}  // namespace

int tri_prune_dangling(const TriEdge* edges, int32_t count, uint8_t* removed) {
  if (!edges || count <= 0) return 1;
  EdgeGraph g;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !degree.resize(g.point_count())) return -1;
  prune_dangling(g, count, removed, &degree);
  return 1;
}

int tri_prune_open_edges(const TriEdge* edges, int32_t count, uint8_t* removed) {
  if (!edges || count <= 0) return 1;
  EdgeGraph g;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !degree.resize(g.point_count())) return -1;
  return prune_open(g, count, removed, &degree) ? 1 : -1;
}

namespace {

// 0 for turns in (0, pi], 1 for turns in (pi, 2 pi] (the reference direction
// itself, and a zero vector, come last).
int turn_half(TriWide cross, TriWide dot) { return cross > 0 || (cross == 0 && dot < 0) ? 0 : 1; }

}  // namespace

int tri_sharper_turn(TriPoint a, TriPoint b, TriPoint c, TriPoint d) {
  int64_t rx = int64_t(b.x) - a.x, ry = int64_t(b.y) - a.y;
  int64_t cx = int64_t(c.x) - a.x, cy = int64_t(c.y) - a.y;
  int64_t dx = int64_t(d.x) - a.x, dy = int64_t(d.y) - a.y;
  bool c_zero = cx == 0 && cy == 0, d_zero = dx == 0 && dy == 0;
  if (c_zero || d_zero) return !c_zero && d_zero;
  int hc = turn_half(TriWide(rx) * cy - TriWide(ry) * cx, TriWide(rx) * cx + TriWide(ry) * cy);
  int hd = turn_half(TriWide(rx) * dy - TriWide(ry) * dx, TriWide(rx) * dx + TriWide(ry) * dy);
  if (hc != hd) return hc < hd;
  return TriWide(cx) * dy - TriWide(cy) * dx > 0;
}

namespace {

struct ChainSpan {
  size_t start;
  int32_t count;
  int32_t reversed;
};

// The closed chains of one pass, their points one after another.
struct Chains {
  TriArray<TriPoint> points;
  TriArray<ChainSpan> spans;
};

// One pass of chaining: 1 when every point of an open chain lies on a closed
// one, 0 when not, -1 when memory runs out.
// With `close_by_turn` a chain back at its start closes only when its first
// edge is the turn the walk would take there, as at every other point; else
// it goes on, and passes the start again. A chain that closes at its start
// whatever the turn can cross itself there, where more than two of its
// edges meet.
int chain_pass(const EdgeGraph& g, int32_t count, const uint8_t* removed, bool undirected, bool close_by_turn,
               Chains* out) {
  out->points.clear();
  out->spans.clear();
  TriArray<uint8_t> used, on_contour;
  TriArray<int32_t> chain, open_ids;
  // A chain holds at most count + 1 points: its room is reserved.
  if (!used.resize(size_t(count)) || !on_contour.resize(g.point_count()) || !chain.reserve(size_t(count) + 2))
    return -1;
  auto point = [&](int32_t id) { return g.points[size_t(id)]; };
  for (int32_t e = 0; e < count; ++e) {
    if (removed[e] || used[e]) continue;
    used[e] = 1;
    int32_t start = g.start_id[e], prev = start, cur = g.end_id[e], first_end = cur;
    chain.clear();
    chain.push(start);
    bool closed = true;
    for (;;) {
      if (cur == start && !close_by_turn) break;
      if (int32_t(chain.size()) > count) {
        closed = false;
        break;
      }
      // Candidates in input order: of equal turns the earlier edge stays.
      int32_t best = -1, best_end = -1;
      for (int32_t k = g.first[size_t(cur)]; k < g.first[size_t(cur) + 1]; ++k) {
        int32_t edge = g.by_point[size_t(k)];
        if (removed[edge] || used[edge]) continue;
        int32_t end;
        if (g.start_id[edge] == cur) end = g.end_id[edge];
        else if (undirected) end = g.start_id[edge];
        else continue;
        if (best < 0 || tri_sharper_turn(point(cur), point(prev), point(end), point(best_end))) {
          best = edge;
          best_end = end;
        }
      }
      if (cur == start && (best < 0 || !tri_sharper_turn(point(cur), point(prev), point(best_end), point(first_end))))
        break;
      if (best < 0) {
        closed = false;
        break;
      }
      used[best] = 1;
      chain.push(cur);
      prev = cur;
      cur = best_end;
    }
    if (!closed) {
      if (!open_ids.append(chain.data(), chain.size()) || !open_ids.push(cur)) return -1;
      continue;
    }
    if (chain.size() <= 2) continue;
    size_t at = out->points.size();
    if (!out->points.room_for(chain.size()) || !out->spans.room_for(1)) return -1;
    for (int32_t id : chain) {
      out->points.push(point(id));
      on_contour[size_t(id)] = 1;
    }
    TriPoint* ring = out->points.data() + at;
    bool flip = tri_contour_area2(ring, int32_t(chain.size())) < 0;
    if (flip) std::reverse(ring, ring + chain.size());
    out->spans.push({at, int32_t(chain.size()), flip ? 1 : 0});
  }
  for (int32_t id : open_ids)
    if (!on_contour[size_t(id)]) return 0;
  return 1;
}

}  // namespace

namespace {

// tri_build_contours, its chains closing by the turn at their start when
// `close_by_turn` is set (chain_pass).
int build_contours(const TriEdge* edges, int32_t count, bool close_by_turn, PolySet* set) {
  tri_polyset_free(set);
  if (!edges || count <= 0) return 0;
  EdgeGraph g;
  TriArray<uint8_t> removed;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !removed.resize(size_t(count)) || !degree.resize(g.point_count())) return -1;
  if (!drop_duplicate_edges(edges, count, removed.data())) return -1;
  prune_dangling(g, count, removed.data(), &degree);
  if (!prune_open(g, count, removed.data(), &degree)) return -1;
  Chains chains;
  int pass = chain_pass(g, count, removed.data(), false, close_by_turn, &chains);
  if (pass == 0) pass = chain_pass(g, count, removed.data(), true, close_by_turn, &chains);
  if (pass <= 0) return -1;
  if (chains.spans.empty()) return 0;
  set->contours = static_cast<Contour*>(tri_calloc(chains.spans.size(), sizeof(Contour)));
  if (!set->contours) return -1;
  set->contour_count = int32_t(chains.spans.size());
  for (size_t i = 0; i < chains.spans.size(); ++i) {
    const ChainSpan& span = chains.spans[i];
    Contour& c = set->contours[i];
    c.points = static_cast<TriPoint*>(tri_alloc(size_t(span.count) * sizeof(TriPoint)));
    if (!c.points) {
      tri_polyset_free(set);
      return -1;
    }
    std::copy(chains.points.begin() + span.start, chains.points.begin() + span.start + span.count, c.points);
    c.count = span.count;
    c.reversed = span.reversed;
  }
  return set->contour_count;
}

}  // namespace

int tri_build_contours(const TriEdge* edges, int32_t count, PolySet* set) {
  return build_contours(edges, count, false, set);
}

namespace {

int orientation(TriPoint a, TriPoint b, TriPoint c) {
  TriWide v = cross3(a, b, c);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool within_box(TriPoint a, TriPoint b, TriPoint p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Touching and collinear overlaps count.
bool segments_meet(TriPoint p, TriPoint q, TriPoint a, TriPoint b) {
  int o1 = orientation(p, q, a), o2 = orientation(p, q, b);
  int o3 = orientation(a, b, p), o4 = orientation(a, b, q);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  if (o1 == 0 && within_box(p, q, a)) return true;
  if (o2 == 0 && within_box(p, q, b)) return true;
  if (o3 == 0 && within_box(a, b, p)) return true;
  if (o4 == 0 && within_box(a, b, q)) return true;
  return false;
}

// Whether the open segment p q is blocked by the segment a b: by meeting it
// anywhere, or, when they share an end, by running along it from there.
bool segment_blocks(TriPoint p, TriPoint q, TriPoint a, TriPoint b) {
  auto runs_along = [&](TriPoint from, TriPoint to, TriPoint other) {
    return cross3(from, to, other) == 0 && dot3(from, to, other) > 0;
  };
  if (same_point(a, p) || same_point(a, q) || same_point(b, p) || same_point(b, q)) {
    if (same_point(a, p) && runs_along(p, q, b)) return true;
    if (same_point(b, p) && runs_along(p, q, a)) return true;
    if (same_point(a, q) && runs_along(q, p, b)) return true;
    if (same_point(b, q) && runs_along(q, p, a)) return true;
    return false;
  }
  return segments_meet(p, q, a, b);
}

// Whether the direction from `at` toward q points into the area on the left
// of the path before -> at -> after (inside a counter-clockwise outline,
// outside a clockwise hole); directions along the path are not inside.
bool inside_corner(TriPoint before, TriPoint at, TriPoint after, TriPoint q) {
  bool left_of_in = cross3(before, at, q) > 0, left_of_out = cross3(at, after, q) > 0;
  return cross3(before, at, after) >= 0 ? left_of_in && left_of_out : left_of_in || left_of_out;
}

// Inside or on the boundary of the counter-clockwise triangle a, b, c.
bool in_triangle(TriPoint a, TriPoint b, TriPoint c, TriPoint p) {
  return cross3(a, b, p) >= 0 && cross3(b, c, p) >= 0 && cross3(c, a, p) >= 0;
}

struct RingView {
  const TriPoint* points;
  int32_t count;
};

// ---------------------------------------------------------------------------
// Slabs

struct SlabEdge {
  int64_t a_start, b_start, a_end, b_end;
  int64_t a_min() const { return std::min(a_start, a_end); }
  int64_t a_max() const { return std::max(a_start, a_end); }
  // b at the doubled coordinate a2, exactly: num / den, den > 0.
  void b_at_doubled(int64_t a2, TriWide* num, TriWide* den) const {
    TriWide d = 2 * (TriWide(a_end) - a_start);
    TriWide n = TriWide(b_start) * d + (TriWide(a2) - 2 * TriWide(a_start)) * (TriWide(b_end) - b_start);
    if (d < 0) d = -d, n = -n;
    *num = n;
    *den = d;
  }
  // b at a, to nearest with halves away from zero.
  int64_t b_at(int64_t a) const {
    TriWide num = TriWide(a - a_start) * (b_end - b_start), den = a_end - a_start;
    if (den < 0) num = -num, den = -den;
    TriWide q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
    return b_start + int64_t(q);
  }
};

// An edge cut at a slab's middle, where its b is num / den (den > 0). Edges
// are ordered by that b exactly: two that lie less than a unit apart there
// keep their order, so they pair as the even-odd rule pairs them.
struct SlabCut {
  TriWide num, den;
  int32_t edge;
  bool operator<(const SlabCut& o) const {
    TriWide l = num * o.den, r = o.num * den;
    return l != r ? l < r : edge < o.edge;
  }
};

constexpr int kSlabMemory = -2;

// Slabs over the rings (even-odd), appended to mesh: the triangles added, -1
// when refused, kSlabMemory when memory runs out.
int slab_rings(const RingView* rings, size_t ring_count, int axis, MeshOut* mesh) {
  TriArray<SlabEdge> edges;
  TriArray<int64_t> values;
  TriArray<SlabCut> cut;
  size_t points = 0;
  for (size_t r = 0; r < ring_count; ++r) points += size_t(std::max(rings[r].count, 0));
  if (points < 3) return -1;
  if (!edges.reserve(points) || !values.reserve(points) || !cut.reserve(points)) return kSlabMemory;
  for (size_t r = 0; r < ring_count; ++r) {
    const RingView& c = rings[r];
    for (int32_t i = 0; i < c.count; ++i) {
      TriPoint p = c.points[i], q = c.points[(i + 1) % c.count];
      int64_t pa = axis ? p.y : p.x, pb = axis ? p.x : p.y, qa = axis ? q.y : q.x, qb = axis ? q.x : q.y;
      values.push(pa);
      if (pa != qa) edges.push({pa, pb, qa, qb});
    }
  }
  std::sort(values.begin(), values.end());
  values.resize(size_t(std::unique(values.begin(), values.end()) - values.begin()));
  int64_t slabs = int64_t(values.size()) - 1, e = int64_t(edges.size());
  if (slabs * (e / 2) * 2 - 1 > 0xFFFFF) return -1;
  int added = 0;
  for (int64_t s = 0; s < slabs; ++s) {
    int64_t a0 = values[size_t(s)], a1 = values[size_t(s) + 1], mid2 = a0 + a1;
    cut.clear();
    for (int32_t k = 0; k < int32_t(edges.size()); ++k) {
      if (edges[size_t(k)].a_min() * 2 >= mid2 || mid2 >= edges[size_t(k)].a_max() * 2) continue;
      TriWide num, den;
      edges[size_t(k)].b_at_doubled(mid2, &num, &den);
      cut.push({num, den, k});
    }
    std::sort(cut.begin(), cut.end());
    for (size_t k = 0; k + 1 < cut.size(); k += 2) {
      const SlabEdge &l = edges[size_t(cut[k].edge)], &r = edges[size_t(cut[k + 1].edge)];
      int64_t l0 = l.b_at(a0), r0 = r.b_at(a0), l1 = l.b_at(a1), r1 = r.b_at(a1);
      if (r0 < l0 || r1 < l1 || (r0 == l0 && r1 == l1)) continue;
      auto make = [&](int64_t a, int64_t b) {
        return axis ? TriPoint{int32_t(b), int32_t(a)} : TriPoint{int32_t(a), int32_t(b)};
      };
      int32_t v = mesh->add_vertex(make(a0, l0));
      mesh->add_vertex(make(a0, r0));
      mesh->add_vertex(make(a1, r1));
      mesh->add_vertex(make(a1, l1));
      mesh->add_triangle(v, v + 1, v + 2);
      mesh->add_triangle(v, v + 2, v + 3);
      if (mesh->failed) return kSlabMemory;
      added += 2;
    }
  }
  return added;
}

// The axis with fewer distinct values over the ring (1: y), or -1 when memory runs out.
int fewer_values_axis(const RingView& ring) {
  TriArray<int32_t> values;
  if (!values.resize(size_t(std::max(ring.count, 0)))) return -1;
  int32_t distinct[2];
  for (int axis = 0; axis < 2; ++axis) {
    for (int32_t i = 0; i < ring.count; ++i) values[size_t(i)] = axis ? ring.points[i].y : ring.points[i].x;
    std::sort(values.begin(), values.end());
    distinct[axis] = int32_t(std::unique(values.begin(), values.end()) - values.begin());
  }
  return distinct[0] < distinct[1] ? 1 : 0;
}

// Slabs of rings whose first ring is an outer contour, cut along the axis
// with fewer distinct values on that contour: as slab_rings.
int slab_group(const RingView* rings, size_t ring_count, MeshOut* mesh) {
  int axis = fewer_values_axis(rings[0]);
  return axis < 0 ? kSlabMemory : slab_rings(rings, ring_count, axis, mesh);
}

// ---------------------------------------------------------------------------
// An outer contour with its holes

// Rings one after another: their points, and where each starts.
struct GroupRings {
  TriArray<TriPoint> points;
  TriArray<int32_t> start;  // ring count + 1 offsets into points

  int32_t ring_count() const { return int32_t(start.size()) - 1; }
  int32_t count(int32_t r) const { return start[size_t(r) + 1] - start[size_t(r)]; }
  const TriPoint* ring(int32_t r) const { return points.data() + start[size_t(r)]; }
  TriPoint at(int32_t r, int32_t k) const {
    int32_t n = count(r);
    return ring(r)[((k % n) + n) % n];
  }
  RingView view(int32_t r) const { return {ring(r), count(r)}; }
};

// The rings of one outer contour (ring 0) and its holes (1 on, in the order
// they are joined). False when memory runs out.
bool build_group(const PolySet* set, int32_t outer, const int32_t* holes, size_t hole_count, GroupRings* out) {
  out->points.clear();
  out->start.clear();
  for (size_t r = 0; r <= hole_count; ++r) {
    const Contour& c = set->contours[r == 0 ? outer : holes[r - 1]];
    if (!out->start.push(int32_t(out->points.size())) || !out->points.append(c.points, size_t(c.count))) return false;
  }
  return out->start.push(int32_t(out->points.size()));
}

// ---------------------------------------------------------------------------
// The floor by the even-odd rule
//
// Contours that touch inside an edge, run along one another or cross, and
// contours that pass a point twice, are remade before they are cut into
// triangles: every edge is cut where a vertex lies inside it and where
// another edge crosses it, the pieces that lie on one another an even number
// of times cancel, and each piece left is turned so that the floor (the
// points inside an odd number of contours) lies on its left. Chained again,
// the pieces are the outlines and holes of the same floor, which meet at
// most at vertices; a contour that runs clockwise is a hole. Where two edges
// cross away from whole coordinates the nearest whole point takes the
// crossing's place, and the pieces are looked at again; crossings that this
// does not settle leave the floor uncut.

struct Piece {
  TriPoint a, b;
};

struct PieceCut {
  int32_t piece;
  TriPoint at;
};

// Where p q crosses a b at one point inside both: that point, rounded to the
// nearest whole point (halves away from zero) when it is not one; false
// when they do not cross so.
bool crossing_point(TriPoint p, TriPoint q, TriPoint a, TriPoint b, TriPoint* at) {
  if (orientation(p, q, a) * orientation(p, q, b) >= 0 || orientation(a, b, p) * orientation(a, b, q) >= 0)
    return false;
  TriWide rx = TriWide(q.x) - p.x, ry = TriWide(q.y) - p.y, sx = TriWide(b.x) - a.x, sy = TriWide(b.y) - a.y;
  TriWide den = rx * sy - ry * sx, num = (TriWide(a.x) - p.x) * sy - (TriWide(a.y) - p.y) * sx;
  if (den < 0) den = -den, num = -num;
  // p + (num / den) (q - p), each coordinate as a fraction over den.
  auto nearest = [&](int32_t base, TriWide step) {
    TriWide n = TriWide(base) * den + num * step;
    return int32_t(n >= 0 ? (2 * n + den) / (2 * den) : -((-2 * n + den) / (2 * den)));
  };
  *at = {nearest(p.x, rx), nearest(p.y, ry)};
  return true;
}

// Pair tests allowed per piece in the search for crossings; beyond them (a
// point where hundreds of walls meet) the search stops and the crossings
// found so far are all there are.
constexpr int64_t kCrossingTestsPerPiece = 64;

bool level(const Piece& p) { return p.a.y == p.b.y; }
bool upright(const Piece& p) { return p.a.x == p.b.x; }
bool on_an_axis(const Piece& p) { return level(p) || upright(p); }

bool row_less(TriPoint p, TriPoint q) { return p.y != q.y ? p.y < q.y : p.x < q.x; }

struct PiecePair {
  int32_t first, second;
};

// The cuts of the pieces along the axes where points lie inside them: the
// points sorted along each row and each column, a search each. A piece
// that runs along another is cut at the other's ends. False when memory
// runs out.
bool cut_along_axes(const TriArray<Piece>& pieces, TriArray<PieceCut>* cuts) {
  TriArray<TriPoint> by_row, by_col;
  if (!by_row.reserve(2 * pieces.size())) return false;
  for (const Piece& p : pieces) by_row.push(p.a), by_row.push(p.b);
  std::sort(by_row.begin(), by_row.end(), row_less);
  by_row.resize(size_t(std::unique(by_row.begin(), by_row.end(), same_point) - by_row.begin()));
  if (!by_col.append(by_row.data(), by_row.size())) return false;
  std::sort(by_col.begin(), by_col.end(), point_key_less);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (same_point(p.a, p.b)) continue;
    bool row = level(p);
    if (!row && !upright(p)) continue;
    const TriArray<TriPoint>& line = row ? by_row : by_col;
    auto less = row ? row_less : point_key_less;
    TriPoint lo = less(p.a, p.b) ? p.a : p.b, hi = less(p.a, p.b) ? p.b : p.a;
    for (const TriPoint* q = std::upper_bound(line.begin(), line.end(), lo, less); q != line.end() && less(*q, hi);
         ++q)
      if (!cuts->push({int32_t(i), *q})) return false;
  }
  return true;
}

// The cuts of the pieces off the axes where points lie inside them, through
// a grid of the points. False when memory runs out.
bool cut_off_axes(const TriArray<Piece>& pieces, const Box& box, TriArray<PieceCut>* cuts) {
  size_t n = pieces.size();
  TriGrid points;
  points.shape(box.lo, box.hi, 2 * n);
  if (!points.allocate()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!points.add_point(int32_t(2 * i), pieces[i].a) || !points.add_point(int32_t(2 * i + 1), pieces[i].b))
      return false;
  auto end_of = [&](int32_t item) { return item % 2 ? pieces[size_t(item / 2)].b : pieces[size_t(item / 2)].a; };
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    TriPoint a = pieces[i].a, b = pieces[i].b;
    if (on_an_axis(pieces[i])) continue;
    points.for_each_segment_cell(a, b, [&](int64_t cell) {
      return points.for_each_in_cell(cell, [&](int32_t item) {
        TriPoint v = end_of(item);
        if (same_point(v, a) || same_point(v, b) || cross3(a, b, v) != 0 || !within_box(a, b, v)) return true;
        return ok = cuts->push({int32_t(i), v});
      });
    });
  }
  return ok;
}

// Level and upright pieces that cross inside both: a sweep across x with
// the level pieces open over it counted by height, so that an upright piece
// that crosses none costs a count. False when memory runs out.
bool level_upright_crossings(const TriArray<Piece>& pieces, TriArray<PiecePair>* pairs, int64_t* tests_left) {
  struct Event {
    int64_t x;
    int32_t kind;  // 0 a level piece ends, 1 an upright piece, 2 a level piece begins
    int32_t piece;
  };
  TriArray<Event> events;
  TriArray<int64_t> heights;
  TriArray<int32_t> open;  // the level pieces open, by height, as a Fenwick tree
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (same_point(p.a, p.b)) continue;
    bool ok = true;
    if (level(p)) {
      ok = events.push({std::min(p.a.x, p.b.x), 2, int32_t(i)}) &&
           events.push({std::max(p.a.x, p.b.x), 0, int32_t(i)}) && heights.push(p.a.y);
    } else if (upright(p)) {
      ok = events.push({p.a.x, 1, int32_t(i)});
    }
    if (!ok) return false;
  }
  if (heights.empty()) return true;
  std::sort(heights.begin(), heights.end());
  heights.resize(size_t(std::unique(heights.begin(), heights.end()) - heights.begin()));
  if (!open.resize(heights.size() + 1)) return false;
  std::sort(events.begin(), events.end(), [](const Event& u, const Event& v) {
    return u.x != v.x ? u.x < v.x : u.kind != v.kind ? u.kind < v.kind : u.piece < v.piece;
  });
  auto slot = [&](int64_t y) { return size_t(std::lower_bound(heights.begin(), heights.end(), y) - heights.begin()); };
  // A Fenwick tree of the counts, from 1.
  auto add = [&](size_t k, int32_t d) {
    for (++k; k < open.size(); k += k & (~k + 1)) open[k] += d;
  };
  auto below = [&](size_t k) {  // open pieces at heights[0 .. k - 1]
    int64_t sum = 0;
    for (; k > 0; k -= k & (~k + 1)) sum += open[k];
    return sum;
  };
  TriArray<uint8_t> is_open;
  if (!is_open.resize(pieces.size())) return false;
  for (const Event& e : events) {
    const Piece& p = pieces[size_t(e.piece)];
    if (e.kind != 1) {
      add(slot(p.a.y), e.kind == 2 ? 1 : -1);
      is_open[size_t(e.piece)] = e.kind == 2;
      continue;
    }
    int64_t y0 = std::min(p.a.y, p.b.y), y1 = std::max(p.a.y, p.b.y);
    size_t from = size_t(std::upper_bound(heights.begin(), heights.end(), y0) - heights.begin()), to = slot(y1);
    if (from >= to || below(to) == below(from)) continue;
    // Crossings are few in any map: the open pieces are looked through.
    for (size_t k = 0; k < pieces.size() && *tests_left > 0; ++k, --*tests_left) {
      const Piece& q = pieces[k];
      if (!is_open[k] || q.a.y <= y0 || q.a.y >= y1) continue;
      if (!pairs->push({std::min(e.piece, int32_t(k)), std::max(e.piece, int32_t(k))})) return false;
    }
  }
  return true;
}

// Pairs of pieces, one of them off the axes, that cross inside both,
// through a grid of the pieces. False when memory runs out.
bool crossings_off_axes(const TriArray<Piece>& pieces, const Box& box, TriArray<PiecePair>* pairs,
                        int64_t* tests_left) {
  size_t n = pieces.size();
  TriGrid lines;
  lines.shape_for_segments(box.lo, box.hi, n, [&](auto visit) {
    for (const Piece& p : pieces) visit(p.a, p.b);
  });
  if (!lines.allocate()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!lines.add_segment(int32_t(i), pieces[i].a, pieces[i].b)) return false;
  TriArray<int32_t> in_cell;
  bool ok = true;
  for (int64_t cell = 0; cell < lines.cols * lines.rows && ok && *tests_left > 0; ++cell) {
    in_cell.clear();
    lines.for_each_in_cell(cell, [&](int32_t i) { return ok = in_cell.push(i); });
    for (size_t x = 0; x < in_cell.size() && ok && *tests_left > 0; ++x) {
      const Piece& p = pieces[size_t(in_cell[x])];
      for (size_t y = x + 1; y < in_cell.size() && ok; ++y) {
        const Piece& q = pieces[size_t(in_cell[y])];
        if (on_an_axis(p) && on_an_axis(q)) continue;
        --*tests_left;
        TriPoint at;
        if (crossing_point(p.a, p.b, q.a, q.b, &at))
          ok = pairs->push({std::min(in_cell[x], in_cell[y]), std::max(in_cell[x], in_cell[y])});
      }
    }
  }
  return ok;
}

// One round of cutting: each piece at the vertices that lie inside it and
// where other pieces cross it; `cut` tells whether any piece was cut. False
// when memory runs out.
bool cut_pieces(TriArray<Piece>* pieces, bool* cut) {
  *cut = false;
  size_t n = pieces->size();
  Box box;
  bool any_off_axes = false;
  for (const Piece& p : *pieces) box.add(p.a), box.add(p.b), any_off_axes = any_off_axes || !on_an_axis(p);
  TriArray<PieceCut> cuts;
  TriArray<PiecePair> pairs;
  int64_t tests_left = kCrossingTestsPerPiece * int64_t(n) + 4096;
  if (!cut_along_axes(*pieces, &cuts) || !level_upright_crossings(*pieces, &pairs, &tests_left)) return false;
  if (any_off_axes &&
      (!cut_off_axes(*pieces, box, &cuts) || !crossings_off_axes(*pieces, box, &pairs, &tests_left)))
    return false;
  std::sort(pairs.begin(), pairs.end(),
            [](PiecePair u, PiecePair v) { return u.first != v.first ? u.first < v.first : u.second < v.second; });
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (k > 0 && pairs[k].first == pairs[k - 1].first && pairs[k].second == pairs[k - 1].second) continue;
    const Piece &p = (*pieces)[size_t(pairs[k].first)], &q = (*pieces)[size_t(pairs[k].second)];
    TriPoint at;
    if (!crossing_point(p.a, p.b, q.a, q.b, &at)) continue;
    for (int32_t piece : {pairs[k].first, pairs[k].second}) {
      const Piece& c = (*pieces)[size_t(piece)];
      if (!same_point(at, c.a) && !same_point(at, c.b) && !cuts.push({piece, at})) return false;
    }
  }
  if (cuts.empty()) return true;
  *cut = true;
  // The cuts of each piece in order along it.
  std::sort(cuts.begin(), cuts.end(), [&](const PieceCut& u, const PieceCut& v) {
    if (u.piece != v.piece) return u.piece < v.piece;
    const Piece& c = (*pieces)[size_t(u.piece)];
    TriWide du = dot3(c.a, c.b, u.at), dv = dot3(c.a, c.b, v.at);
    return du != dv ? du < dv : point_key_less(u.at, v.at);
  });
  TriArray<Piece> out;
  if (!out.reserve(n + cuts.size())) return false;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    TriPoint from = (*pieces)[i].a;
    for (; k < cuts.size() && cuts[k].piece == int32_t(i); ++k) {
      if (same_point(cuts[k].at, from)) continue;
      out.push({from, cuts[k].at});
      from = cuts[k].at;
    }
    if (!same_point(from, (*pieces)[i].b)) out.push({from, (*pieces)[i].b});
  }
  pieces->swap(out);
  return true;
}

// The pieces that lie on one another an odd number of times, once each,
// and whether any cancelled. False when memory runs out.
bool cancel_pairs(TriArray<Piece>* pieces, bool* cancelled) {
  for (Piece& p : *pieces)
    if (point_key_less(p.b, p.a)) std::swap(p.a, p.b);
  std::sort(pieces->begin(), pieces->end(), [](const Piece& u, const Piece& v) {
    return !same_point(u.a, v.a) ? point_key_less(u.a, v.a) : point_key_less(u.b, v.b);
  });
  size_t kept = 0;
  *cancelled = false;
  for (size_t s = 0; s < pieces->size();) {
    size_t e = s + 1;
    while (e < pieces->size() && same_point((*pieces)[e].a, (*pieces)[s].a) &&
           same_point((*pieces)[e].b, (*pieces)[s].b))
      ++e;
    *cancelled = *cancelled || e - s > 1;
    if ((e - s) % 2) (*pieces)[kept++] = (*pieces)[s];
    s = e;
  }
  return pieces->resize(kept);
}

// Each piece turned so that the points inside an odd number of the pieces'
// rings lie on its left: the parity beside its middle, on its left, by the
// pieces that a ray from there crosses. False when memory runs out.
bool turn_floor_left(TriArray<Piece>* pieces) {
  size_t n = pieces->size();
  Box box;
  for (const Piece& p : *pieces) box.add(p.a), box.add(p.b);
  TriGrid lines;
  lines.shape_for_segments(box.lo, box.hi, n, [&](auto visit) {
    for (const Piece& p : *pieces) visit(p.a, p.b);
  });
  TriArray<uint32_t> seen;
  if (!lines.allocate() || !seen.resize(n)) return false;
  for (size_t i = 0; i < n; ++i)
    if (!lines.add_segment(int32_t(i), (*pieces)[i].a, (*pieces)[i].b)) return false;
  TriArray<uint8_t> flip;
  TriArray<Piece> laid;  // per grid entry: its piece, so that a walk reads them in order
  if (!lines.freeze() || !laid.resize(lines.entries.size())) return false;
  for (size_t e = 0; e < laid.size(); ++e) laid[e] = (*pieces)[size_t(lines.entries[e].item)];
  if (!flip.resize(n)) return false;
  for (size_t i = 0; i < n; ++i) {
    TriPoint a = (*pieces)[i].a, b = (*pieces)[i].b;
    Probe probe{int64_t(a.x) + b.x, int64_t(a.y) + b.y, -(int64_t(b.y) - a.y), int64_t(b.x) - a.x, 0, 1, 1, 0};
    bool odd = false;
    walk_ray(
        lines, probe, uint32_t(i + 1), &seen,
        [&](int32_t e, TriPoint* from, TriPoint* to) {
          *from = laid[size_t(e)].a, *to = laid[size_t(e)].b;
          return lines.entries[size_t(e)].item;
        },
        [&](int32_t, int32_t, bool crosses) { return odd ^= crosses, true; });
    flip[i] = !odd;
  }
  for (size_t i = 0; i < n; ++i)
    if (flip[i]) std::swap((*pieces)[i].a, (*pieces)[i].b);
  return true;
}

// Rounds of cutting after which crossings moved to whole points that still
// touch or cross others count as unsettled.
constexpr int kCuttingRounds = 4;

// The set's contours remade by the even-odd rule into `sub`, as above: 1
// when remade, 0 when they need no remaking, 2 when no floor is left or
// crossings could not be settled, -1 when memory runs out.
int remake_even_odd(const PolySet* set, PolySet* sub) {
  TriArray<Piece> pieces;
  TriArray<TriPoint> own;
  // A contour that passes a point twice may loop there the other way round,
  // or round a loop of its own: it is remade too.
  bool pinched = false;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    for (int32_t k = 0; k < c.count; ++k)
      if (!pieces.push({c.points[k], c.points[(k + 1) % c.count]})) return -1;
    own.clear();
    if (!own.append(c.points, size_t(c.count))) return -1;
    std::sort(own.begin(), own.end(), point_key_less);
    pinched = pinched || std::adjacent_find(own.begin(), own.end(), same_point) != own.end();
  }
  // Until a round finds nothing to cut: cut at exact points only, the next
  // round nearly always finds nothing; a crossing moved may touch or cross
  // what lies near.
  bool changed = pinched, cut = true;
  for (int round = 0; cut; ++round) {
    if (round == kCuttingRounds) return 2;
    if (!cut_pieces(&pieces, &cut)) return -1;
    changed = changed || cut;
  }
  bool cancelled = false;
  if (!cancel_pairs(&pieces, &cancelled)) return -1;
  if (!changed && !cancelled) return 0;
  if (pieces.empty()) return 2;
  if (!turn_floor_left(&pieces)) return -1;
  TriArray<TriEdge> edges;
  if (!edges.reserve(pieces.size())) return -1;
  for (const Piece& p : pieces) edges.push({p.a.x, p.a.y, p.b.x, p.b.y});
  uint64_t refusals = tri_alloc_stats().refusals;
  int contours = build_contours(edges.data(), int32_t(edges.size()), true, sub);
  if (contours > 0) return 1;
  return tri_alloc_stats().refusals != refusals ? -1 : 2;
}

// The holes of remade contours, by their turn: clockwise ones, then turned
// round as orient leaves them.
void orient_by_turn(PolySet* sub) {
  for (int32_t i = 0; i < sub->contour_count; ++i) {
    Contour& c = sub->contours[i];
    c.hole = c.reversed;
    if (c.hole) std::reverse(c.points, c.points + c.count);
  }
}

// The working polygon: a ring of nodes, each a point, that holes are spliced
// into without moving the rest.
struct WorkRing {
  TriArray<TriPoint> at;
  TriArray<int32_t> next, prev;

  size_t size() const { return at.size(); }
  // A node after `after` (-1: the first node, a ring of its own); -1 when memory runs out.
  int32_t insert(TriPoint p, int32_t after) {
    if (!at.push(p) || !next.push(0) || !prev.push(0)) return -1;
    int32_t n = int32_t(at.size() - 1);
    if (after < 0) {
      next[size_t(n)] = prev[size_t(n)] = n;
      return n;
    }
    int32_t following = next[size_t(after)];
    next[size_t(after)] = n;
    prev[size_t(n)] = after;
    next[size_t(n)] = following;
    prev[size_t(following)] = n;
    return n;
  }
  bool inside_at(int32_t n, TriPoint q) const {
    return inside_corner(at[size_t(prev[size_t(n)])], at[size_t(n)], at[size_t(next[size_t(n)])], q);
  }
};

// Joins the holes of one outer contour into a single working polygon, each
// hole where it touches what was joined before, or else by a bridge from its
// leftmost vertex to the nearest working vertex that sees it. A bridge meets
// no edge and runs along none, and leaves and reaches its ends into the floor
// as every ring that has a vertex there sees it; the bridges are edges for
// those that follow. The holes go in by their smallest x, so those still to
// come lie to the right of each bridge's far end.
struct HoleJoiner {
  struct Segment {
    TriPoint a, b;
  };
  struct RingVertex {
    TriPoint at;
    int32_t ring, index;
  };
  // Nodes tried nearest first before the ray to the left is cast: enough
  // for a bridge to the nearest node nearly always, few enough that a hole
  // seen only from far away costs little more.
  static constexpr int kNearestTries = 32;
  struct Candidate {
    TriWide distance;
    int32_t node;
    bool operator>(const Candidate& o) const { return distance != o.distance ? distance > o.distance : node > o.node; }
  };

  const GroupRings& rings;
  WorkRing work;
  TriGrid nodes;     // the working nodes
  TriGrid edges;     // every ring edge, and the bridges made so far
  TriArray<Segment> segments;
  TriArray<uint32_t> seen;
  uint32_t walk = 0;
  TriArray<RingVertex> placed;  // every ring vertex, sorted by position
  TriArray<Candidate> heap;
  TriArray<int32_t> found;
  TriArray<int32_t> cluster;  // the rings joined by join_cluster, in order

  explicit HoleJoiner(const GroupRings& r) : rings(r) {}

  static bool placed_less(const RingVertex& a, const RingVertex& b) { return point_key_less(a.at, b.at); }

  // False when memory runs out.
  bool start() {
    size_t total = rings.points.size();
    Box box;
    for (TriPoint p : rings.points) box.add(p);
    if (!segments.reserve(total + size_t(rings.ring_count())) || !placed.reserve(total) ||
        !work.at.reserve(total + 2 * size_t(rings.ring_count())))
      return false;
    for (int32_t r = 0; r < rings.ring_count(); ++r)
      for (int32_t k = 0; k < rings.count(r); ++k) {
        segments.push({rings.at(r, k), rings.at(r, k + 1)});
        placed.push({rings.at(r, k), r, k});
      }
    std::sort(placed.begin(), placed.end(), placed_less);
    edges.shape_for_segments(box.lo, box.hi, total, [&](auto visit) {
      for (const Segment& s : segments) visit(s.a, s.b);
    });
    nodes.shape(box.lo, box.hi, total);
    if (!edges.allocate() || !nodes.allocate()) return false;
    for (size_t s = 0; s < segments.size(); ++s)
      if (!edges.add_segment(int32_t(s), segments[s].a, segments[s].b)) return false;
    int32_t last = -1;
    for (int32_t k = 0; k < rings.count(0); ++k)
      if ((last = work.insert(rings.at(0, k), last)) < 0 || !nodes.add_point(last, rings.at(0, k))) return false;
    return true;
  }

  // The ring vertices at p, as a range of `placed`.
  std::pair<const RingVertex*, const RingVertex*> ring_vertices_at(TriPoint p) const {
    return std::equal_range(placed.begin(), placed.end(), RingVertex{p, 0, 0}, placed_less);
  }

  // Whether the way from `from` toward `to` leaves into the floor at every
  // ring vertex that lies on `from`.
  bool leaves_into_floor(TriPoint from, TriPoint to) const {
    auto [v, end] = ring_vertices_at(from);
    for (; v != end; ++v)
      if (!inside_corner(rings.at(v->ring, v->index - 1), from, rings.at(v->ring, v->index + 1), to)) return false;
    return true;
  }

  // Whether the bridge p q meets or runs along no ring edge and no bridge.
  bool clear(TriPoint p, TriPoint q) {
    ++walk;
    if (!seen.resize(segments.size())) return false;
    return edges.for_each_segment_cell(p, q, [&](int64_t cell) {
      return edges.for_each_in_cell(cell, [&](int32_t s) {
        if (seen[size_t(s)] == walk) return true;
        seen[size_t(s)] = walk;
        return !segment_blocks(p, q, segments[size_t(s)].a, segments[size_t(s)].b);
      });
    });
  }

  // The working nodes at p, lowest first; false when memory runs out.
  bool nodes_at(TriPoint p) {
    found.clear();
    bool ok = true;
    nodes.for_each_in_cell(nodes.cell_of(p), [&](int32_t n) {
      if (same_point(work.at[size_t(n)], p)) ok = found.push(n);
      return ok;
    });
    std::sort(found.begin(), found.end());
    return ok;
  }

  // Splices hole ring h in after node p from its vertex q once around; a
  // hole that touches p goes in without the copies of q and p. False when
  // memory runs out.
  bool splice(int32_t p, int32_t h, int32_t q, bool touching) {
    int32_t n = rings.count(h), last = p;
    TriPoint at_p = work.at[size_t(p)], at_q = rings.at(h, q);
    auto put = [&](TriPoint at) { return (last = work.insert(at, last)) >= 0 && nodes.add_point(last, at); };
    for (int32_t k = touching ? 1 : 0; k < n; ++k)
      if (!put(rings.at(h, q + k))) return false;
    if (!touching && !put(at_q)) return false;
    if (!put(at_p)) return false;
    if (touching) return true;
    return segments.push({at_p, at_q}) && edges.add_segment(int32_t(segments.size() - 1), at_p, at_q);
  }

  // Joins ring h at a vertex it shares with the working polygon, where its
  // two edges both lie inside the working corner: 1, 0 when it shares none
  // so, -1 when memory runs out.
  int join_touching(int32_t h) {
    for (int32_t q = 0; q < rings.count(h); ++q) {
      TriPoint at = rings.at(h, q);
      if (!nodes_at(at)) return -1;
      for (int32_t p : found)
        if (work.inside_at(p, rings.at(h, q + 1)) && work.inside_at(p, rings.at(h, q - 1)))
          return splice(p, h, q, true) ? 1 : -1;
    }
    return 0;
  }

  // The vertex with the smallest x (then y) of ring h; the first of equal ones.
  int32_t leftmost(int32_t h) const {
    int32_t best = 0;
    for (int32_t k = 1; k < rings.count(h); ++k)
      if (point_key_less(rings.at(h, k), rings.at(h, best))) best = k;
    return best;
  }

  bool bridge_fits(int32_t p, TriPoint from) {
    TriPoint to = work.at[size_t(p)];
    return !same_point(to, from) && work.inside_at(p, from) && leaves_into_floor(to, from) &&
           leaves_into_floor(from, to) && clear(to, from);
  }

  // The working nodes around a point, nearest first: the grid's rings of
  // cells are gathered one by one, and a node is given once it is closer
  // than any cell not yet gathered.
  struct Nearest {
    TriPoint from;
    int64_t col, row, reach, ring = 0;
    TriWide certain = -1;  // the squared distance within which all are gathered
  };
  Nearest nearest_from(TriPoint from) {
    heap.clear();
    Nearest s{from, nodes.col2(2 * TriWide(from.x)), nodes.row2(2 * TriWide(from.y)), 0};
    s.reach = std::max({s.col, nodes.cols - 1 - s.col, s.row, nodes.rows - 1 - s.row});
    return s;
  }
  // The next node, -1 when none is left, -2 when memory runs out.
  int32_t next_nearest(Nearest* s) {
    auto gather = [&](int64_t c, int64_t r) {
      if (c < 0 || r < 0 || c >= nodes.cols || r >= nodes.rows) return true;
      return nodes.for_each_in_cell(r * nodes.cols + c, [&](int32_t n) {
        TriPoint at = work.at[size_t(n)];
        TriWide dx = TriWide(at.x) - s->from.x, dy = TriWide(at.y) - s->from.y;
        if (!heap.push({dx * dx + dy * dy, n})) return false;
        std::push_heap(heap.begin(), heap.end(), std::greater<Candidate>());
        return true;
      });
    };
    for (;;) {
      if (!heap.empty() && (s->ring > s->reach || heap[0].distance <= s->certain)) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<Candidate>());
        int32_t n = heap.back().node;
        heap.resize(heap.size() - 1);
        return n;
      }
      if (s->ring > s->reach) return -1;
      // The cells at this distance that lie inside the grid.
      int64_t ring = s->ring++, qc = s->col, qr = s->row;
      int64_t c0 = std::max<int64_t>(qc - ring, 0), c1 = std::min(qc + ring, nodes.cols - 1);
      int64_t r0 = std::max<int64_t>(qr - ring + 1, 0), r1 = std::min(qr + ring - 1, nodes.rows - 1);
      for (int64_t c = c0; c <= c1; ++c)
        if (!gather(c, qr - ring) || (ring > 0 && !gather(c, qr + ring))) return -2;
      for (int64_t r = r0; r <= r1; ++r)
        if (!gather(qc - ring, r) || !gather(qc + ring, r)) return -2;
      s->certain = TriWide(ring) * nodes.size * (TriWide(ring) * nodes.size);
    }
  }

  // The working edge that a ray from `from` to the left meets first, and
  // the nodes that may see `from` across the floor between: the edge's ends
  // and the nodes in the triangles that `from`, the ray's end and either end
  // of the edge make, the one the least steep seen from `from` first (a
  // reflex corner there hides the rest; holes still to come lie to the
  // right). Candidates in `found`; false when memory runs out.
  bool ray_candidates(TriPoint from) {
    found.clear();
    ++walk;
    if (!seen.resize(segments.size())) return false;
    // The nearest crossing so far, at x = num / den (den > 0).
    TriWide num = 0, den = 0;
    int32_t hit = -1;
    int64_t row = edges.row2(2 * TriWide(from.y));
    for (int64_t col = edges.col2(2 * TriWide(from.x)); col >= 0; --col) {
      if (hit >= 0 && (TriWide(edges.x0) + TriWide(col + 1) * edges.size) * den <= num) break;
      edges.for_each_in_cell(row * edges.cols + col, [&](int32_t s) {
        if (seen[size_t(s)] == walk) return true;
        seen[size_t(s)] = walk;
        TriPoint a = segments[size_t(s)].a, b = segments[size_t(s)].b;
        if (std::min(a.y, b.y) > from.y || std::max(a.y, b.y) < from.y) return true;
        TriWide n, d;
        if (a.y == b.y) {
          n = std::max(a.x, b.x);
          d = 1;
        } else {
          if (a.y > b.y) std::swap(a, b);
          n = TriWide(a.x) * (TriWide(b.y) - a.y) + (TriWide(from.y) - a.y) * (TriWide(b.x) - a.x);
          d = TriWide(b.y) - a.y;
        }
        if (n >= TriWide(from.x) * d) return true;
        if (hit < 0 || n * den > num * d) num = n, den = d, hit = s;
        return true;
      });
    }
    if (hit < 0) return true;
    TriPoint a = segments[size_t(hit)].a, b = segments[size_t(hit)].b;
    // The ray's end, rounded toward `from`: the triangles still hold the floor next to it.
    TriPoint end{int32_t(std::min<TriWide>(TriGrid::floor_div(num, den) + 1, from.x)), from.y};
    TriPoint lo{std::min({a.x, b.x, end.x}), std::min({a.y, b.y, from.y})};
    TriPoint hi{from.x, std::max({a.y, b.y, from.y})};
    auto in_either = [&](TriPoint p) {
      auto in = [&](TriPoint u, TriPoint v, TriPoint w) {
        TriWide c1 = cross3(u, v, p), c2 = cross3(v, w, p), c3 = cross3(w, u, p);
        return (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
      };
      return same_point(p, a) || same_point(p, b) || in(from, end, a) || in(from, end, b);
    };
    bool ok = true;
    nodes.for_each_in_box(lo, hi, [&](int32_t n) {
      TriPoint p = work.at[size_t(n)];
      if (p.x < from.x && in_either(p)) ok = found.push(n);
      return ok;
    });
    if (!ok) return false;
    // Least steep first, then the farther right, then the earlier node.
    std::sort(found.begin(), found.end(), [&](int32_t m, int32_t n) {
      TriPoint p = work.at[size_t(m)], q = work.at[size_t(n)];
      TriWide steep_p = wide_abs(TriWide(from.y) - p.y) * (TriWide(from.x) - q.x);
      TriWide steep_q = wide_abs(TriWide(from.y) - q.y) * (TriWide(from.x) - p.x);
      if (steep_p != steep_q) return steep_p < steep_q;
      return p.x != q.x ? p.x > q.x : m < n;
    });
    return true;
  }

  // The first of the next `tries` nodes nearest to `from` that a bridge
  // fits (tries < 0: of all left): the node, -1 when none fits, -2 when
  // memory runs out.
  int32_t nearest_fitting(Nearest* search, TriPoint from, int tries) {
    for (int tried = 0; tries < 0 || tried < tries; ++tried) {
      int32_t p = next_nearest(search);
      if (p < 0 || bridge_fits(p, from)) return p;
    }
    return -1;
  }

  // The first node that the ray to the left finds and a bridge fits: the
  // node, -1 when none fits, -2 when memory runs out.
  int32_t ray_fitting(TriPoint from) {
    if (!ray_candidates(from)) return -2;
    for (int32_t p : found)
      if (bridge_fits(p, from)) return p;
    return -1;
  }

  // Bridges ring h from its leftmost vertex: to the nearest working node that
  // fits among the first few, else to one that the ray to the left finds,
  // else to the nearest that fits at all. 1, 0 when no node fits, -1 when
  // memory runs out.
  int bridge_from_leftmost(int32_t h) {
    int32_t q = leftmost(h);
    TriPoint from = rings.at(h, q);
    Nearest search = nearest_from(from);
    int32_t p = nearest_fitting(&search, from, kNearestTries);
    if (p == -1) p = ray_fitting(from);
    if (p == -1) p = nearest_fitting(&search, from, -1);
    if (p == -2) return -1;
    if (p < 0) return 0;
    return splice(p, h, q, false) ? 1 : -1;
  }

  // Joins, after ring `first`, every ring not yet joined that touches it or
  // one of those joined so after it, each at a point they share: 1, -1 when
  // memory runs out.
  int join_cluster(int32_t first, TriArray<uint8_t>* joined) {
    cluster.clear();
    if (!cluster.push(first)) return -1;
    for (size_t c = 0; c < cluster.size(); ++c) {
      int32_t r = cluster[c];
      for (int32_t k = 0; k < rings.count(r); ++k) {
        auto [v, end] = ring_vertices_at(rings.at(r, k));
        for (; v != end; ++v) {
          if ((*joined)[size_t(v->ring)]) continue;
          int touching = join_touching(v->ring);
          if (touching < 0) return -1;
          if (touching > 0 && ((*joined)[size_t(v->ring)] = 1) && !cluster.push(v->ring)) return -1;
        }
      }
    }
    return 1;
  }
};

// The working polygon of one group, its nodes in order from the outer
// contour's first point: 1, 0 when a hole cannot be joined, -1 when memory
// runs out. Once a hole is in, the holes that touch it follow at once, each
// at a point it shares: a cluster of touching holes needs one bridge at most.
int join_holes(const GroupRings& rings, TriArray<TriPoint>* poly) {
  HoleJoiner joiner(rings);
  TriArray<uint8_t> joined;
  if (!joiner.start() || !joined.resize(size_t(rings.ring_count()))) return -1;
  joined[0] = 1;
  if (joiner.join_cluster(0, &joined) < 0) return -1;
  for (int32_t h = 1; h < rings.ring_count(); ++h) {
    if (joined[size_t(h)]) continue;
    int done = joiner.join_touching(h);
    if (done == 0) done = joiner.bridge_from_leftmost(h);
    if (done <= 0) return done;
    joined[size_t(h)] = 1;
    if (joiner.join_cluster(h, &joined) < 0) return -1;
  }
  poly->clear();
  if (!poly->reserve(joiner.work.size())) return -1;
  int32_t n = 0;
  do {
    poly->push(joiner.work.at[size_t(n)]);
    n = joiner.work.next[size_t(n)];
  } while (n != 0);
  return 1;
}

// ---------------------------------------------------------------------------
// Ear clipping

// Ear clipping of one polygon whose vertices start at `base`. The first ear
// from the first remaining vertex is taken each time; what a vertex's last
// test found (not convex, or convex with a vertex inside, its blocker) holds
// for as long as its neighbours and its blocker remain, so only the vertices
// whose test no longer holds wait in a queue, lowest first, for another.
//
// When no ear is left, the polygon touches itself or runs along itself. It is
// then cut into pieces that go on by themselves: at a point it passes twice,
// where the two passes pair their edges the wrong way round, or else along a
// diagonal from a vertex to the vertex in its triangle farthest from the
// triangle's base. A piece that cannot be cut is cut into slabs.
class EarClipper {
 public:
  EarClipper(const TriArray<TriPoint>& poly, int32_t base, MeshOut* mesh) : poly_(poly), base_(base), mesh_(mesh) {}

  // 1, 0 when a piece can be neither clipped, cut nor cut into slabs, -1
  // when memory runs out.
  int run() {
    size_t n = poly_.size();
    if (n < 3) return 1;
    if (!reserve_nodes(n)) return -1;
    if (!queue_.reserve(n)) return -1;
    for (size_t i = 0; i < n; ++i) {
      int32_t v = add_node(int32_t(i), 0);
      next_[size_t(v)] = int32_t((i + 1) % n);
      prev_[size_t(v)] = int32_t((i + n - 1) % n);
    }
    Box box;
    for (TriPoint p : poly_) box.add(p);
    grid_.shape(box.lo, box.hi, n / 2 + 1);
    if (!grid_.allocate() || !grid_.entries.reserve(n)) return -1;
    for (size_t i = 0; i < n; ++i)
      if (!grid_.add_point(int32_t(i), poly_[i])) return -1;
    if (!pair_shared_points() || !label_pieces()) return -1;
    recovery_left_ = 16 * int64_t(n) + 4096;
    for (;;) {
      int clipped = clip_queued();
      if (clipped <= 0) return clipped;
      int32_t stuck = -1;
      for (size_t k = 0; k < pieces_.size() && stuck < 0; ++k)
        if (pieces_[k].count > 3) stuck = int32_t(k);
      if (stuck < 0) return 1;
      int cut = cut_piece(stuck);
      if (cut <= 0) return cut;
    }
  }

 private:
  struct Piece {
    int32_t count;  // nodes left; 0 once finished
    int32_t any;    // one of them
  };
  // What the last test of a node found.
  struct Test {
    int32_t convex;
    int32_t blocker;  // -1 none
  };

  const TriArray<TriPoint>& poly_;
  int32_t base_;
  MeshOut* mesh_;
  TriArray<int32_t> vertex_, next_, prev_, piece_;
  TriArray<uint8_t> clipped_, queued_;
  TriArray<Test> test_;
  TriArray<int32_t> blocked_first_, blocked_next_, blocked_prev_;  // lists of the tests a node blocks
  TriArray<int32_t> queue_;                                        // a heap, lowest node first
  TriArray<Piece> pieces_;
  // The remaining nodes twice over: a grid for small triangles, a tree of
  // boxes for large ones, which it skips through where they are empty.
  TriGrid grid_;
  TriPointTree tree_;
  bool tree_tried_ = false, tree_ready_ = false, out_of_memory_ = false;
  int64_t recovery_left_ = 0;

  TriPoint at(int32_t v) const { return poly_[size_t(vertex_[size_t(v)])]; }

  bool reserve_nodes(size_t n) {
    return vertex_.reserve(n) && next_.reserve(n) && prev_.reserve(n) && piece_.reserve(n) && clipped_.reserve(n) &&
           queued_.reserve(n) && test_.reserve(n) && blocked_first_.reserve(n) && blocked_next_.reserve(n) &&
           blocked_prev_.reserve(n);
  }
  // A node of vertex `vertex` in `piece`, unlinked; -1 when memory runs out.
  int32_t add_node(int32_t vertex, int32_t piece) {
    if (!vertex_.push(vertex) || !next_.push(-1) || !prev_.push(-1) || !piece_.push(piece) || !clipped_.push(0) ||
        !queued_.push(0) || !test_.push({0, -1}) || !blocked_first_.push(-1) || !blocked_next_.push(-1) ||
        !blocked_prev_.push(-1))
      return -1;
    return int32_t(vertex_.size() - 1);
  }

  bool enqueue(int32_t v) {
    if (clipped_[size_t(v)] || queued_[size_t(v)]) return true;
    if (!queue_.push(v)) return false;
    std::push_heap(queue_.begin(), queue_.end(), std::greater<int32_t>());
    queued_[size_t(v)] = 1;
    return true;
  }

  void unblock(int32_t v) {
    int32_t b = test_[size_t(v)].blocker;
    if (b < 0) return;
    int32_t before = blocked_prev_[size_t(v)], after = blocked_next_[size_t(v)];
    if (before >= 0) blocked_next_[size_t(before)] = after;
    else blocked_first_[size_t(b)] = after;
    if (after >= 0) blocked_prev_[size_t(after)] = before;
    test_[size_t(v)].blocker = -1;
  }
  void block(int32_t v, int32_t b) {
    test_[size_t(v)].blocker = b;
    blocked_prev_[size_t(v)] = -1;
    blocked_next_[size_t(v)] = blocked_first_[size_t(b)];
    if (blocked_first_[size_t(b)] >= 0) blocked_prev_[size_t(blocked_first_[size_t(b)])] = v;
    blocked_first_[size_t(b)] = v;
  }

  // Takes v out of the polygon: what it blocked is tested again. False when
  // memory runs out.
  bool remove(int32_t v) {
    clipped_[size_t(v)] = 1;
    if (tree_ready_) tree_.take_out(v);
    unblock(v);
    for (int32_t t = blocked_first_[size_t(v)]; t >= 0;) {
      int32_t following = blocked_next_[size_t(t)];
      test_[size_t(t)].blocker = -1;
      if (!enqueue(t)) return false;
      t = following;
    }
    blocked_first_[size_t(v)] = -1;
    return true;
  }

  // A remaining vertex other than those at p, v and q inside p v q or on its boundary; -1 none.
  int32_t blocker_of(TriPoint p, TriPoint v, TriPoint q) {
    int32_t found = -1;
    for_each_near(p, v, q, [&](int32_t m) {
      TriPoint o = at(m);
      if (same_point(o, p) || same_point(o, v) || same_point(o, q) || !in_triangle(p, v, q, o)) return true;
      found = m;
      return false;
    });
    return found;
  }

  // Cells of the grid beyond which a triangle's search goes through the tree.
  static constexpr int64_t kGridCellsMost = 16;

  // The tree, built over the remaining nodes the first time it is wanted;
  // where memory runs out for it, the grid serves and the clipping ends
  // with -1.
  bool tree_ready() {
    if (!tree_tried_) {
      tree_tried_ = true;
      tree_ready_ = tree_.build(
          int32_t(vertex_.size()), [&](int32_t v) { return at(v); }, [&](int32_t v) { return !clipped_[size_t(v)]; });
      out_of_memory_ = !tree_ready_;
    }
    return tree_ready_;
  }

  // Calls fn(m) for the remaining nodes that may lie in the counter-clockwise
  // triangle a b c or on its sides; fn returns false to stop.
  template <typename Fn>
  void for_each_near(TriPoint a, TriPoint b, TriPoint c, Fn fn) {
    TriWide x0 = 2 * TriWide(std::min({a.x, b.x, c.x})), x1 = 2 * TriWide(std::max({a.x, b.x, c.x}));
    TriWide y0 = 2 * TriWide(std::min({a.y, b.y, c.y})), y1 = 2 * TriWide(std::max({a.y, b.y, c.y}));
    int64_t cols = grid_.col2(x1) - grid_.col2(x0), rows = grid_.row2(y1) - grid_.row2(y0);
    if ((cols + 1) * (rows + 1) > kGridCellsMost && tree_ready()) {
      tree_.for_each_near_triangle(a, b, c, fn);
      return;
    }
    auto gone = [&](int32_t m) { return clipped_[size_t(m)] != 0; };
    grid_.for_each_triangle_cell(a, b, c,
                                 [&](int64_t cell) { return grid_.for_each_in_cell_dropping(cell, gone, fn); });
  }

  // Tests v again; whether it is an ear.
  bool is_ear(int32_t v) {
    Test& t = test_[size_t(v)];
    unblock(v);
    TriPoint p = at(prev_[size_t(v)]), i = at(v), q = at(next_[size_t(v)]);
    t.convex = TriWide(int64_t(q.x) - p.x) * (int64_t(i.y) - p.y) < TriWide(int64_t(q.y) - p.y) * (int64_t(i.x) - p.x);
    if (!t.convex) return false;
    int32_t b = blocker_of(p, i, q);
    if (b < 0) return true;
    block(v, b);
    return false;
  }

  void emit(int32_t a, int32_t b, int32_t c) {
    mesh_->add_triangle(base_ + vertex_[size_t(a)], base_ + vertex_[size_t(b)], base_ + vertex_[size_t(c)]);
  }

  // The last triangle of a piece of three, from its lowest node.
  bool finish_piece(int32_t k) {
    int32_t first = pieces_[size_t(k)].any;
    for (int32_t v = next_[size_t(first)]; v != pieces_[size_t(k)].any; v = next_[size_t(v)])
      first = std::min(first, v);
    int32_t second = next_[size_t(first)], third = next_[size_t(second)];
    emit(first, second, third);
    pieces_[size_t(k)].count = 0;
    return remove(first) && remove(second) && remove(third) && !mesh_->failed;
  }

  // Clips the queued ears until none is left: 1, -1 when memory runs out.
  int clip_queued() {
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end(), std::greater<int32_t>());
      int32_t v = queue_.back();
      queue_.resize(queue_.size() - 1);
      queued_[size_t(v)] = 0;
      Piece& piece = pieces_[size_t(piece_[size_t(v)])];
      if (clipped_[size_t(v)] || piece.count <= 3 || !is_ear(v)) continue;
      int32_t p = prev_[size_t(v)], q = next_[size_t(v)];
      emit(p, v, q);
      next_[size_t(p)] = q;
      prev_[size_t(q)] = p;
      piece.any = q;
      --piece.count;
      if (!remove(v) || !enqueue(p) || !enqueue(q) || mesh_->failed) return -1;
      if (piece.count == 3 && !finish_piece(piece_[size_t(v)])) return -1;
    }
    return out_of_memory_ ? -1 : 1;
  }

  // A piece of fewer than three nodes has no area: its nodes go.
  bool drop_piece(int32_t k) {
    if (pieces_[size_t(k)].count == 0) return true;
    int32_t v = pieces_[size_t(k)].any;
    pieces_[size_t(k)].count = 0;
    for (int32_t u = next_[size_t(v)]; u != v;) {
      int32_t following = next_[size_t(u)];
      if (!remove(u)) return false;
      u = following;
    }
    return remove(v);
  }

  // The nodes of piece k in ring order; false when memory runs out.
  bool piece_nodes(int32_t k, TriArray<int32_t>* out) const {
    out->clear();
    int32_t v = pieces_[size_t(k)].any;
    do {
      if (!out->push(v)) return false;
      v = next_[size_t(v)];
    } while (v != pieces_[size_t(k)].any);
    return true;
  }

  // A new piece of the ring through v: its number, -1 when memory runs out.
  // One of three or fewer nodes is done at once.
  int32_t new_piece(int32_t v, int32_t count) {
    int32_t k = int32_t(pieces_.size());
    if (!pieces_.push({count, v})) return -1;
    int32_t u = v;
    do {
      piece_[size_t(u)] = k;
      u = next_[size_t(u)];
    } while (u != v);
    if (count == 3 && !finish_piece(k)) return -1;
    if (count < 3 && !drop_piece(k)) return -1;
    return k;
  }

  // Every ring a piece; the nodes of those left to clip are queued. False
  // when memory runs out.
  bool label_pieces() {
    for (int32_t v = 0; v < int32_t(vertex_.size()); ++v) piece_[size_t(v)] = -1;
    for (int32_t v = 0; v < int32_t(vertex_.size()); ++v) {
      if (piece_[size_t(v)] >= 0) continue;
      int32_t count = 0, u = v;
      do {
        ++count;
        u = next_[size_t(u)];
      } while (u != v);
      if (new_piece(v, count) < 0) return false;
      if (count <= 3) continue;
      do {
        if (!enqueue(u)) return false;
        u = next_[size_t(u)];
      } while (u != v);
    }
    return true;
  }

  // After the links were changed so that piece k, now of `total` nodes,
  // became the two rings through a and b: the shorter one (walked from both
  // ends in step, so that a cut costs no more than its smaller part) becomes
  // a new piece, and the changed nodes are tested again. False when memory
  // runs out.
  bool split_into(int32_t k, int32_t total, int32_t a, int32_t b, std::initializer_list<int32_t> changed) {
    int32_t ua = next_[size_t(a)], ub = next_[size_t(b)], steps = 1;
    while (ua != a && ub != b) {
      ua = next_[size_t(ua)];
      ub = next_[size_t(ub)];
      ++steps;
    }
    int32_t shorter = ua == a ? a : b, longer = ua == a ? b : a, in_longer = total - steps;
    pieces_[size_t(k)].any = longer;
    pieces_[size_t(k)].count = in_longer;
    for (int32_t v : changed)
      if (!enqueue(v)) return false;
    if (new_piece(shorter, steps) < 0) return false;
    if (in_longer == 3) return finish_piece(k);
    if (in_longer < 3) return drop_piece(k);
    return true;
  }

  // Whether, turning counter-clockwise around x from the direction toward
  // `from`, the direction toward c comes before that toward d; the direction
  // toward `from` itself comes first (a spike out and back bounds nothing).
  static bool turned_less(TriPoint x, TriPoint from, TriPoint c, TriPoint d) {
    auto half = [&](TriPoint p) {  // 0 for turns in [0, pi), 1 for [pi, 2 pi)
      TriWide cr = cross3(x, from, p), dt = dot3(x, from, p);
      return cr > 0 || (cr == 0 && dt > 0) ? 0 : 1;
    };
    int hc = half(c), hd = half(d);
    if (hc != hd) return hc < hd;
    return cross3(x, c, d) > 0;
  }

  // Whether the direction toward d lies strictly inside the corner that
  // turns counter-clockwise around x from the direction toward `out` to
  // that toward `in` (none when the two are one: a spike out and back).
  static bool inside_turn(TriPoint x, TriPoint out, TriPoint in, TriPoint d) {
    auto along = [&](TriPoint p, TriPoint q) { return cross3(x, p, q) == 0 && dot3(x, p, q) > 0; };
    if (along(out, in) || along(out, d) || along(in, d)) return false;
    return turned_less(x, out, d, in);
  }

  // Where the polygon passes a point more than once, the floor around it is
  // the corners of the passes, each turning counter-clockwise from a pass's
  // outgoing edge to its incoming one; they must not overlap. A hole joined
  // at one point that touches the polygon at others, or a spike that leaves
  // and comes back, pairs the edges there the wrong way round: a pass whose
  // corner holds another pass's edge takes as its incoming edge the one that
  // first follows its outgoing edge, counter-clockwise, and the pass that had
  // it takes its own. That cuts the polygon into rings that touch there.
  // False when memory runs out.
  bool pair_shared_points() {
    TriArray<int32_t> sorted;
    if (!sorted.resize(vertex_.size())) return false;
    for (size_t v = 0; v < sorted.size(); ++v) sorted[v] = int32_t(v);
    std::sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) {
      return same_point(at(a), at(b)) ? a < b : point_key_less(at(a), at(b));
    });
    for (size_t s = 0; s < sorted.size();) {
      size_t e = s + 1;
      while (e < sorted.size() && same_point(at(sorted[e]), at(sorted[s]))) ++e;
      for (size_t i = s; i < e && e - s > 1; ++i) {
        int32_t v = sorted[i];
        TriPoint x = at(v), out = at(next_[size_t(v)]), own = at(prev_[size_t(v)]);
        if (same_point(out, x) || same_point(own, x)) continue;
        bool overlaps = false;
        for (size_t j = s; j < e && !overlaps; ++j)
          overlaps = sorted[j] != v && (inside_turn(x, out, own, at(next_[size_t(sorted[j])])) ||
                                        inside_turn(x, out, own, at(prev_[size_t(sorted[j])])));
        if (!overlaps) continue;
        int32_t closing = -1;
        for (size_t j = s; j < e; ++j) {
          TriPoint in = at(prev_[size_t(sorted[j])]);
          if (same_point(in, x)) continue;
          if (closing < 0 || turned_less(x, out, in, at(prev_[size_t(closing)]))) closing = sorted[j];
        }
        if (closing == v || closing < 0) continue;
        int32_t pv = prev_[size_t(v)], pc = prev_[size_t(closing)];
        next_[size_t(pc)] = v;
        prev_[size_t(v)] = pc;
        next_[size_t(pv)] = closing;
        prev_[size_t(closing)] = pv;
      }
      s = e;
    }
    return true;
  }

  // Whether v w is a diagonal of the piece: it leaves both into the piece
  // and meets or runs along none of its edges.
  bool diagonal(int32_t v, int32_t w, const TriArray<int32_t>& nodes) const {
    TriPoint a = at(v), b = at(w);
    if (same_point(a, b)) return false;
    if (!inside_corner(at(prev_[size_t(v)]), a, at(next_[size_t(v)]), b) ||
        !inside_corner(at(prev_[size_t(w)]), b, at(next_[size_t(w)]), a))
      return false;
    for (int32_t u : nodes)
      if (segment_blocks(a, b, at(u), at(next_[size_t(u)]))) return false;
    return true;
  }

  // Cuts along a diagonal from a convex vertex to the vertex inside its
  // triangle farthest from the triangle's base: 1 when cut, 0 when no such
  // diagonal is found, -1 when memory runs out.
  int cut_along_diagonal(int32_t k, const TriArray<int32_t>& nodes) {
    for (int32_t v : nodes) {
      if (recovery_left_ < 0) return 0;
      const Test& t = test_[size_t(v)];
      if (!t.convex || t.blocker < 0) continue;
      TriPoint p = at(prev_[size_t(v)]), i = at(v), q = at(next_[size_t(v)]);
      int32_t best = -1;
      TriWide best_height = -1;
      for_each_near(p, i, q, [&](int32_t m) {
        TriPoint o = at(m);
        if (piece_[size_t(m)] != k) return true;
        if (same_point(o, p) || same_point(o, i) || same_point(o, q) || !in_triangle(p, i, q, o)) return true;
        TriWide height = cross3(q, p, o);
        if (height > best_height || (height == best_height && m < best)) best = m, best_height = height;
        return true;
      });
      recovery_left_ -= int64_t(nodes.size());
      if (best < 0 || !diagonal(v, best, nodes)) continue;
      // v and best each get a copy: v's ring keeps v -> ... -> best -> v,
      // the copies start the other from best' -> ... -> v' -> best'.
      int32_t w = best, pv = prev_[size_t(v)], nw = next_[size_t(w)];
      int32_t v2 = add_node(vertex_[size_t(v)], k), w2 = add_node(vertex_[size_t(w)], k);
      if (v2 < 0 || w2 < 0 || !grid_.add_point(v2, at(v)) || !grid_.add_point(w2, at(w)) ||
          (tree_ready_ && (!tree_.add(v2, at(v)) || !tree_.add(w2, at(w)))))
        return -1;
      next_[size_t(w)] = v;
      prev_[size_t(v)] = w;
      next_[size_t(w2)] = nw;
      prev_[size_t(nw)] = w2;
      next_[size_t(pv)] = v2;
      prev_[size_t(v2)] = pv;
      next_[size_t(v2)] = w2;
      prev_[size_t(w2)] = v2;
      return split_into(k, int32_t(nodes.size()) + 2, v, w2, {v, w, v2, w2, nw, pv}) ? 1 : -1;
    }
    return 0;
  }

  // The piece in slabs: 1, 0 when refused, -1 when memory runs out.
  int slab_piece(int32_t k, const TriArray<int32_t>& nodes) {
    TriArray<TriPoint> ring;
    if (!ring.reserve(nodes.size())) return -1;
    for (int32_t v : nodes) ring.push(at(v));
    RingView view{ring.data(), int32_t(ring.size())};
    int slabbed = slab_group(&view, 1, mesh_);
    if (slabbed == kSlabMemory) return -1;
    if (slabbed < 0) return 0;
    pieces_[size_t(k)].count = 0;
    for (int32_t v : nodes)
      if (!remove(v)) return -1;
    return 1;
  }

  // A piece with no ear: 1 when it was cut or cut into slabs, 0 when
  // neither, -1 when memory runs out.
  int cut_piece(int32_t k) {
    TriArray<int32_t> nodes;
    if (!piece_nodes(k, &nodes)) return -1;
    recovery_left_ -= int64_t(nodes.size());
    int cut = recovery_left_ < 0 ? 0 : cut_along_diagonal(k, nodes);
    if (cut == 0) cut = slab_piece(k, nodes);
    return cut;
  }
};

// The holes of each outer contour, in their order or sorted by their
// smallest x (equal ones keep their order): `first` has contour count + 1
// offsets into `holes`.
struct HoleLists {
  TriArray<int32_t> first, holes;
};

int32_t min_x(const Contour& c) {
  int32_t m = c.points[0].x;
  for (int32_t i = 1; i < c.count; ++i) m = std::min(m, c.points[i].x);
  return m;
}

bool list_holes(const PolySet* set, const TriArray<int32_t>& parent, bool by_min_x, HoleLists* out) {
  size_t n = size_t(set->contour_count);
  if (!out->first.resize(n + 1)) return false;
  for (size_t i = 0; i < n; ++i)
    if (set->contours[i].hole && parent[i] >= 0) ++out->first[size_t(parent[i]) + 1];
  for (size_t i = 0; i < n; ++i) out->first[i + 1] += out->first[i];
  TriArray<int32_t> fill;
  if (!out->holes.resize(size_t(out->first[n])) || !fill.append(out->first.data(), n)) return false;
  for (size_t i = 0; i < n; ++i)
    if (set->contours[i].hole && parent[i] >= 0) out->holes[size_t(fill[size_t(parent[i])]++)] = int32_t(i);
  for (size_t i = 0; i < n && by_min_x; ++i)
    std::stable_sort(out->holes.begin() + out->first[i], out->holes.begin() + out->first[i + 1],
                     [&](int32_t a, int32_t b) { return min_x(set->contours[a]) < min_x(set->contours[b]); });
  return true;
}

// One outer contour with its holes into mesh: by ear clipping, or when a
// hole cannot be joined or a piece neither clipped nor cut, by slabs of the
// whole group. 1, 0 when even the slabs are refused, -1 when memory runs out.
int triangulate_group(const PolySet* set, int32_t outer, const int32_t* holes, size_t hole_count, MeshOut* mesh) {
  GroupRings rings;
  TriArray<TriPoint> poly;
  if (!build_group(set, outer, holes, hole_count, &rings)) return -1;
  MeshOut::Mark mark = mesh->mark();
  int joined = join_holes(rings, &poly);
  if (joined < 0) return -1;
  if (joined > 0) {
    int32_t base = mesh->vertex_count();
    for (TriPoint p : poly) mesh->add_vertex(p);
    if (mesh->failed) return -1;
    int clipped = EarClipper(poly, base, mesh).run();
    if (clipped != 0) return mesh->failed ? -1 : clipped;
    mesh->rollback(mark);
  }
  TriArray<RingView> views;
  for (int32_t r = 0; r < rings.ring_count(); ++r)
    if (!views.push(rings.view(r))) return -1;
  int slabbed = slab_group(views.data(), views.size(), mesh);
  return slabbed == kSlabMemory ? -1 : slabbed < 0 ? 0 : 1;
}

// Ear clipping of every outer contour into mesh: 1, 0 when abandoned, -1 when memory runs out.
int ear_clip_all(PolySet* set, ContourRays* rays, MeshOut* mesh) {
  TriArray<int32_t> parent;
  HoleLists lists;
  if (!find_parents(set, rays, &parent) || !list_holes(set, parent, true, &lists)) return -1;
  rays->release();
  for (int32_t i = 0; i < set->contour_count; ++i) {
    if (set->contours[i].hole) continue;
    const int32_t* holes = lists.holes.data() + lists.first[size_t(i)];
    int done = triangulate_group(set, i, holes, size_t(lists.first[size_t(i) + 1] - lists.first[size_t(i)]), mesh);
    if (done <= 0) return done;
  }
  return 1;
}

// The contours a floor is cut from: the set's own, or those remade from
// them by the even-odd rule where they touch inside an edge, run along one
// another or cross (holes marked and turned as orient leaves them).
struct FloorContours {
  PolySet sub{};
  PolySet* use = nullptr;
  FloorContours() = default;
  FloorContours(const FloorContours&) = delete;
  FloorContours& operator=(const FloorContours&) = delete;
  ~FloorContours() { tri_polyset_free(&sub); }

  // 1 when `use` is ready, 0 when no floor is left, -1 when memory runs out.
  int take(PolySet* set) {
    int remade = remake_even_odd(set, &sub);
    if (remade < 0) return -1;
    if (remade == 2) return 0;
    if (remade == 1) orient_by_turn(&sub);
    use = remade == 1 ? &sub : set;
    return 1;
  }
  bool remade() const { return use == &sub; }
};

// Slabs over all the contours into mesh, as slab_rings.
int slab_contours(const PolySet* set, int axis, MeshOut* mesh) {
  TriArray<RingView> rings;
  for (int32_t i = 0; i < set->contour_count; ++i)
    if (!rings.push({set->contours[i].points, set->contours[i].count})) return kSlabMemory;
  return slab_rings(rings.data(), rings.size(), axis, mesh);
}

}  // namespace

int tri_ear_clip(PolySet* set) {
  tri_polyset_free_mesh(set);
  ContourRays rays;
  bool indexed = rays.build(set);
  int holes = orient(set, indexed ? &rays : nullptr);
  int64_t budget = 2 * int64_t(holes);
  for (int32_t i = 0; i < set->contour_count; ++i) budget += set->contours[i].count;
  if (budget < 3) return -1;
  if (!indexed) return -1;
  FloorContours floor;
  if (floor.take(set) <= 0) return -1;
  int clipped;
  {
    MeshOut mesh;
    if (floor.remade()) {
      rays.release();
      ContourRays sub_rays;
      clipped = sub_rays.build(floor.use) ? ear_clip_all(floor.use, &sub_rays, &mesh) : -1;
    } else {
      clipped = ear_clip_all(set, &rays, &mesh);
    }
    if (clipped > 0) return store_mesh(set, &mesh);
  }
  if (clipped < 0) return -1;
  // Ear clipping given up: the whole floor in slabs.
  MeshOut mesh;
  if (slab_contours(floor.use, 1, &mesh) < 0) return -1;
  return store_mesh(set, &mesh);
}

int tri_slabs_axis(PolySet* set, int axis) {
  tri_polyset_free_mesh(set);
  FloorContours floor;
  MeshOut mesh;
  if (floor.take(set) <= 0 || slab_contours(floor.use, axis ? 1 : 0, &mesh) < 0) return -1;
  return store_mesh(set, &mesh);
}

int tri_slabs_y(PolySet* set) { return tri_slabs_axis(set, 1); }

int tri_special(PolySet* set, int axis) {
  if (axis < -1 || axis > 1) return -1;
  ContourRays rays;
  bool indexed = rays.build(set);
  orient(set, indexed ? &rays : nullptr);
  tri_polyset_free_mesh(set);
  if (axis >= 0) return tri_slabs_axis(set, axis);
  FloorContours floor;
  if (!indexed || floor.take(set) <= 0) return -1;
  ContourRays sub_rays;
  if (floor.remade()) {
    rays.release();
    if (!sub_rays.build(floor.use)) return -1;
  }
  PolySet* use = floor.use;
  TriArray<int32_t> parent;
  HoleLists lists;
  if (!find_parents(use, floor.remade() ? &sub_rays : &rays, &parent) || !list_holes(use, parent, false, &lists))
    return -1;
  MeshOut mesh;
  TriArray<RingView> rings;
  for (int32_t i = 0; i < use->contour_count; ++i) {
    const Contour& c = use->contours[i];
    if (c.hole) continue;
    rings.clear();
    if (!rings.push({c.points, c.count})) return -1;
    for (int32_t k = lists.first[size_t(i)]; k < lists.first[size_t(i) + 1]; ++k) {
      const Contour& h = use->contours[lists.holes[size_t(k)]];
      if (!rings.push({h.points, h.count})) return -1;
    }
    if (slab_group(rings.data(), rings.size(), &mesh) == kSlabMemory) return -1;
  }
  return store_mesh(set, &mesh);
}
