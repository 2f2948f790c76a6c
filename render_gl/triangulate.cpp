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

// The doubled midpoint of a contour's edge k (0: the first).
void edge_midpoint2(const Contour& c, int32_t k, int64_t* x2, int64_t* y2) {
  TriPoint a = c.points[k], b = c.points[k + 1 < c.count ? k + 1 : 0];
  *x2 = int64_t(a.x) + b.x;
  *y2 = int64_t(a.y) + b.y;
}
void first_edge_midpoint2(const Contour& c, int64_t* x2, int64_t* y2) { edge_midpoint2(c, 0, x2, y2); }

// Whether the doubled point lies on the segment a b.
bool on_segment2(int64_t x2, int64_t y2, TriPoint a, TriPoint b) {
  int64_t ax = 2 * int64_t(a.x), ay = 2 * int64_t(a.y), bx = 2 * int64_t(b.x), by = 2 * int64_t(b.y);
  if (x2 < std::min(ax, bx) || x2 > std::max(ax, bx) || y2 < std::min(ay, by) || y2 > std::max(ay, by)) return false;
  return TriWide(bx - ax) * (y2 - ay) == TriWide(by - ay) * (x2 - ax);
}

// The doubled midpoint that tells what holds contour i: that of its first
// edge, or, when that lies on another contour (a pillar standing against
// the outline), of its first edge that does not; on_other(x2, y2) says.
template <typename OnOther>
void test_point2(const Contour& c, OnOther on_other, int64_t* x2, int64_t* y2) {
  for (int32_t k = 0; k < c.count; ++k) {
    edge_midpoint2(c, k, x2, y2);
    if (!on_other(*x2, *y2)) return;
  }
  first_edge_midpoint2(c, x2, y2);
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
  TriArray<uint32_t> seen;      // per segment: the last walk that met it
  TriArray<uint8_t> parity;     // per contour, during a walk: crossed (2), an odd number of times (1)
  TriArray<int32_t> crossed;    // the contours the walk crossed
  uint32_t walk = 0;

  // False when memory runs out.
  bool build(const PolySet* set) {
    Box box;
    size_t edges = 0;
    for (int32_t i = 0; i < set->contour_count; ++i) {
      edges += size_t(std::max(set->contours[i].count, 0));
      for (int32_t k = 0; k < set->contours[i].count; ++k) box.add(set->contours[i].points[k]);
    }
    if (!segments.reserve(edges) || !seen.resize(edges) || !parity.resize(size_t(set->contour_count))) return false;
    for (int32_t i = 0; i < set->contour_count; ++i) {
      const Contour& c = set->contours[i];
      for (int32_t k = 0; k < c.count; ++k) segments.push({c.points[k], c.points[k + 1 < c.count ? k + 1 : 0], i});
    }
    grid.shape_for_segments(box.lo, box.hi, edges, [&](auto visit) {
      for (const Segment& s : segments) visit(s.a, s.b);
    });
    if (!grid.allocate()) return false;
    for (size_t s = 0; s < segments.size(); ++s)
      if (!grid.add_segment(int32_t(s), segments[s].a, segments[s].b)) return false;
    return true;
  }

  // Gives the memory back once the contours are told apart.
  void release() {
    grid.head.reset();
    grid.entries.reset();
    segments.reset();
    seen.reset();
    parity.reset();
    crossed.reset();
  }

  // Whether the doubled point lies on a contour other than i.
  bool on_other(int32_t i, int64_t x2, int64_t y2) const {
    bool on = false;
    grid.for_each_in_cell(grid.row2(y2) * grid.cols + grid.col2(x2), [&](int32_t s) {
      const Segment& seg = segments[size_t(s)];
      on = seg.contour != i && on_segment2(x2, y2, seg.a, seg.b);
      return !on;
    });
    return on;
  }

  // Calls held_by(j) for every other contour j that holds contour i's test
  // point (the even-odd test of tri_point_in_polygon), and gives the parity
  // of their number; -1 when memory runs out.
  template <typename Fn>
  int holders(const PolySet* set, int32_t i, Fn held_by) {
    const Contour& c = set->contours[i];
    if (c.count < 1) return 0;
    int64_t x2, y2;
    test_point2(c, [&](int64_t px, int64_t py) { return on_other(i, px, py); }, &x2, &y2);
    ++walk;
    crossed.clear();
    int total = 0;
    bool ok = true;
    int64_t row = grid.row2(y2);
    for (int64_t col = grid.col2(x2); col < grid.cols && ok; ++col)
      grid.for_each_in_cell(row * grid.cols + col, [&](int32_t s) {
        if (seen[size_t(s)] == walk) return true;
        seen[size_t(s)] = walk;
        const Segment& seg = segments[size_t(s)];
        if (seg.contour == i || !crosses_right_of(x2, y2, seg.a, seg.b)) return true;
        total ^= 1;
        uint8_t& mark = parity[size_t(seg.contour)];
        if (!(mark & 2) && !crossed.push(seg.contour)) return ok = false;
        mark = uint8_t((mark | 2) ^ 1);  // bit 1: listed in crossed; bit 0: the parity
        return true;
      });
    for (int32_t j : crossed) {
      if (ok && (parity[size_t(j)] & 1)) held_by(j);
      parity[size_t(j)] = 0;
    }
    return ok ? total : -1;
  }
};

