// Polygon triangulation: contours from loose edges, ear clipping and slabs.
#include "render_gl/triangulate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool same_point(TriPoint a, TriPoint b) { return a.x == b.x && a.y == b.y; }

// Cross product of (b - a) and (c - a), wide enough for any i32 input.
TriWide cross3(TriPoint a, TriPoint b, TriPoint c) {
  return TriWide(int64_t(b.x) - a.x) * (int64_t(c.y) - a.y) - TriWide(int64_t(b.y) - a.y) * (int64_t(c.x) - a.x);
}

TriPoint edge_start(const TriEdge& e) { return {e.x0, e.y0}; }
TriPoint edge_end(const TriEdge& e) { return {e.x1, e.y1}; }

bool point_key_less(TriPoint a, TriPoint b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// The distinct end points of the edges, sorted, to give each point a small id.
struct PointIndex {
  std::vector<TriPoint> points;
  void build(const TriEdge* edges, int32_t count) {
    points.clear();
    points.reserve(size_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
      points.push_back(edge_start(edges[i]));
      points.push_back(edge_end(edges[i]));
    }
    std::sort(points.begin(), points.end(), point_key_less);
    points.erase(std::unique(points.begin(), points.end(), same_point), points.end());
  }
  int32_t id(TriPoint p) const {
    return int32_t(std::lower_bound(points.begin(), points.end(), p, point_key_less) - points.begin());
  }
};

template <typename T>
T* copy_out(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  T* out = static_cast<T*>(std::malloc(v.size() * sizeof(T)));
  if (out) std::memcpy(out, v.data(), v.size() * sizeof(T));
  return out;
}

void free_contours(PolySet* set) {
  for (int32_t i = 0; i < set->contour_count; ++i) std::free(set->contours[i].points);
  std::free(set->contours);
  set->contours = nullptr;
  set->contour_count = 0;
}

// Triangles and vertices built by a triangulation, before they become the set's.
struct MeshOut {
  std::vector<int32_t> triangles;
  std::vector<int32_t> vertices;
  int32_t add_vertex(TriPoint p) {
    vertices.push_back(p.x);
    vertices.push_back(p.y);
    return int32_t(vertices.size() / 2 - 1);
  }
  void add_triangle(int32_t a, int32_t b, int32_t c) {
    triangles.push_back(a);
    triangles.push_back(b);
    triangles.push_back(c);
  }
};

// Replaces the set's triangles and vertices; the triangle count, or -1 when
// there are none or memory ran out.
int store_mesh(PolySet* set, const MeshOut& mesh) {
  tri_polyset_free_mesh(set);
  if (mesh.triangles.empty()) return -1;
  set->triangles = copy_out(mesh.triangles);
  set->vertices = copy_out(mesh.vertices);
  if (!set->triangles || !set->vertices) {
    tri_polyset_free_mesh(set);
    return -1;
  }
  set->triangle_count = int32_t(mesh.triangles.size() / 3);
  set->vertex_count = int32_t(mesh.vertices.size() / 2);
  return set->triangle_count;
}

}  // namespace

void tri_polyset_free_mesh(PolySet* set) {
  std::free(set->triangles);
  std::free(set->vertices);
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

void tri_prune_dangling(const TriEdge* edges, int32_t count, uint8_t* removed) {
  PointIndex index;
  index.build(edges, count);
  std::vector<int32_t> start_id(count), end_id(count), degree(index.points.size());
  for (int32_t i = 0; i < count; ++i) {
    start_id[i] = index.id(edge_start(edges[i]));
    end_id[i] = index.id(edge_end(edges[i]));
  }
  for (bool changed = true; changed;) {
    changed = false;
    std::fill(degree.begin(), degree.end(), 0);
    for (int32_t i = 0; i < count; ++i)
      if (!removed[i]) ++degree[start_id[i]], ++degree[end_id[i]];
    for (int32_t i = 0; i < count; ++i) {
      if (removed[i] || (degree[start_id[i]] >= 2 && degree[end_id[i]] >= 2)) continue;
      removed[i] = 1;
      --degree[start_id[i]];
      --degree[end_id[i]];
      changed = true;
    }
  }
}

void tri_prune_open_edges(const TriEdge* edges, int32_t count, uint8_t* removed) {
  PointIndex index;
  index.build(edges, count);
  size_t point_count = index.points.size();
  std::vector<int32_t> start_id(count), end_id(count), degree(point_count);
  for (int32_t i = 0; i < count; ++i) {
    start_id[i] = index.id(edge_start(edges[i]));
    end_id[i] = index.id(edge_end(edges[i]));
    if (!removed[i]) ++degree[start_id[i]], ++degree[end_id[i]];
  }
  if (std::none_of(degree.begin(), degree.end(), [](int32_t d) { return d > 2; })) return;
  // Edges by point, for the reachability walks.
  std::vector<int32_t> first(point_count + 1, 0), by_point(size_t(count) * 2);
  for (int32_t i = 0; i < count; ++i) ++first[start_id[i] + 1], ++first[end_id[i] + 1];
  for (size_t p = 0; p < point_count; ++p) first[p + 1] += first[p];
  std::vector<int32_t> fill(first.begin(), first.end() - 1);
  for (int32_t i = 0; i < count; ++i) {
    by_point[fill[start_id[i]]++] = i;
    by_point[fill[end_id[i]]++] = i;
  }
  std::vector<uint32_t> seen(point_count, 0);
  std::vector<int32_t> queue;
  uint32_t walk = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t e = 0; e < count; ++e) {
      if (removed[e]) continue;
      ++walk;
      queue.assign(1, start_id[e]);
      seen[start_id[e]] = walk;
      bool reached = start_id[e] == end_id[e];
      for (size_t q = 0; q < queue.size() && !reached; ++q) {
        int32_t p = queue[q];
        for (int32_t k = first[p]; k < first[p + 1]; ++k) {
          int32_t other = by_point[k];
          if (other == e || removed[other]) continue;
          int32_t next = start_id[other] == p ? end_id[other] : start_id[other];
          if (seen[next] == walk) continue;
          seen[next] = walk;
          if (next == end_id[e]) reached = true;
          queue.push_back(next);
        }
      }
      if (reached) continue;
      removed[e] = 1;
      tri_prune_dangling(edges, count, removed);
      changed = true;
    }
  }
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

