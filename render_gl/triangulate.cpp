// Polygon triangulation: contours from loose edges, ear clipping and slabs.
// Every array lives in tri_alloc memory; a refused allocation ends the call
// with -1 and frees what the call took.
#include "render_gl/triangulate.h"

#include <algorithm>

#include "render_gl/tri_alloc.h"

namespace {

bool same_point(TriPoint a, TriPoint b) { return a.x == b.x && a.y == b.y; }

// Cross product of (b - a) and (c - a), wide enough for any i32 input.
TriWide cross3(TriPoint a, TriPoint b, TriPoint c) {
  return TriWide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - TriWide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
}

TriPoint edge_start(const TriEdge& e) { return {e.x0, e.y0}; }
TriPoint edge_end(const TriEdge& e) { return {e.x1, e.y1}; }

bool point_key_less(TriPoint a, TriPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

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
  for (int32_t i = 0, j = count - 1; i < count; j = i++) {
    int64_t xi = 2 * int64_t(points[i].x), yi = 2 * int64_t(points[i].y);
    int64_t xj = 2 * int64_t(points[j].x), yj = 2 * int64_t(points[j].y);
    if ((y2 < yi) == (y2 < yj)) continue;
    int64_t g = yj - yi;
    TriWide lhs = TriWide(x2 - xi) * g, rhs = TriWide(xj - xi) * (y2 - yi);
    if (g > 0 ? lhs < rhs : lhs > rhs) inside ^= 1;
  }
  return inside;
}

namespace {

// The doubled midpoint of a contour's first edge.
void first_edge_midpoint2(const Contour& c, int64_t* x2, int64_t* y2) {
  TriPoint a = c.points[0], b = c.points[c.count > 1 ? 1 : 0];
  *x2 = int64_t(a.x) + b.x;
  *y2 = int64_t(a.y) + b.y;
}

TriWide wide_abs(TriWide v) { return v < 0 ? -v : v; }

}  // namespace

int tri_find_parent_contour(const PolySet* set, int32_t index) {
  if (!set || index < 0 || index >= set->contour_count) return -1;
  const Contour& child = set->contours[index];
  int64_t x2, y2;
  first_edge_midpoint2(child, &x2, &y2);
  int best = -1;
  TriWide best_area = 0;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (i == index || c.hole == child.hole) continue;
    if (!tri_point_in_polygon(x2, y2, c.points, c.count)) continue;
    TriWide area = wide_abs(tri_contour_area2(c.points, c.count));
    if (best < 0 || area < best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

int tri_orient_contours(PolySet* set) {
  int holes = 0;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    int64_t x2, y2;
    first_edge_midpoint2(set->contours[i], &x2, &y2);
    int parity = 0;
    for (int32_t j = 0; j < set->contour_count; ++j)
      if (j != i) parity ^= tri_point_in_polygon(x2, y2, set->contours[j].points, set->contours[j].count);
    set->contours[i].hole = parity;
  }
  for (int32_t i = 0; i < set->contour_count; ++i) {
    Contour& c = set->contours[i];
    TriWide area = tri_contour_area2(c.points, c.count);
    if ((!c.hole && area < 0) || (c.hole && area > 0)) std::reverse(c.points, c.points + c.count);
    holes += c.hole;
  }
  return holes;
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

// Edges on no cycle off (with the dangling ones they leave); false when memory runs out.
bool prune_open(const EdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree) {
  size_t point_count = g.point_count();
  std::fill(degree->begin(), degree->end(), 0);
  for (int32_t i = 0; i < count; ++i)
    if (!removed[i]) ++(*degree)[size_t(g.start_id[i])], ++(*degree)[size_t(g.end_id[i])];
  if (std::none_of(degree->begin(), degree->end(), [](int32_t d) { return d > 2; })) return true;
  TriArray<uint32_t> seen;
  TriArray<int32_t> queue;
  if (!seen.resize(point_count) || !queue.reserve(point_count)) return false;
  uint32_t walk = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t e = 0; e < count; ++e) {
      if (removed[e]) continue;
      ++walk;
      int32_t from = g.start_id[e], to = g.end_id[e];
      queue.clear();
      queue.push(from);  // each point enters once per walk: the room is reserved
      seen[size_t(from)] = walk;
      bool reached = from == to;
      for (size_t q = 0; q < queue.size() && !reached; ++q) {
        int32_t p = queue[q];
        for (int32_t k = g.first[size_t(p)]; k < g.first[size_t(p) + 1]; ++k) {
          int32_t other = g.by_point[size_t(k)];
          if (other == e || removed[other]) continue;
          int32_t next = g.start_id[other] == p ? g.end_id[other] : g.start_id[other];
          if (seen[size_t(next)] == walk) continue;
          seen[size_t(next)] = walk;
          if (next == to) reached = true;
          queue.push(next);
        }
      }
      if (reached) continue;
      removed[e] = 1;
      prune_dangling(g, count, removed, degree);
      changed = true;
    }
  }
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

int tri_segments_cross(TriPoint a, TriPoint b, TriPoint c, TriPoint d) {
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
int chain_pass(const EdgeGraph& g, int32_t count, const uint8_t* removed, bool undirected, Chains* out) {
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
    int32_t start = g.start_id[e], prev = start, cur = g.end_id[e];
    chain.clear();
    chain.push(start);
    bool closed = true;
    while (cur != start) {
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
        if (best < 0 || tri_segments_cross(point(cur), point(prev), point(end), point(best_end))) {
          best = edge;
          best_end = end;
        }
      }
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

int tri_build_contours(const TriEdge* edges, int32_t count, PolySet* set) {
  tri_polyset_free(set);
  if (!edges || count <= 0) return 0;
  EdgeGraph g;
  TriArray<uint8_t> removed;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !removed.resize(size_t(count)) || !degree.resize(g.point_count())) return -1;
  prune_dangling(g, count, removed.data(), &degree);
  if (!prune_open(g, count, removed.data(), &degree)) return -1;
  Chains chains;
  int pass = chain_pass(g, count, removed.data(), false, &chains);
  if (pass == 0) pass = chain_pass(g, count, removed.data(), true, &chains);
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

// The bridge p q against the working polygon (the outer contour, the holes
// bridged so far and their bridges), the hole being bridged and the holes
// still to come. Edges that share an end point with the bridge do not count.
bool bridge_visible(const PolySet* set, const TriArray<TriPoint>& work, const int32_t* holes, size_t hole_count,
                    TriPoint p, TriPoint q) {
  int32_t lo_x = std::min(p.x, q.x), hi_x = std::max(p.x, q.x);
  int32_t lo_y = std::min(p.y, q.y), hi_y = std::max(p.y, q.y);
  auto blocks = [&](TriPoint a, TriPoint b) {
    if (std::max(a.x, b.x) < lo_x || std::min(a.x, b.x) > hi_x || std::max(a.y, b.y) < lo_y ||
        std::min(a.y, b.y) > hi_y)
      return false;
    if (same_point(a, p) || same_point(a, q) || same_point(b, p) || same_point(b, q)) return false;
    return segments_meet(p, q, a, b);
  };
  for (size_t i = 0, n = work.size(); i < n; ++i)
    if (blocks(work[i], work[i + 1 < n ? i + 1 : 0])) return false;
  for (size_t r = 0; r < hole_count; ++r) {
    const Contour& c = set->contours[holes[r]];
    for (int32_t i = 0; i < c.count; ++i)
      if (blocks(c.points[i], c.points[i + 1 < c.count ? i + 1 : 0])) return false;
  }
  return true;
}

// Whether the direction from ring vertex i toward q points into the area on
// the ring's left there (inside a counter-clockwise outline, outside a
// clockwise hole).
bool locally_inside(const TriPoint* ring, size_t n, size_t i, TriPoint q) {
  TriPoint a = ring[(i + n - 1) % n], p = ring[i], b = ring[(i + 1) % n];
  bool left_of_in = cross3(a, p, q) > 0, left_of_out = cross3(p, b, q) > 0;
  return cross3(a, p, b) >= 0 ? left_of_in && left_of_out : left_of_in || left_of_out;
}

// Inside or on the boundary of the counter-clockwise triangle a, b, c.
bool in_triangle(TriPoint a, TriPoint b, TriPoint c, TriPoint p) {
  return cross3(a, b, p) >= 0 && cross3(b, c, p) >= 0 && cross3(c, a, p) >= 0;
}

// The polygon's vertices in a uniform grid of about two per cell, to find
// those near a triangle without looking at all of them.
struct VertexGrid {
  int64_t min_x = 0, min_y = 0, span_x = 1, span_y = 1;
  int64_t side = 1;
  TriArray<int32_t> start;  // side x side + 1 offsets into items
  TriArray<int32_t> items;

  int64_t cell(int64_t v, int64_t lo, int64_t span) const {
    int64_t c = (v - lo) * side / span;
    return c < 0 ? 0 : c >= side ? side - 1 : c;
  }
  bool build(const TriArray<TriPoint>& poly) {
    size_t n = poly.size();
    int64_t lo_x = poly[0].x, hi_x = lo_x, lo_y = poly[0].y, hi_y = lo_y;
    for (TriPoint p : poly) {
      lo_x = std::min<int64_t>(lo_x, p.x), hi_x = std::max<int64_t>(hi_x, p.x);
      lo_y = std::min<int64_t>(lo_y, p.y), hi_y = std::max<int64_t>(hi_y, p.y);
    }
    min_x = lo_x, min_y = lo_y, span_x = hi_x - lo_x + 1, span_y = hi_y - lo_y + 1;
    while (side * side * 2 < int64_t(n)) ++side;
    TriArray<int32_t> fill;
    if (!start.resize(size_t(side * side) + 1) || !items.resize(n)) return false;
    for (TriPoint p : poly) ++start[size_t(cell(p.y, min_y, span_y) * side + cell(p.x, min_x, span_x)) + 1];
    for (size_t k = 0; k + 1 < start.size(); ++k) start[k + 1] += start[k];
    if (!fill.append(start.data(), start.size() - 1)) return false;
    for (size_t i = 0; i < n; ++i) {
      size_t c = size_t(cell(poly[i].y, min_y, span_y) * side + cell(poly[i].x, min_x, span_x));
      items[size_t(fill[c]++)] = int32_t(i);
    }
    return true;
  }
};

// What the last ear test of a vertex found, for the neighbours it had then:
// not convex, or convex with a vertex inside (blocker), which keeps it from
// being an ear for as long as those neighbours and the blocker remain. A
// clipped ear changes only its two neighbours and the vertices it blocked, so
// the scan for the first ear need not look again at those before it.
struct EarTest {
  int32_t prev, next;
  int32_t convex;
  int32_t blocker;
};

// Ear clipping of one polygon whose vertices start at base: 1, 0 when a scan
// finds no ear, -1 when memory runs out.
int clip_ears(const TriArray<TriPoint>& poly, int32_t base, MeshOut* mesh) {
  TriArray<int32_t> left;
  TriArray<EarTest> tested;
  TriArray<uint8_t> clipped;
  TriArray<int32_t> blocking;  // per vertex: the tests it is the blocker of
  VertexGrid grid;
  if (!left.resize(poly.size()) || !tested.resize(poly.size()) || !clipped.resize(poly.size()) ||
      !blocking.resize(poly.size()) || !grid.build(poly))
    return -1;
  for (size_t i = 0; i < poly.size(); ++i) {
    left[i] = int32_t(i);
    tested[i].prev = -1;
  }
  // A remaining vertex other than those at p, v and q inside p v q or on its boundary.
  auto blocker_of = [&](TriPoint p, TriPoint v, TriPoint q) {
    int32_t lo_x = std::min({p.x, v.x, q.x}), hi_x = std::max({p.x, v.x, q.x});
    int32_t lo_y = std::min({p.y, v.y, q.y}), hi_y = std::max({p.y, v.y, q.y});
    int64_t cx0 = grid.cell(lo_x, grid.min_x, grid.span_x), cx1 = grid.cell(hi_x, grid.min_x, grid.span_x);
    int64_t cy0 = grid.cell(lo_y, grid.min_y, grid.span_y), cy1 = grid.cell(hi_y, grid.min_y, grid.span_y);
    for (int64_t cy = cy0; cy <= cy1; ++cy)
      for (int64_t c = cy * grid.side + cx0, end = cy * grid.side + cx1; c <= end; ++c)
        for (int32_t k = grid.start[size_t(c)]; k < grid.start[size_t(c) + 1]; ++k) {
          int32_t m = grid.items[size_t(k)];
          TriPoint o = poly[size_t(m)];
          if (clipped[size_t(m)] || o.x < lo_x || o.x > hi_x || o.y < lo_y || o.y > hi_y) continue;
          if (same_point(o, p) || same_point(o, v) || same_point(o, q)) continue;
          if (in_triangle(p, v, q, o)) return m;
        }
    return int32_t(-1);
  };
  // Every vertex before list position `from` is known not to be an ear.
  size_t from = 0;
  while (left.size() > 3) {
    size_t n = left.size();
    bool found = false;
    for (size_t k = from; k < n && !found; ++k) {
      int32_t pi = left[(k + n - 1) % n], ii = left[k], qi = left[(k + 1) % n];
      EarTest& t = tested[size_t(ii)];
      if (t.prev == pi && t.next == qi && (!t.convex || (t.blocker >= 0 && !clipped[size_t(t.blocker)]))) continue;
      if (t.prev >= 0 && t.convex && t.blocker >= 0) --blocking[size_t(t.blocker)];
      t.prev = pi;
      t.next = qi;
      TriPoint p = poly[size_t(pi)], v = poly[size_t(ii)], q = poly[size_t(qi)];
      t.convex = TriWide(int64_t(q.x) - p.x) * (int64_t(v.y) - p.y) < TriWide(int64_t(q.y) - p.y) * (int64_t(v.x) - p.x);
      if (!t.convex) continue;
      t.blocker = blocker_of(p, v, q);
      if (t.blocker >= 0) {
        ++blocking[size_t(t.blocker)];
        continue;
      }
      mesh->add_triangle(base + pi, base + ii, base + qi);
      if (mesh->failed) return -1;
      clipped[size_t(ii)] = 1;
      left.erase_at(k);
      found = true;
      // Its neighbours and what it blocked are the only vertices that change;
      // the last vertex's next neighbour is the first.
      from = k == 0 || k + 1 == n || blocking[size_t(ii)] > 0 ? 0 : k - 1;
    }
    if (!found) return 0;
  }
  if (left.size() == 3) mesh->add_triangle(base + left[0], base + left[1], base + left[2]);
  return mesh->failed ? -1 : 1;
}

int32_t min_x(const Contour& c) {
  int32_t m = c.points[0].x;
  for (int32_t i = 1; i < c.count; ++i) m = std::min(m, c.points[i].x);
  return m;
}

// The vertex with the smallest x (then y); the first of equal ones.
int32_t leftmost_vertex(const Contour& c) {
  int32_t best = 0;
  for (int32_t i = 1; i < c.count; ++i)
    if (point_key_less(c.points[i], c.points[best])) best = i;
  return best;
}

struct BridgeCandidate {
  TriWide distance;
  int64_t index;
};
struct RingPoint {
  TriPoint at;
  int32_t ring;
};
bool nearer(const BridgeCandidate& a, const BridgeCandidate& b) {
  return a.distance != b.distance ? a.distance < b.distance : a.index < b.index;
}

// Candidates tried nearest first in batches of this many: the nearest is
// nearly always the bridge, so the rest is seldom sorted.
constexpr size_t kCandidateBatch = 32;

// The working polygon of one outer contour with its holes bridged in: 1, 0
// when a hole has no bridge, -1 when memory runs out. A hole that touches the
// working polygon joins it at the shared point; any other hole is joined from
// its leftmost vertex to the nearest working vertex that sees it. The holes go
// in by their smallest x, so those still to come lie to the right of that
// vertex; the memory taken is linear in the vertices.
int bridge_holes(const PolySet* set, int32_t outer, TriArray<TriPoint>* work) {
  const Contour& oc = set->contours[outer];
  work->clear();
  TriArray<int32_t> holes, order;
  TriArray<TriPoint> next;
  TriArray<BridgeCandidate> candidates;
  TriArray<RingPoint> placed;  // every point of the outer contour and its holes, sorted
  TriArray<uint8_t> joined;    // per contour: in the working polygon
  if (!work->append(oc.points, size_t(oc.count)) || !joined.resize(size_t(set->contour_count))) return -1;
  for (int32_t i = 0; i < set->contour_count; ++i)
    if (set->contours[i].hole && tri_find_parent_contour(set, i) == outer && !holes.push(i)) return -1;
  std::sort(holes.begin(), holes.end(), [&](int32_t a, int32_t b) {
    int32_t ma = min_x(set->contours[a]), mb = min_x(set->contours[b]);
    return ma != mb ? ma < mb : a < b;
  });
  auto place = [&](int32_t ring) {
    const Contour& c = set->contours[ring];
    for (int32_t k = 0; k < c.count; ++k)
      if (!placed.push({c.points[k], ring})) return false;
    return true;
  };
  if (!place(outer)) return -1;
  for (int32_t h : holes)
    if (!place(h)) return -1;
  auto placed_less = [](const RingPoint& a, const RingPoint& b) { return point_key_less(a.at, b.at); };
  std::sort(placed.begin(), placed.end(), placed_less);
  joined[size_t(outer)] = 1;
  // Whether a point of the hole lies on a point of the working polygon.
  auto touches = [&](const Contour& hc) {
    for (int32_t k = 0; k < hc.count; ++k)
      for (const RingPoint* r = std::lower_bound(placed.begin(), placed.end(), RingPoint{hc.points[k], 0}, placed_less);
           r != placed.end() && same_point(r->at, hc.points[k]); ++r)
        if (joined[size_t(r->ring)]) return true;
    return false;
  };
  for (size_t h = 0; h < holes.size(); ++h) {
    const Contour& hc = set->contours[holes[h]];
    // This hole and those still to come.
    const int32_t* rest = holes.data() + h;
    size_t rest_count = holes.size() - h, n = size_t(hc.count);
    int64_t best_p = -1;
    int32_t best_q = -1;
    // A hole vertex on a working vertex: the first such pair that opens into the polygon.
    bool touching_somewhere = touches(hc);
    if (!order.resize(n)) return -1;
    for (size_t q = 0; q < n; ++q) order[q] = int32_t(q);
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      TriPoint pa = hc.points[a], pb = hc.points[b];
      return same_point(pa, pb) ? a < b : point_key_less(pa, pb);
    });
    auto by_point = [&](int32_t q, TriPoint p) { return point_key_less(hc.points[q], p); };
    for (size_t p = 0; touching_somewhere && p < work->size() && best_p < 0; ++p) {
      TriPoint at = (*work)[p];
      for (const int32_t* q = std::lower_bound(order.begin(), order.end(), at, by_point);
           q != order.end() && same_point(hc.points[*q], at); ++q) {
        TriPoint after = hc.points[size_t(*q + 1) % n], before = hc.points[(size_t(*q) + n - 1) % n];
        if (locally_inside(work->data(), work->size(), p, after) &&
            locally_inside(work->data(), work->size(), p, before) &&
            bridge_visible(set, *work, rest, rest_count, at, at)) {
          best_p = int64_t(p);
          best_q = *q;
          break;
        }
      }
    }
    if (best_p < 0) {
      int32_t q = leftmost_vertex(hc);
      TriPoint from = hc.points[q];
      if (!candidates.resize(work->size())) return -1;
      for (size_t p = 0; p < work->size(); ++p) {
        TriWide dx = int64_t((*work)[p].x) - from.x, dy = int64_t((*work)[p].y) - from.y;
        candidates[p] = {dx * dx + dy * dy, int64_t(p)};
      }
      for (size_t done = 0; done < candidates.size() && best_p < 0;) {
        size_t upto = std::min(candidates.size(), done + kCandidateBatch);
        std::partial_sort(candidates.begin() + done, candidates.begin() + upto, candidates.end(), nearer);
        for (; done < upto && best_p < 0; ++done) {
          size_t p = size_t(candidates[done].index);
          TriPoint to = (*work)[p];
          if (locally_inside(work->data(), work->size(), p, from) && locally_inside(hc.points, n, size_t(q), to) &&
              bridge_visible(set, *work, rest, rest_count, to, from)) {
            best_p = int64_t(p);
            best_q = q;
          }
        }
      }
    }
    if (best_p < 0) return 0;
    // The working vertices up to P, the hole once around from Q, Q and P
    // again, the rest; a hole that touches P goes in without the two copies.
    TriPoint p = (*work)[size_t(best_p)], q = hc.points[best_q];
    bool touching = same_point(p, q);
    next.clear();
    if (!next.room_for(work->size() + n + 2)) return -1;
    next.append(work->data(), size_t(best_p) + 1);
    for (size_t k = touching ? 1 : 0; k < n; ++k) next.push(hc.points[(size_t(best_q) + k) % n]);
    if (!touching) next.push(q);
    next.push(p);
    next.append(work->data() + best_p + 1, work->size() - size_t(best_p) - 1);
    work->swap(next);
    joined[size_t(holes[h])] = 1;
  }
  return 1;
}

// Ear clipping of every outer contour into mesh: 1, 0 when abandoned, -1 when memory runs out.
int ear_clip_all(PolySet* set, MeshOut* mesh) {
  TriArray<TriPoint> work;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    if (set->contours[i].hole) continue;
    int bridged = bridge_holes(set, i, &work);
    if (bridged <= 0) return bridged;
    int32_t base = mesh->vertex_count();
    for (TriPoint p : work) mesh->add_vertex(p);
    if (mesh->failed) return -1;
    int clipped = clip_ears(work, base, mesh);
    if (clipped <= 0) return clipped;
  }
  return 1;
}

}  // namespace

