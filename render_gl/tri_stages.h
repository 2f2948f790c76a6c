// The stages of the triangulation (triangulate.h) and what they share: the
// geometry of integer points, the edge graph, the triangles being built and
// the rings they are built from. Each stage has a file of its own:
// tri_prune.cpp (walls that close nothing), tri_chain.cpp (the walls chained
// into contours), tri_probe.cpp (which contours are holes, by probe rays),
// tri_cut.cpp (edges cut where they touch or cross), tri_even_odd.cpp (the
// floor remade by the even-odd rule), tri_holes.cpp (holes joined to their
// outline), tri_ears.cpp (ear clipping), tri_slabs.cpp (slabs),
// tri_strips.cpp (the floor in strips, when cutting it exactly would take
// too long) and triangulate.cpp (the order they run in, and the fallbacks
// between them).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "render_gl/tri_alloc.h"
#include "render_gl/triangulate.h"

inline bool tri_same_point(TriPoint a, TriPoint b) { return a.x == b.x && a.y == b.y; }

// Cross product of (b - a) and (c - a), wide enough for any i32 input.
inline TriWide tri_cross3(TriPoint a, TriPoint b, TriPoint c) {
  return TriWide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - TriWide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
}
// Dot product of (b - a) and (c - a).
inline TriWide tri_dot3(TriPoint a, TriPoint b, TriPoint c) {
  return TriWide(int64_t(b.x) - a.x) * (int64_t(c.x) - a.x) + TriWide(int64_t(b.y) - a.y) * (int64_t(c.y) - a.y);
}

inline TriPoint tri_edge_start(const TriEdge& e) { return {e.x0, e.y0}; }
inline TriPoint tri_edge_end(const TriEdge& e) { return {e.x1, e.y1}; }

inline bool tri_point_less(TriPoint a, TriPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }
// A key per point that orders points as tri_point_less does.
inline uint64_t tri_point_key(TriPoint p) {
  return uint64_t(uint32_t(p.x) ^ 0x80000000u) << 32 | uint64_t(uint32_t(p.y) ^ 0x80000000u);
}
// tri_point_less for the standard algorithms, which call it inline.
struct TriPointLess {
  bool operator()(TriPoint a, TriPoint b) const { return tri_point_less(a, b); }
};

inline TriWide tri_wide_abs(TriWide v) { return v < 0 ? -v : v; }

