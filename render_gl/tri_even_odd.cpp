// ---------------------------------------------------------------------------
// The floor by the even-odd rule
//
// Contours that touch inside an edge, run along one another or cross,
// contours that pass a point twice and pairs of contours that meet at two
// points or more are remade before they are cut into
// triangles: every edge is cut where a vertex lies inside it and where
// another edge crosses it, the pieces that lie on one another an even number
// of times cancel, and each piece left is turned so that the floor (the
// points inside an odd number of contours) lies on its left. Chained again,
// the pieces are the outlines and holes of the same floor, which meet at
// most at vertices; a contour that runs clockwise is a hole. Where two edges
// cross away from whole coordinates the nearest whole point takes the
// crossing's place, and the pieces are looked at again; crossings that this
// does not settle, or more crossings than the floor may take, leave the
// floor to strips.
#include "render_gl/tri_stages.h"

#include <algorithm>

#include "render_gl/tri_grid.h"
#include "render_gl/tri_probe.h"

namespace {

// The pieces that lie on one another an odd number of times, once each,
// and whether any cancelled. False when memory runs out.
bool cancel_pairs(TriArray<TriPiece>* pieces, bool* cancelled) {
  for (TriPiece& p : *pieces)
    if (tri_point_less(p.b, p.a)) std::swap(p.a, p.b);
  std::sort(pieces->begin(), pieces->end(), [](const TriPiece& u, const TriPiece& v) {
    return !tri_same_point(u.a, v.a) ? tri_point_less(u.a, v.a) : tri_point_less(u.b, v.b);
  });
  size_t kept = 0;
  *cancelled = false;
  for (size_t s = 0; s < pieces->size();) {
    size_t e = s + 1;
    while (e < pieces->size() && tri_same_point((*pieces)[e].a, (*pieces)[s].a) &&
           tri_same_point((*pieces)[e].b, (*pieces)[s].b))
      ++e;
    *cancelled = *cancelled || e - s > 1;
    if ((e - s) % 2) (*pieces)[kept++] = (*pieces)[s];
    s = e;
  }
  return pieces->resize(kept);
}

// Each piece turned so that the points inside an odd number of the pieces'
// rings lie on its left: the parity beside its middle, on its left, by the
// pieces that a ray from there crosses. False when memory runs out or the
// rays' budget is spent.
bool turn_floor_left(TriArray<TriPiece>* pieces, TriRayBudget* budget) {
  size_t n = pieces->size();
  TriBox box;
  for (const TriPiece& p : *pieces) box.add(p.a), box.add(p.b);
  TriRayLines lines;
  TriArray<uint8_t> flip;
  if (!flip.resize(n) || !lines.build(box.lo, box.hi, n, [&](auto visit) {
        for (size_t i = 0; i < n; ++i) visit((*pieces)[i].a, (*pieces)[i].b, int32_t(i));
      }))
    return false;
  auto probe_of = [&](size_t i) {
    TriPoint a = (*pieces)[i].a, b = (*pieces)[i].b;
    return TriProbe{int64_t(a.x) + b.x, int64_t(a.y) + b.y, -(int64_t(b.y) - a.y), int64_t(b.x) - a.x, 0, 1, 1, 0};
  };
  // Rays that would pass more entries than the budget holds are not cast.
  int64_t entries = 0;
  for (size_t i = 0; i < n; ++i) entries += lines.entries_passed(probe_of(i));
  if (entries > budget->entries_left) {
    budget->entries_left = -1;
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    bool odd = false;
    lines.walk(probe_of(i), budget, [&](const TriRayLines::Lay&, bool crosses) { return odd ^= crosses, true; });
    flip[i] = !odd;
  }
  if (budget->spent()) return false;
  for (size_t i = 0; i < n; ++i)
    if (flip[i]) std::swap((*pieces)[i].a, (*pieces)[i].b);
  return true;
}

// Contours meeting at this many points or more are remade whatever the
// pairs among them, rather than every pair of them looked at.
constexpr size_t kContoursAtAPointChecked = 8;

// Whether contours whose edges neither cross nor touch inside one another
// must still be remade: one that passes a point twice may loop there the
// other way round, or round a loop of its own; two that meet at two points
// or more may overlap, one's wall between those points running through the
// other while the rest of it lies outside, so that neither lies inside the
// other. 1 when they must, 0 when not, -1 when memory runs out.
int must_remake(const PolySet* set) {
  struct At {
    uint64_t key;
    int32_t contour;
  };
  TriArray<At> ats;
  for (int32_t i = 0; i < set->contour_count; ++i)
    for (int32_t k = 0; k < set->contours[i].count; ++k)
      if (!ats.push({tri_point_key(set->contours[i].points[k]), i})) return -1;
  std::sort(ats.begin(), ats.end(),
            [](const At& u, const At& v) { return u.key != v.key ? u.key < v.key : u.contour < v.contour; });
  TriArray<uint64_t> pairs;  // the two contours of each point where they meet, lower first
  for (size_t s = 0; s < ats.size();) {
    size_t e = s + 1;
    while (e < ats.size() && ats[e].key == ats[s].key) ++e;
    if (e - s > kContoursAtAPointChecked) return 1;
    for (size_t u = s; u < e; ++u)
      for (size_t v = u + 1; v < e; ++v) {
        if (ats[u].contour == ats[v].contour) return 1;
        if (!pairs.push(uint64_t(uint32_t(ats[u].contour)) << 32 | uint32_t(ats[v].contour))) return -1;
      }
    s = e;
  }
  std::sort(pairs.begin(), pairs.end());
  return std::adjacent_find(pairs.begin(), pairs.end()) != pairs.end() ? 1 : 0;
}

// Rounds of cutting after which crossings moved to whole points that still
// touch or cross others count as unsettled.
constexpr int kCuttingRounds = 4;

}  // namespace