int tri_ear_clip(PolySet* set) {
  int holes = tri_orient_contours(set);
  int64_t budget = 2 * int64_t(holes);
  for (int32_t i = 0; i < set->contour_count; ++i) budget += set->contours[i].count;
  if (budget < 3) return -1;
  int clipped;
  {
    MeshOut mesh;
    clipped = ear_clip_all(set, &mesh);
    if (clipped > 0) return store_mesh(set, &mesh);
  }
  tri_polyset_free_mesh(set);
  if (clipped < 0) return -1;
  return tri_slabs_y(set);
}

namespace {

struct SlabEdge {
  int64_t a_start, b_start, a_end, b_end;
  int64_t a_min() const { return std::min(a_start, a_end); }
  int64_t a_max() const { return std::max(a_start, a_end); }
  // b at the doubled coordinate a2, truncated (for ordering).
  int64_t b_at_doubled(int64_t a2) const {
    return b_start + int64_t(TriWide(a2 - 2 * a_start) * (b_end - b_start) / (2 * a_end - 2 * a_start));
  }
  // b at a, to nearest with halves away from zero.
  int64_t b_at(int64_t a) const {
    TriWide num = TriWide(a - a_start) * (b_end - b_start), den = a_end - a_start;
    if (den < 0) num = -num, den = -den;
    TriWide q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
    return b_start + int64_t(q);
  }
};

struct SlabCut {
  int64_t b;
  int32_t edge;
  bool operator<(const SlabCut& o) const { return b != o.b ? b < o.b : edge < o.edge; }
};

constexpr int kSlabMemory = -2;

// Slabs over the given contours, appended to mesh: the triangles added, -1
// when refused, kSlabMemory when memory runs out.
int slab_rings(const PolySet* set, const int32_t* rings, size_t ring_count, int axis, MeshOut* mesh) {
  TriArray<SlabEdge> edges;
  TriArray<int64_t> values;
  TriArray<SlabCut> cut;
  size_t points = 0;
  for (size_t r = 0; r < ring_count; ++r) points += size_t(set->contours[rings[r]].count);
  if (points < 3) return -1;
  if (!edges.reserve(points) || !values.reserve(points) || !cut.reserve(points)) return kSlabMemory;
  for (size_t r = 0; r < ring_count; ++r) {
    const Contour& c = set->contours[rings[r]];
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
    for (int32_t k = 0; k < int32_t(edges.size()); ++k)
      if (edges[size_t(k)].a_min() * 2 < mid2 && mid2 < edges[size_t(k)].a_max() * 2)
        cut.push({edges[size_t(k)].b_at_doubled(mid2), k});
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

int32_t distinct_values(const Contour& c, bool y, TriArray<int32_t>* scratch) {
  if (!scratch->resize(size_t(c.count))) return -1;
  for (int32_t i = 0; i < c.count; ++i) (*scratch)[size_t(i)] = y ? c.points[i].y : c.points[i].x;
  std::sort(scratch->begin(), scratch->end());
  return int32_t(std::unique(scratch->begin(), scratch->end()) - scratch->begin());
}

}  // namespace

int tri_slabs_axis(PolySet* set, int axis) {
  tri_polyset_free_mesh(set);
  TriArray<int32_t> rings;
  MeshOut mesh;
  if (!rings.resize(size_t(std::max(set->contour_count, 0)))) return -1;
  for (int32_t i = 0; i < set->contour_count; ++i) rings[size_t(i)] = i;
  if (slab_rings(set, rings.data(), rings.size(), axis ? 1 : 0, &mesh) < 0) return -1;
  return store_mesh(set, &mesh);
}

int tri_slabs_y(PolySet* set) { return tri_slabs_axis(set, 1); }

int tri_special(PolySet* set, int axis) {
  if (axis < -1 || axis > 1) return -1;
  tri_orient_contours(set);
  tri_polyset_free_mesh(set);
  if (axis >= 0) return tri_slabs_axis(set, axis);
  MeshOut mesh;
  TriArray<int32_t> rings, scratch;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (c.hole) continue;
    rings.clear();
    if (!rings.push(i)) return -1;
    for (int32_t h = 0; h < set->contour_count; ++h)
      if (set->contours[h].hole && tri_find_parent_contour(set, h) == i && !rings.push(h)) return -1;
    int32_t xs = distinct_values(c, false, &scratch), ys = distinct_values(c, true, &scratch);
    if (xs < 0 || ys < 0) return -1;
    if (slab_rings(set, rings.data(), rings.size(), xs < ys ? 1 : 0, &mesh) == kSlabMemory) return -1;
  }
  return store_mesh(set, &mesh);
}
