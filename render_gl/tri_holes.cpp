// Hole joining: the holes of an outer contour joined into one working
// polygon, where they touch or by bridges.
#include "render_gl/tri_stages.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "render_gl/tri_grid.h"

// The rings of one outer contour (ring 0) and its holes (1 on, in the order
// they are joined). False when memory runs out.
bool tri_build_group(const PolySet* set, int32_t outer, const int32_t* holes, size_t hole_count, TriGroupRings* out) {
  out->points.clear();
  out->start.clear();
  for (size_t r = 0; r <= hole_count; ++r) {
    const Contour& c = set->contours[r == 0 ? outer : holes[r - 1]];
    if (!out->start.push(int32_t(out->points.size())) || !out->points.append(c.points, size_t(c.count))) return false;
  }
  return out->start.push(int32_t(out->points.size()));
}

namespace {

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
    return tri_inside_corner(at[size_t(prev[size_t(n)])], at[size_t(n)], at[size_t(next[size_t(n)])], q);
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

  const TriGroupRings& rings;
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

  explicit HoleJoiner(const TriGroupRings& r) : rings(r) {}

  static bool placed_less(const RingVertex& a, const RingVertex& b) { return tri_point_less(a.at, b.at); }

  // False when memory runs out.
  bool start() {
    size_t total = rings.points.size();
    TriBox box;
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
      if (!tri_inside_corner(rings.at(v->ring, v->index - 1), from, rings.at(v->ring, v->index + 1), to)) return false;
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
        return !tri_segment_blocks(p, q, segments[size_t(s)].a, segments[size_t(s)].b);
      });
    });
  }

  // The working nodes at p, lowest first; false when memory runs out.
  bool nodes_at(TriPoint p) {
    found.clear();
    bool ok = true;
    nodes.for_each_in_cell(nodes.cell_of(p), [&](int32_t n) {
      if (tri_same_point(work.at[size_t(n)], p)) ok = found.push(n);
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
      if (tri_point_less(rings.at(h, k), rings.at(h, best))) best = k;
    return best;
  }

  bool bridge_fits(int32_t p, TriPoint from) {
    TriPoint to = work.at[size_t(p)];
    return !tri_same_point(to, from) && work.inside_at(p, from) && leaves_into_floor(to, from) &&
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
    Nearest s{from, nodes.col2(2 * int64_t(from.x)), nodes.row2(2 * int64_t(from.y)), 0};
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
    int64_t row = edges.row2(2 * int64_t(from.y));
    for (int64_t col = edges.col2(2 * int64_t(from.x)); col >= 0; --col) {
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
        TriWide c1 = tri_cross3(u, v, p), c2 = tri_cross3(v, w, p), c3 = tri_cross3(w, u, p);
        return (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
      };
      return tri_same_point(p, a) || tri_same_point(p, b) || in(from, end, a) || in(from, end, b);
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
      TriWide steep_p = tri_wide_abs(TriWide(from.y) - p.y) * (TriWide(from.x) - q.x);
      TriWide steep_q = tri_wide_abs(TriWide(from.y) - q.y) * (TriWide(from.x) - p.x);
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

}  // namespace

// The working polygon of one group, its nodes in order from the outer
// contour's first point: 1, 0 when a hole cannot be joined, -1 when memory
// runs out. Once a hole is in, the holes that touch it follow at once, each
// at a point it shares: a cluster of touching holes needs one bridge at most.
int tri_join_holes(const TriGroupRings& rings, TriArray<TriPoint>* poly) {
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