int tri_remake_even_odd(const PolySet* set, PolySet* sub, int64_t crossings_left, TriRayBudget* budget) {
  TriArray<TriPiece> pieces;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    for (int32_t k = 0; k < c.count; ++k)
      if (!pieces.push({c.points[k], c.points[(k + 1) % c.count]})) return -1;
  }
  int meeting = must_remake(set);
  if (meeting < 0) return -1;
  // Until a round finds nothing to cut: cut at exact points only, the next
  // round nearly always finds nothing; a crossing moved may touch or cross
  // what lies near.
  bool changed = meeting == 1, cut = true;
  for (int round = 0; cut; ++round) {
    if (round == kCuttingRounds) return 3;
    int done = tri_cut_pieces(&pieces, &cut, &crossings_left);
    if (done <= 0) return done < 0 ? -1 : 3;
    changed = changed || cut;
  }
  bool cancelled = false;
  if (!cancel_pairs(&pieces, &cancelled)) return -1;
  if (!changed && !cancelled) return 0;
  if (pieces.empty()) return 2;
  if (!turn_floor_left(&pieces, budget)) return budget->spent() ? 3 : -1;
  TriArray<TriEdge> edges;
  if (!edges.reserve(pieces.size())) return -1;
  for (const TriPiece& p : pieces) edges.push({p.a.x, p.a.y, p.b.x, p.b.y});
  uint64_t refusals = tri_alloc_stats().refusals;
  int contours = tri_chain_contours(edges.data(), int32_t(edges.size()), true, sub);
  if (contours > 0) return 1;
  return tri_alloc_stats().refusals != refusals ? -1 : 2;
}

// The holes of remade contours, by their turn: clockwise ones, then turned
// round as orientation leaves them.
void tri_orient_by_turn(PolySet* sub) {
  for (int32_t i = 0; i < sub->contour_count; ++i) {
    Contour& c = sub->contours[i];
    c.hole = c.reversed;
    if (c.hole) std::reverse(c.points, c.points + c.count);
  }
}
