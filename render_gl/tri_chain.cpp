// Chaining: the walls left after pruning walked into closed contours, each
// taking the sharpest right turn at every point.
#include "render_gl/tri_stages.h"

#include <algorithm>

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
int chain_pass(const TriEdgeGraph& g, int32_t count, const uint8_t* removed, bool undirected, bool close_by_turn,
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

// tri_build_contours, its chains closing by the turn at their start when
// `close_by_turn` is set (chain_pass).
int tri_chain_contours(const TriEdge* edges, int32_t count, bool close_by_turn, PolySet* set) {
  tri_polyset_free(set);
  if (!edges || count <= 0) return 0;
  TriEdgeGraph g;
  TriArray<uint8_t> removed;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !removed.resize(size_t(count)) || !degree.resize(g.point_count())) return -1;
  if (!tri_settle_copies(g, count, removed.data(), &degree)) return -1;
  Chains chains;
  int pass = chain_pass(g, count, removed.data(), false, close_by_turn, &chains);
  if (pass == 0) {
    pass = chain_pass(g, count, removed.data(), true, close_by_turn, &chains);
    if (pass > 0) ++tri_paths.undirected_chains;
  }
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

int tri_build_contours(const TriEdge* edges, int32_t count, PolySet* set) {
  return tri_chain_contours(edges, count, false, set);
}