// One pass of chaining; false when open chains leave points off every contour.
bool chain_pass(const TriEdge* edges, int32_t count, const uint8_t* removed, bool undirected,
                std::vector<std::vector<TriPoint>>* contours, std::vector<uint8_t>* reversed) {
  std::vector<uint8_t> used(count, 0);
  std::vector<TriPoint> open_points, chain;
  for (int32_t e = 0; e < count; ++e) {
    if (removed[e] || used[e]) continue;
    used[e] = 1;
    TriPoint start = edge_start(edges[e]), prev = start, cur = edge_end(edges[e]);
    chain.assign(1, start);
    bool closed = true;
    while (!same_point(cur, start)) {
      if (int32_t(chain.size()) > count) {
        closed = false;
        break;
      }
      int32_t best = -1;
      TriPoint best_end{};
      for (int32_t k = 0; k < count; ++k) {
        if (removed[k] || used[k]) continue;
        TriPoint end;
        if (same_point(edge_start(edges[k]), cur)) end = edge_end(edges[k]);
        else if (undirected && same_point(edge_end(edges[k]), cur)) end = edge_start(edges[k]);
        else continue;
        if (best < 0 || tri_segments_cross(cur, prev, end, best_end)) {
          best = k;
          best_end = end;
        }
      }
      if (best < 0) {
        closed = false;
        break;
      }
      used[best] = 1;
      chain.push_back(cur);
      prev = cur;
      cur = best_end;
    }
    if (!closed) {
      open_points.insert(open_points.end(), chain.begin(), chain.end());
      open_points.push_back(cur);
      continue;
    }
    if (chain.size() <= 2) continue;
    bool flip = tri_contour_area2(chain.data(), int32_t(chain.size())) < 0;
    if (flip) std::reverse(chain.begin(), chain.end());
    contours->push_back(chain);
    reversed->push_back(flip);
  }
  if (open_points.empty()) return true;
  std::vector<TriPoint> on_contours;
  for (const auto& c : *contours) on_contours.insert(on_contours.end(), c.begin(), c.end());
  std::sort(on_contours.begin(), on_contours.end(), point_key_less);
  for (TriPoint p : open_points)
    if (!std::binary_search(on_contours.begin(), on_contours.end(), p, point_key_less)) return false;
  return true;
}

}  // namespace