// The box of a set of rings.
struct TriBox {
  TriPoint lo{0, 0}, hi{0, 0};
  bool any = false;
  void add(TriPoint p) {
    if (!any) lo = hi = p, any = true;
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
};

inline int tri_orientation(TriPoint a, TriPoint b, TriPoint c) {
  TriWide v = tri_cross3(a, b, c);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

inline bool tri_within_box(TriPoint a, TriPoint b, TriPoint p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// Touching and collinear overlaps count.
inline bool tri_segments_meet(TriPoint p, TriPoint q, TriPoint a, TriPoint b) {
  int o1 = tri_orientation(p, q, a), o2 = tri_orientation(p, q, b);
  int o3 = tri_orientation(a, b, p), o4 = tri_orientation(a, b, q);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  if (o1 == 0 && tri_within_box(p, q, a)) return true;
  if (o2 == 0 && tri_within_box(p, q, b)) return true;
  if (o3 == 0 && tri_within_box(a, b, p)) return true;
  if (o4 == 0 && tri_within_box(a, b, q)) return true;
  return false;
}

// Whether the open segment p q is blocked by the segment a b: by meeting it
// anywhere, or, when they share an end, by running along it from there.
inline bool tri_segment_blocks(TriPoint p, TriPoint q, TriPoint a, TriPoint b) {
  auto runs_along = [&](TriPoint from, TriPoint to, TriPoint other) {
    return tri_cross3(from, to, other) == 0 && tri_dot3(from, to, other) > 0;
  };
  if (tri_same_point(a, p) || tri_same_point(a, q) || tri_same_point(b, p) || tri_same_point(b, q)) {
    if (tri_same_point(a, p) && runs_along(p, q, b)) return true;
    if (tri_same_point(b, p) && runs_along(p, q, a)) return true;
    if (tri_same_point(a, q) && runs_along(q, p, b)) return true;
    if (tri_same_point(b, q) && runs_along(q, p, a)) return true;
    return false;
  }
  return tri_segments_meet(p, q, a, b);
}

// Whether the direction from `at` toward q points into the area on the left
// of the path before -> at -> after (inside a counter-clockwise outline,
// outside a clockwise hole); directions along the path are not inside.
inline bool tri_inside_corner(TriPoint before, TriPoint at, TriPoint after, TriPoint q) {
  bool left_of_in = tri_cross3(before, at, q) > 0, left_of_out = tri_cross3(at, after, q) > 0;
  return tri_cross3(before, at, after) >= 0 ? left_of_in && left_of_out : left_of_in || left_of_out;
}

// Inside or on the boundary of the counter-clockwise triangle a, b, c.
inline bool tri_in_triangle(TriPoint a, TriPoint b, TriPoint c, TriPoint p) {
  return tri_cross3(a, b, p) >= 0 && tri_cross3(b, c, p) >= 0 && tri_cross3(c, a, p) >= 0;
}

// The edges as ids of their distinct end points (sorted), and for each point
// the edges that end there, in input order.
struct TriEdgeGraph {
  TriArray<TriPoint> points;
  TriArray<int32_t> start_id, end_id;
  TriArray<int32_t> first;     // point count + 1 offsets into by_point
  TriArray<int32_t> by_point;  // each edge under each of its distinct ends

  int32_t id(TriPoint p) const {
    return int32_t(std::lower_bound(points.begin(), points.end(), p, TriPointLess()) - points.begin());
  }
  size_t point_count() const { return points.size(); }
  int32_t other_end(int32_t edge, int32_t p) const {
    return start_id[size_t(edge)] == p ? end_id[size_t(edge)] : start_id[size_t(edge)];
  }

  // False when memory runs out.
  bool build(const TriEdge* edges, int32_t count) {
    size_t n = size_t(count);
    // Every end with its key, sorted once: the ends' ids in one pass.
    struct End {
      uint64_t key;
      int32_t end;  // 2 edge, or 2 edge + 1 for its end point
    };
    TriArray<End> ends;
    if (!ends.resize(2 * n) || !points.reserve(2 * n) || !start_id.resize(n) || !end_id.resize(n)) return false;
    for (size_t i = 0; i < n; ++i) {
      ends[2 * i] = {tri_point_key(tri_edge_start(edges[i])), int32_t(2 * i)};
      ends[2 * i + 1] = {tri_point_key(tri_edge_end(edges[i])), int32_t(2 * i + 1)};
    }
    std::sort(ends.begin(), ends.end(), [](const End& u, const End& v) { return u.key < v.key; });
    for (size_t k = 0; k < ends.size(); ++k) {
      int32_t e = ends[k].end;
      const TriEdge& edge = edges[size_t(e / 2)];
      if (k == 0 || ends[k].key != ends[k - 1].key) points.push(e % 2 ? tri_edge_end(edge) : tri_edge_start(edge));
      (e % 2 ? end_id : start_id)[size_t(e / 2)] = int32_t(points.size() - 1);
    }
    ends.reset();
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

// Triangles and vertices built by a triangulation, before they become the
// set's; `failed` once memory ran out.
struct TriMeshOut {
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

struct TriRingView {
  const TriPoint* points;
  int32_t count;
};

// Rings one after another: their points, and where each starts.
struct TriGroupRings {
  TriArray<TriPoint> points;
  TriArray<int32_t> start;  // ring count + 1 offsets into points

  int32_t ring_count() const { return int32_t(start.size()) - 1; }
  int32_t count(int32_t r) const { return start[size_t(r) + 1] - start[size_t(r)]; }
  const TriPoint* ring(int32_t r) const { return points.data() + start[size_t(r)]; }
  TriPoint at(int32_t r, int32_t k) const {
    int32_t n = count(r);
    return ring(r)[((k % n) + n) % n];
  }
  TriRingView view(int32_t r) const { return {ring(r), count(r)}; }
};

struct TriPiece {
  TriPoint a, b;
};

// The slabs ran out of memory (else -1: refused).
constexpr int kTriSlabMemory = -2;

// The paths taken so far (triangulate.cpp).
extern TriPathCounts tri_paths;

// The grid entries that probe rays (tri_probe.h) may still pass over one
// floor: past them the floor is left to strips, as cutting it exactly would
// take too long.
struct TriRayBudget {
  int64_t entries_left = std::numeric_limits<int64_t>::max();
  bool spent() const { return entries_left < 0; }
};

// Prunings on a removed flag per edge (tri_prune.cpp): dangling edges off
// until a pass removes nothing; edges on no cycle off (false when memory
// runs out); degree has a slot per point.
void tri_graph_prune_dangling(const TriEdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree);
bool tri_graph_prune_open(const TriEdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree);
// One wall of each set of copies (walls between the same two points), or
// none where copies cancel by the even-odd rule, and the walls that close
// nothing off, as tri_prune.cpp tells; false when memory runs out.
bool tri_settle_copies(const TriEdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree);

// tri_build_contours, its chains closing by the turn at their start when
// `close_by_turn` is set (tri_chain.cpp).
int tri_chain_contours(const TriEdge* edges, int32_t count, bool close_by_turn, PolySet* set);

// One round of cutting (tri_cut.cpp): each piece at the vertices that lie
// inside it and where other pieces cross it; `cut` tells whether any piece
// was cut. 1, 0 when the pieces cross more often than `crossings_left`
// (which the crossings found are taken from) or the search for crossings
// runs past its tests, -1 when memory runs out.
int tri_cut_pieces(TriArray<TriPiece>* pieces, bool* cut, int64_t* crossings_left);

// The set's contours remade by the even-odd rule into `sub` (tri_even_odd.cpp),
// with at most `crossings_left` crossings and the rays' budget: 1 when
// remade, 0 when they need no remaking, 2 when no floor is left, 3 when the
// crossings could not be settled or the floor would take more than it may,
// -1 when memory runs out.
int tri_remake_even_odd(const PolySet* set, PolySet* sub, int64_t crossings_left, TriRayBudget* budget);
// The holes of remade contours, by their turn: clockwise ones, then turned
// round as orientation leaves them.
void tri_orient_by_turn(PolySet* sub);

// The rings of one outer contour (ring 0) and its holes (1 on, in the order
// they are joined). False when memory runs out (tri_holes.cpp).
bool tri_build_group(const PolySet* set, int32_t outer, const int32_t* holes, size_t hole_count, TriGroupRings* out);
// The working polygon of one group, its holes joined: 1, 0 when a hole
// cannot be joined, -1 when memory runs out.
int tri_join_holes(const TriGroupRings& rings, TriArray<TriPoint>* poly);

// Ear clipping of one polygon whose vertices start at `base` (tri_ears.cpp):
// 1, 0 when a piece can be neither clipped, cut nor cut into slabs, -1 when
// memory runs out.
int tri_clip_ears(const TriArray<TriPoint>& poly, int32_t base, TriMeshOut* mesh);

// Slabs over the rings (even-odd), appended to mesh (tri_slabs.cpp): the
// triangles added, -1 when refused, kTriSlabMemory when memory runs out.
int tri_slab_rings(const TriRingView* rings, size_t ring_count, int axis, TriMeshOut* mesh);
// Slabs of rings whose first ring is an outer contour, cut along the axis
// with fewer distinct values on that contour: as tri_slab_rings.
int tri_slab_group(const TriRingView* rings, size_t ring_count, TriMeshOut* mesh);

// The floor of the rings by the even-odd rule in level strips, appended to
// mesh (tri_strips.cpp): the triangles added, -1 when the rings enclose
// nothing, kTriSlabMemory when memory runs out. Follows the walls exactly
// where the strips' budget allows, roughly beyond it.
int tri_strip_rings(const TriRingView* rings, size_t ring_count, TriMeshOut* mesh);
