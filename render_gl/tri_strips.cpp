// Strips: the floor by the even-odd rule in level strips, for a floor whose
// exact cut would take too long (a great many crossings, rays that pass a
// great many walls) or whose crossings could not be settled. The strips run
// between the heights of the rings' vertices, and a strip where two walls
// cross is split at the crossing's height, as long as the triangles stay
// within a budget of quadrilaterals that grows with the walls; in each strip the walls that span its
// middle are paired by the even-odd rule, each pair a trapezoid. Where the
// vertices' heights are too many for the budget, strips take several of
// them at once and walls that end inside a strip are held at their end:
// the floor then follows its walls only roughly, but it is always there.
#include "render_gl/tri_stages.h"

#include <algorithm>

namespace {

// Quadrilaterals (two triangles each) a floor's strips may take: a few for
// each wall, and never more than kStripQuadsMost.
constexpr int64_t kStripQuadsFree = 4096;
constexpr int64_t kStripQuadsPerWall = 16;
constexpr int64_t kStripQuadsMost = int64_t(1) << 19;

struct StripEdge {
  TriPoint lo, hi;  // lo.y < hi.y

  // x at the doubled height y2, held to the edge's ends: num / den, den > 0.
  void x_at2(int64_t y2, TriWide* num, TriWide* den) const {
    y2 = std::clamp(y2, 2 * int64_t(lo.y), 2 * int64_t(hi.y));
    TriWide d = 2 * (TriWide(hi.y) - lo.y);
    *num = TriWide(lo.x) * d + (TriWide(y2) - 2 * TriWide(lo.y)) * (TriWide(hi.x) - lo.x);
    *den = d;
  }
};

// An edge cut across a strip: its x at the strip's middle, bottom and top.
struct StripCut {
  TriWide mid, bottom, top, den;
  double key;  // mid / den, near enough to sort by before the exact order
  int32_t edge;
};

inline int compare_fractions(TriWide n1, TriWide d1, TriWide n2, TriWide d2) {
  TriWide l = n1 * d2, r = n2 * d1;
  return l < r ? -1 : l > r ? 1 : 0;
}

// num / den to the nearest whole number, halves away from zero (den > 0).
int32_t nearest(TriWide num, TriWide den) {
  return int32_t(num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den)));
}

struct Strips {
  const TriArray<StripEdge>& edges;
  TriMeshOut* mesh;
  int64_t splits_left;  // quadrilaterals that splitting strips may still add
  TriArray<StripCut> cut;
  int added = 0;

  // The edges among `open` that span the middle of the strip y0 .. y1, by
  // their x there; false when memory runs out.
  bool cut_strip(const TriArray<int32_t>& open, int64_t y0, int64_t y1) {
    cut.clear();
    int64_t mid2 = y0 + y1;
    for (int32_t k : open) {
      const StripEdge& e = edges[size_t(k)];
      if (2 * int64_t(e.lo.y) >= mid2 || mid2 >= 2 * int64_t(e.hi.y)) continue;
      StripCut c;
      e.x_at2(mid2, &c.mid, &c.den);
      TriWide den;
      e.x_at2(2 * y0, &c.bottom, &den);
      e.x_at2(2 * y1, &c.top, &den);
      c.key = double(c.mid) / double(c.den);
      c.edge = k;
      if (!cut.push(c)) return false;
    }
    std::sort(cut.begin(), cut.end(),
              [](const StripCut& u, const StripCut& v) { return u.key != v.key ? u.key < v.key : u.edge < v.edge; });
    // The exact order: the near one leaves few out of place, each near where it belongs.
    auto less = [](const StripCut& u, const StripCut& v) {
      int c = compare_fractions(u.mid, u.den, v.mid, v.den);
      return c ? c < 0 : u.edge < v.edge;
    };
    for (size_t k = 1; k < cut.size(); ++k)
      for (size_t j = k; j > 0 && less(cut[j], cut[j - 1]); --j) std::swap(cut[j], cut[j - 1]);
    return true;
  }

  // The height strictly inside y0 .. y1 at which to split the strip, or y0
  // when its edges keep their order from bottom to top.
  int64_t split_height(int64_t y0, int64_t y1) const {
    for (size_t k = 0; k + 1 < cut.size(); ++k) {
      const StripCut &u = cut[k], &v = cut[k + 1];
      if (compare_fractions(u.bottom, u.den, v.bottom, v.den) <= 0 && compare_fractions(u.top, u.den, v.top, v.den) <= 0)
        continue;
      if (y1 - y0 < 2) return y0;
      // Where the two edges' lines cross: p + t (q - p), t = num / den.
      const StripEdge &e = edges[size_t(u.edge)], &f = edges[size_t(v.edge)];
      TriWide rx = TriWide(e.hi.x) - e.lo.x, ry = TriWide(e.hi.y) - e.lo.y;
      TriWide sx = TriWide(f.hi.x) - f.lo.x, sy = TriWide(f.hi.y) - f.lo.y;
      TriWide den = rx * sy - ry * sx, num = (TriWide(f.lo.x) - e.lo.x) * sy - (TriWide(f.lo.y) - e.lo.y) * sx;
      int64_t at = (y0 + y1) / 2;
      if (den != 0) {
        if (den < 0) den = -den, num = -num;
        TriWide y = TriWide(e.lo.y) * den + num * ry;
        if (y > TriWide(y0) * den && y < TriWide(y1) * den) at = nearest(y, den);
      }
      return std::clamp(at, y0 + 1, y1 - 1);
    }
    return y0;
  }