int tri_build_contours(const TriEdge* edges, int32_t count, PolySet* set) {
  tri_polyset_free(set);
  if (!edges || count <= 0) return 0;
  std::vector<uint8_t> removed(count, 0);
  tri_prune_dangling(edges, count, removed.data());
  tri_prune_open_edges(edges, count, removed.data());
  std::vector<std::vector<TriPoint>> chains;
  std::vector<uint8_t> reversed;
  if (!chain_pass(edges, count, removed.data(), false, &chains, &reversed)) {
    chains.clear();
    reversed.clear();
    if (!chain_pass(edges, count, removed.data(), true, &chains, &reversed)) return -1;
  }
  if (chains.empty()) return 0;
  set->contours = static_cast<Contour*>(std::calloc(chains.size(), sizeof(Contour)));
  if (!set->contours) return -1;
  set->contour_count = int32_t(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    Contour& c = set->contours[i];
    c.points = copy_out(chains[i]);
    if (!c.points) {
      tri_polyset_free(set);
      return -1;
    }
    c.count = int32_t(chains[i].size());
    c.reversed = reversed[i];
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

bool bridge_visible(const PolySet* set, const std::vector<int32_t>& rings, TriPoint p, TriPoint q) {
  for (int32_t r : rings) {
    const Contour& c = set->contours[r];
    for (int32_t i = 0; i < c.count; ++i) {
      TriPoint a = c.points[i], b = c.points[(i + 1) % c.count];
      if (same_point(a, p) || same_point(a, q) || same_point(b, p) || same_point(b, q)) continue;
      if (segments_meet(p, q, a, b)) return false;
    }
  }
  return true;
}

// Inside or on the boundary of the counter-clockwise triangle a, b, c.
bool in_triangle(TriPoint a, TriPoint b, TriPoint c, TriPoint p) {
  return cross3(a, b, p) >= 0 && cross3(b, c, p) >= 0 && cross3(c, a, p) >= 0;
}

// Ear clipping of one polygon whose vertices start at base; false when a scan finds no ear.
bool clip_ears(const std::vector<TriPoint>& poly, int32_t base, MeshOut* mesh) {
  std::vector<int32_t> left(poly.size());
  for (size_t i = 0; i < poly.size(); ++i) left[i] = int32_t(i);
  while (left.size() > 3) {
    size_t n = left.size();
    bool found = false;
    for (size_t k = 0; k < n && !found; ++k) {
      int32_t pi = left[(k + n - 1) % n], ii = left[k], qi = left[(k + 1) % n];
      TriPoint p = poly[pi], v = poly[ii], q = poly[qi];
      if (!(TriWide(int64_t(q.x) - p.x) * (int64_t(v.y) - p.y) < TriWide(int64_t(q.y) - p.y) * (int64_t(v.x) - p.x)))
        continue;
      bool ear = true;
      for (size_t m = 0; m < n && ear; ++m) {
        TriPoint o = poly[left[m]];
        if (same_point(o, p) || same_point(o, v) || same_point(o, q)) continue;
        if (in_triangle(p, v, q, o)) ear = false;
      }
      if (!ear) continue;
      mesh->add_triangle(base + pi, base + ii, base + qi);
      left.erase(left.begin() + k);
      found = true;
    }
    if (!found) return false;
  }
  if (left.size() == 3) mesh->add_triangle(base + left[0], base + left[1], base + left[2]);
  return true;
}

int32_t min_x(const Contour& c) {
  int32_t m = c.points[0].x;
  for (int32_t i = 1; i < c.count; ++i) m = std::min(m, c.points[i].x);
  return m;
}

// The working polygon of one outer contour with its holes bridged in; false
// when a hole has no visible bridge.
bool bridge_holes(const PolySet* set, int32_t outer, std::vector<TriPoint>* work) {
  const Contour& oc = set->contours[outer];
  work->assign(oc.points, oc.points + oc.count);
  std::vector<int32_t> holes;
  for (int32_t i = 0; i < set->contour_count; ++i)
    if (set->contours[i].hole && tri_find_parent_contour(set, i) == outer) holes.push_back(i);
  std::stable_sort(holes.begin(), holes.end(),
                   [&](int32_t a, int32_t b) { return min_x(set->contours[a]) < min_x(set->contours[b]); });
  std::vector<int32_t> rings(1, outer);
  rings.insert(rings.end(), holes.begin(), holes.end());
  for (int32_t h : holes) {
    const Contour& hc = set->contours[h];
    // The nearest visible pair; candidates are tried nearest first (ties in
    // scan order), which finds the same pair as a full scan with far fewer
    // visibility tests.
    struct Candidate {
      TriWide distance;
      int64_t p;
      int32_t q;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(work->size() * size_t(hc.count));
    for (size_t p = 0; p < work->size(); ++p) {
      for (int32_t q = 0; q < hc.count; ++q) {
        TriPoint a = (*work)[p], b = hc.points[q];
        TriWide dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
        candidates.push_back({dx * dx + dy * dy, int64_t(p), q});
      }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    int64_t best_p = -1, best_q = -1;
    for (const Candidate& c : candidates) {
      if (!bridge_visible(set, rings, (*work)[c.p], hc.points[c.q])) continue;
      best_p = c.p;
      best_q = c.q;
      break;
    }
    if (best_p < 0) return false;
    std::vector<TriPoint> next(work->begin(), work->begin() + best_p + 1);
    TriPoint p = (*work)[best_p], q = hc.points[best_q];
    bool touching = same_point(p, q);
    for (int32_t k = touching ? 1 : 0; k < hc.count; ++k) next.push_back(hc.points[(best_q + k) % hc.count]);
    if (!touching) next.push_back(q);
    next.push_back(p);
    next.insert(next.end(), work->begin() + best_p + 1, work->end());
    work->swap(next);
  }
  return true;
}

}  // namespace

int tri_ear_clip(PolySet* set) {
  int holes = tri_orient_contours(set);
  int64_t budget = 2 * int64_t(holes);
  for (int32_t i = 0; i < set->contour_count; ++i) budget += set->contours[i].count;
  if (budget < 3) return -1;
  MeshOut mesh;
  std::vector<TriPoint> work;
  bool ok = true;
  for (int32_t i = 0; i < set->contour_count && ok; ++i) {
    if (set->contours[i].hole) continue;
    if (!bridge_holes(set, i, &work)) {
      ok = false;
      break;
    }
    int32_t base = int32_t(mesh.vertices.size() / 2);
    for (TriPoint p : work) mesh.add_vertex(p);
    ok = clip_ears(work, base, &mesh);
  }
  if (!ok) {
    tri_polyset_free_mesh(set);
    return tri_slabs_y(set);
  }
  return store_mesh(set, mesh);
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

// Slabs over the given contours, appended to mesh; -1 when refused.
int slab_rings(const PolySet* set, const std::vector<int32_t>& rings, int axis, MeshOut* mesh) {
  std::vector<SlabEdge> edges;
  std::vector<int64_t> values;
  int64_t points = 0;
  for (int32_t r : rings) {
    const Contour& c = set->contours[r];
    points += c.count;
    for (int32_t i = 0; i < c.count; ++i) {
      TriPoint p = c.points[i], q = c.points[(i + 1) % c.count];
      int64_t pa = axis ? p.y : p.x, pb = axis ? p.x : p.y, qa = axis ? q.y : q.x, qb = axis ? q.x : q.y;
      values.push_back(pa);
      if (pa != qa) edges.push_back({pa, pb, qa, qb});
    }
  }
  if (points < 3) return -1;
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  int64_t slabs = int64_t(values.size()) - 1, e = int64_t(edges.size());
  if (slabs * (e / 2) * 2 - 1 > 0xFFFFF) return -1;
  int added = 0;
  std::vector<std::pair<int64_t, int32_t>> cut;
  for (int64_t s = 0; s < slabs; ++s) {
    int64_t a0 = values[s], a1 = values[s + 1], mid2 = a0 + a1;
    cut.clear();
    for (int32_t k = 0; k < int32_t(edges.size()); ++k)
      if (edges[k].a_min() * 2 < mid2 && mid2 < edges[k].a_max() * 2)
        cut.push_back({edges[k].b_at_doubled(mid2), k});
    std::sort(cut.begin(), cut.end());
    for (size_t k = 0; k + 1 < cut.size(); k += 2) {
      const SlabEdge &l = edges[cut[k].second], &r = edges[cut[k + 1].second];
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
      added += 2;
    }
  }
  return added;
}

std::vector<int32_t> all_rings(const PolySet* set) {
  std::vector<int32_t> rings(set->contour_count);
  for (int32_t i = 0; i < set->contour_count; ++i) rings[i] = i;
  return rings;
}

int32_t distinct_values(const Contour& c, bool y) {
  std::vector<int32_t> v(c.count);
  for (int32_t i = 0; i < c.count; ++i) v[i] = y ? c.points[i].y : c.points[i].x;
  std::sort(v.begin(), v.end());
  return int32_t(std::unique(v.begin(), v.end()) - v.begin());
}

}  // namespace

int tri_slabs_axis(PolySet* set, int axis) {
  MeshOut mesh;
  if (slab_rings(set, all_rings(set), axis ? 1 : 0, &mesh) < 0) {
    tri_polyset_free_mesh(set);
    return -1;
  }
  return store_mesh(set, mesh);
}

int tri_slabs_y(PolySet* set) { return tri_slabs_axis(set, 1); }

int tri_special(PolySet* set, int axis) {
  if (axis < -1 || axis > 1) return -1;
  tri_orient_contours(set);
  tri_polyset_free_mesh(set);
  if (axis >= 0) return tri_slabs_axis(set, axis);
  MeshOut mesh;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (c.hole) continue;
    std::vector<int32_t> rings(1, i);
    for (int32_t h = 0; h < set->contour_count; ++h)
      if (set->contours[h].hole && tri_find_parent_contour(set, h) == i) rings.push_back(h);
    int piece_axis = distinct_values(c, false) < distinct_values(c, true) ? 1 : 0;
    slab_rings(set, rings, piece_axis, &mesh);
  }
  return store_mesh(set, mesh);
}