// The hole flag of every contour, by the parity of the contours around it.
void mark_holes_slowly(PolySet* set) {
  for (int32_t i = 0; i < set->contour_count; ++i) {
    int64_t x2, y2;
    test_point2(
        set->contours[i],
        [&](int64_t px, int64_t py) {
          for (int32_t j = 0; j < set->contour_count; ++j)
            for (int32_t k = 0; j != i && k < set->contours[j].count; ++k)
              if (on_segment2(px, py, set->contours[j].points[k],
                              set->contours[j].points[(k + 1) % set->contours[j].count]))
                return true;
          return false;
        },
        &x2, &y2);
    int parity = 0;
    for (int32_t j = 0; j < set->contour_count; ++j)
      if (j != i) parity ^= tri_point_in_polygon(x2, y2, set->contours[j].points, set->contours[j].count);
    set->contours[i].hole = parity;
  }
}

bool mark_holes(PolySet* set, ContourRays* rays) {
  for (int32_t i = 0; i < set->contour_count; ++i) {
    int parity = rays->holders(set, i, [](int32_t) {});
    if (parity < 0) return false;
    set->contours[i].hole = parity;
  }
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
  size_t n = size_t(set->contour_count);
  TriArray<TriWide> area;
  if (!parent->resize(n) || !area.resize(n)) return false;
  for (size_t i = 0; i < n; ++i) area[i] = wide_abs(tri_contour_area2(set->contours[i].points, set->contours[i].count));
  for (int32_t i = 0; i < set->contour_count; ++i) {
    int32_t best = -1;
    int held = rays->holders(set, i, [&](int32_t j) {
      if (set->contours[j].hole == set->contours[i].hole) return;
      if (best < 0 || area[size_t(j)] < area[size_t(best)] || (area[size_t(j)] == area[size_t(best)] && j < best))
        best = j;
    });
    if (held < 0) return false;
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
        if (best < 0 || tri_sharper_turn(point(cur), point(prev), point(end), point(best_end))) {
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
  if (!drop_duplicate_edges(edges, count, removed.data())) return -1;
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

// The contours with every vertex that lies inside an edge of another contour
// put into that edge as well, so that contours touching there share a
// vertex; `any` tells whether there was one. False when memory runs out.
bool split_at_touching_vertices(const PolySet* set, GroupRings* out, bool* any) {
  *any = false;
  // Every point in a grid, to find those inside an edge of another contour.
  struct Owned {
    TriPoint at;
    int32_t ring;
  };
  TriArray<Owned> all;
  Box box;
  for (int32_t r = 0; r < set->contour_count; ++r)
    for (int32_t k = 0; k < set->contours[r].count; ++k) {
      if (!all.push({set->contours[r].points[k], r})) return false;
      box.add(set->contours[r].points[k]);
    }
  auto edge = [&](int32_t r, int32_t k, TriPoint* a, TriPoint* b) {
    const Contour& c = set->contours[r];
    *a = c.points[k];
    *b = c.points[(k + 1) % c.count];
  };
  TriGrid grid;
  grid.shape_for_segments(box.lo, box.hi, all.size(), [&](auto visit) {
    TriPoint a, b;
    for (int32_t r = 0; r < set->contour_count; ++r)
      for (int32_t k = 0; k < set->contours[r].count; ++k) edge(r, k, &a, &b), visit(a, b);
  });
  if (!grid.allocate()) return false;
  for (size_t i = 0; i < all.size(); ++i)
    if (!grid.add_point(int32_t(i), all[i].at)) return false;
  TriArray<TriPoint> inside;
  out->points.clear();
  out->start.clear();
  for (int32_t r = 0; r < set->contour_count; ++r) {
    if (!out->start.push(int32_t(out->points.size()))) return false;
    for (int32_t k = 0; k < set->contours[r].count; ++k) {
      TriPoint a, b;
      edge(r, k, &a, &b);
      if (!out->points.push(a)) return false;
      inside.clear();
      bool ok = true;
      grid.for_each_segment_cell(a, b, [&](int64_t cell) {
        return grid.for_each_in_cell(cell, [&](int32_t i) {
          const Owned& o = all[size_t(i)];
          if (o.ring == r || same_point(o.at, a) || same_point(o.at, b)) return true;
          if (cross3(a, b, o.at) != 0 || !within_box(a, b, o.at)) return true;
          return ok = inside.push(o.at);
        });
      });
      if (!ok) return false;
      std::sort(inside.begin(), inside.end(), [&](TriPoint p, TriPoint q) {
        TriWide dp = dot3(a, b, p), dq = dot3(a, b, q);
        return dp != dq ? dp < dq : point_key_less(p, q);
      });
      for (size_t i = 0; i < inside.size(); ++i)
        if ((i == 0 || !same_point(inside[i], inside[i - 1])) && !out->points.push(inside[i])) return false;
      *any = *any || !inside.empty();
    }
  }
  return out->start.push(int32_t(out->points.size()));
}

// Where rings run along each other (a pillar standing against the outline,
// or two pillars side by side), the stretch they share bounds no floor: with
// the rings cut at each other's vertices it is the same edge twice, once
// each way. The edges of the rings without such pairs. False when memory
// runs out.
bool drop_shared_stretches(const GroupRings& rings, TriArray<TriEdge>* out) {
  struct Directed {
    TriPoint lo, hi;  // the edge's ends, the lower first
    int32_t forward;  // 1 when it runs from lo to hi
  };
  TriArray<Directed> all;
  out->clear();
  if (!all.reserve(rings.points.size())) return false;
  for (int32_t r = 0; r < rings.ring_count(); ++r)
    for (int32_t k = 0; k < rings.count(r); ++k) {
      TriPoint a = rings.at(r, k), b = rings.at(r, k + 1);
      bool forward = point_key_less(a, b);
      all.push({forward ? a : b, forward ? b : a, forward ? 1 : 0});
    }
  std::sort(all.begin(), all.end(), [](const Directed& a, const Directed& b) {
    if (!same_point(a.lo, b.lo)) return point_key_less(a.lo, b.lo);
    if (!same_point(a.hi, b.hi)) return point_key_less(a.hi, b.hi);
    return a.forward < b.forward;
  });
  for (size_t s = 0; s < all.size();) {
    size_t e = s, forward = 0;
    for (; e < all.size() && same_point(all[e].lo, all[s].lo) && same_point(all[e].hi, all[s].hi); ++e)
      forward += size_t(all[e].forward);
    size_t backward = e - s - forward, kept = forward > backward ? forward - backward : backward - forward;
    const Directed& d = all[s];
    TriEdge edge =
        forward > backward ? TriEdge{d.lo.x, d.lo.y, d.hi.x, d.hi.y} : TriEdge{d.hi.x, d.hi.y, d.lo.x, d.lo.y};
    for (size_t k = 0; k < kept; ++k)
      if (!out->push(edge)) return false;
    s = e;
  }
  return true;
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
    Box box;
    for (TriPoint p : poly_) box.add(p);
    grid_.shape(box.lo, box.hi, n / 2 + 1);
    if (!grid_.allocate() || !grid_.entries.reserve(n) || !queue_.reserve(n)) return -1;
    for (size_t i = 0; i < n; ++i) {
      int32_t v = add_node(int32_t(i), 0);
      next_[size_t(v)] = int32_t((i + 1) % n);
      prev_[size_t(v)] = int32_t((i + n - 1) % n);
      if (!grid_.add_point(v, poly_[i])) return -1;
    }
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
  TriGrid grid_;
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
  // Clipped nodes leave the cells as they are met.
  int32_t blocker_of(TriPoint p, TriPoint v, TriPoint q) {
    TriPoint lo{std::min({p.x, v.x, q.x}), std::min({p.y, v.y, q.y})};
    TriPoint hi{std::max({p.x, v.x, q.x}), std::max({p.y, v.y, q.y})};
    int32_t found = -1;
    auto gone = [&](int32_t m) { return clipped_[size_t(m)] != 0; };
    grid_.for_each_triangle_cell(p, v, q, [&](int64_t cell) {
      return grid_.for_each_in_cell_dropping(cell, gone, [&](int32_t m) {
        TriPoint o = at(m);
        if (o.x < lo.x || o.x > hi.x || o.y < lo.y || o.y > hi.y) return true;
        if (same_point(o, p) || same_point(o, v) || same_point(o, q)) return true;
        if (!in_triangle(p, v, q, o)) return true;
        found = m;
        return false;
      });
    });
    return found;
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
    return 1;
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
      grid_.for_each_triangle_cell(p, i, q, [&](int64_t cell) {
        return grid_.for_each_in_cell(cell, [&](int32_t m) {
          TriPoint o = at(m);
          if (clipped_[size_t(m)] || piece_[size_t(m)] != k) return true;
          if (same_point(o, p) || same_point(o, i) || same_point(o, q) || !in_triangle(p, i, q, o)) return true;
          TriWide height = cross3(q, p, o);
          if (height > best_height || (height == best_height && m < best)) best = m, best_height = height;
          return true;
        });
      });
      recovery_left_ -= int64_t(nodes.size());
      if (best < 0 || !diagonal(v, best, nodes)) continue;
      // v and best each get a copy: v's ring keeps v -> ... -> best -> v,
      // the copies start the other from best' -> ... -> v' -> best'.
      int32_t w = best, pv = prev_[size_t(v)], nw = next_[size_t(w)];
      int32_t v2 = add_node(vertex_[size_t(v)], k), w2 = add_node(vertex_[size_t(w)], k);
      if (v2 < 0 || w2 < 0 || !grid_.add_point(v2, at(v)) || !grid_.add_point(w2, at(w))) return -1;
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

// Contours that touch inside an edge, or run along each other, remade from
// their edges cut at each other's vertices and without the stretches they
// share, into `sub`: 1 when remade, 0 when there is nothing to remake, 2
// when the remade edges close into no contour, -1 when memory runs out.
int remake_touching(const PolySet* set, PolySet* sub) {
  GroupRings split;
  TriArray<TriEdge> edges;
  bool touching = false;
  if (!split_at_touching_vertices(set, &split, &touching)) return -1;
  if (!touching) return 0;
  if (!drop_shared_stretches(split, &edges)) return -1;
  uint64_t refusals = tri_alloc_stats().refusals;
  int contours = tri_build_contours(edges.data(), int32_t(edges.size()), sub);
  if (contours > 0) return 1;
  return tri_alloc_stats().refusals != refusals ? -1 : 2;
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
  // Touching contours are clipped as the contours they make together.
  PolySet sub{};
  int remade = remake_touching(set, &sub);
  int clipped = remade < 0 ? -1 : remade == 2 ? 0 : 1;
  {
    MeshOut mesh;
    if (remade == 1) {
      ContourRays sub_rays;
      clipped = sub_rays.build(&sub) ? 1 : -1;
      if (clipped > 0) orient(&sub, &sub_rays), clipped = ear_clip_all(&sub, &sub_rays, &mesh);
    } else if (remade == 0) {
      clipped = ear_clip_all(set, &rays, &mesh);
    }
    tri_polyset_free(&sub);
    if (clipped > 0) return store_mesh(set, &mesh);
  }
  tri_polyset_free_mesh(set);
  if (clipped < 0) return -1;
  return tri_slabs_y(set);
}

int tri_slabs_axis(PolySet* set, int axis) {
  tri_polyset_free_mesh(set);
  TriArray<RingView> rings;
  MeshOut mesh;
  for (int32_t i = 0; i < set->contour_count; ++i)
    if (!rings.push({set->contours[i].points, set->contours[i].count})) return -1;
  if (slab_rings(rings.data(), rings.size(), axis ? 1 : 0, &mesh) < 0) return -1;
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
  TriArray<int32_t> parent;
  HoleLists lists;
  if (!indexed || !find_parents(set, &rays, &parent) || !list_holes(set, parent, false, &lists)) return -1;
  MeshOut mesh;
  TriArray<RingView> rings;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (c.hole) continue;
    rings.clear();
    if (!rings.push({c.points, c.count})) return -1;
    for (int32_t k = lists.first[size_t(i)]; k < lists.first[size_t(i) + 1]; ++k) {
      const Contour& h = set->contours[lists.holes[size_t(k)]];
      if (!rings.push({h.points, h.count})) return -1;
    }
    if (slab_group(rings.data(), rings.size(), &mesh) == kSlabMemory) return -1;
  }
  return store_mesh(set, &mesh);
}