  // The trapezoids of the strip as cut; false when memory runs out.
  bool fill_strip(int64_t y0, int64_t y1) {
    for (size_t k = 0; k + 1 < cut.size(); k += 2) {
      const StripCut &l = cut[k], &r = cut[k + 1];
      int32_t l0 = nearest(l.bottom, l.den), r0 = nearest(r.bottom, r.den);
      int32_t l1 = nearest(l.top, l.den), r1 = nearest(r.top, r.den);
      // Walls that cross inside a strip left unsplit meet at its side.
      if (l0 > r0) l0 = r0 = int32_t((int64_t(l0) + r0) / 2);
      if (l1 > r1) l1 = r1 = int32_t((int64_t(l1) + r1) / 2);
      if (l0 == r0 && l1 == r1) continue;
      int32_t v = mesh->add_vertex({l0, int32_t(y0)});
      mesh->add_vertex({r0, int32_t(y0)});
      mesh->add_vertex({r1, int32_t(y1)});
      mesh->add_vertex({l1, int32_t(y1)});
      if (l0 != r0) mesh->add_triangle(v, v + 1, v + 2), ++added;
      if (l1 != r1) mesh->add_triangle(v, v + 2, v + 3), ++added;
      if (mesh->failed) return false;
    }
    return true;
  }

  // The strip y0 .. y1 over the edges `open`, split where its edges cross
  // while the budget lasts; false when memory runs out.
  bool strip(const TriArray<int32_t>& open, int64_t y0, int64_t y1, TriArray<int64_t>* stack) {
    stack->clear();
    if (!stack->push(y1)) return false;
    int64_t from = y0;
    while (!stack->empty()) {
      int64_t to = stack->back();
      if (!cut_strip(open, from, to)) return false;
      int64_t at = splits_left > 0 ? split_height(from, to) : from;
      if (at > from) {
        splits_left -= int64_t(open.size() / 2) + 1;
        if (!stack->push(at)) return false;
        continue;
      }
      if (!fill_strip(from, to)) return false;
      from = to;
      stack->resize(stack->size() - 1);
    }
    return true;
  }
};

}  // namespace

int tri_strip_rings(const TriRingView* rings, size_t ring_count, TriMeshOut* mesh) {
  TriArray<StripEdge> edges;
  TriArray<int64_t> heights;
  for (size_t r = 0; r < ring_count; ++r) {
    const TriRingView& c = rings[r];
    for (int32_t i = 0; i < c.count; ++i) {
      TriPoint p = c.points[i], q = c.points[(i + 1) % c.count];
      if (!heights.push(p.y)) return kTriSlabMemory;
      if (p.y == q.y) continue;
      if (!edges.push(p.y < q.y ? StripEdge{p, q} : StripEdge{q, p})) return kTriSlabMemory;
    }
  }
  int64_t budget = std::min(kStripQuadsMost, kStripQuadsFree + kStripQuadsPerWall * int64_t(heights.size()));
  std::sort(heights.begin(), heights.end());
  heights.resize(size_t(std::unique(heights.begin(), heights.end()) - heights.begin()));
  if (heights.size() < 2 || edges.size() < 2) return -1;
  // The edges over each gap between neighbouring heights.
  size_t gaps = heights.size() - 1;
  TriArray<int64_t> over;
  if (!over.resize(gaps + 1)) return kTriSlabMemory;
  auto height_index = [&](int64_t y) {
    return size_t(std::lower_bound(heights.begin(), heights.end(), y) - heights.begin());
  };
  for (const StripEdge& e : edges) ++over[height_index(e.lo.y)], --over[height_index(e.hi.y)];
  int64_t quads = 0;
  for (size_t g = 0; g < gaps; ++g) {
    if (g) over[g] += over[g - 1];
    quads += over[g] / 2;
  }
  // Too many: strips of several gaps each, as many as the budget allows
  // with each costing the most edges over any of its gaps.
  TriArray<int64_t> bounds;
  size_t group = 1;
  while (quads > budget && group < gaps) {
    group = group * 2;
    quads = 0;
    for (size_t g = 0; g < gaps; g += group) {
      int64_t most = 0;
      for (size_t k = g; k < std::min(gaps, g + group); ++k) most = std::max(most, over[k]);
      quads += most / 2;
    }
  }
  for (size_t g = 0; g < gaps; g += group)
    if (!bounds.push(heights[g])) return kTriSlabMemory;
  if (!bounds.push(heights[gaps])) return kTriSlabMemory;
  // A sweep up the strips with the edges that overlap each.
  TriArray<int32_t> order, open;
  TriArray<int64_t> stack;
  if (!order.resize(edges.size())) return kTriSlabMemory;
  for (size_t k = 0; k < edges.size(); ++k) order[k] = int32_t(k);
  std::sort(order.begin(), order.end(), [&](int32_t u, int32_t v) {
    return edges[size_t(u)].lo.y != edges[size_t(v)].lo.y ? edges[size_t(u)].lo.y < edges[size_t(v)].lo.y : u < v;
  });
  Strips strips{edges, mesh, budget - quads, {}, 0};
  size_t next = 0;
  for (size_t s = 0; s + 1 < bounds.size(); ++s) {
    int64_t y0 = bounds[s], y1 = bounds[s + 1];
    size_t kept = 0;
    for (int32_t k : open)
      if (edges[size_t(k)].hi.y > y0) open[kept++] = k;
    open.resize(kept);
    for (; next < order.size() && edges[size_t(order[next])].lo.y < y1; ++next)
      if (!open.push(order[next])) return kTriSlabMemory;
    if (!strips.strip(open, y0, y1, &stack)) return kTriSlabMemory;
  }
  return strips.added;
}
