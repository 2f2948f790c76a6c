// Slabs: the floor cut at distinct coordinates into trapezoids, its edges
// paired by the even-odd rule in each slab.
#include "render_gl/tri_stages.h"

#include <algorithm>

namespace {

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

}  // namespace

// Slabs over the rings (even-odd), appended to mesh: the triangles added, -1
// when refused, kTriSlabMemory when memory runs out.
int tri_slab_rings(const TriRingView* rings, size_t ring_count, int axis, TriMeshOut* mesh) {
  TriArray<SlabEdge> edges;
  TriArray<int64_t> values;
  TriArray<SlabCut> cut;
  size_t points = 0;
  for (size_t r = 0; r < ring_count; ++r) points += size_t(std::max(rings[r].count, 0));
  if (points < 3) return -1;
  if (!edges.reserve(points) || !values.reserve(points) || !cut.reserve(points)) return kTriSlabMemory;
  for (size_t r = 0; r < ring_count; ++r) {
    const TriRingView& c = rings[r];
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
      if (mesh->failed) return kTriSlabMemory;
      added += 2;
    }
  }
  return added;
}

namespace {

// The axis with fewer distinct values over the ring (1: y), or -1 when memory runs out.
int fewer_values_axis(const TriRingView& ring) {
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

}  // namespace

// Slabs of rings whose first ring is an outer contour, cut along the axis
// with fewer distinct values on that contour: as tri_slab_rings.
int tri_slab_group(const TriRingView* rings, size_t ring_count, TriMeshOut* mesh) {
  int axis = fewer_values_axis(rings[0]);
  return axis < 0 ? kTriSlabMemory : tri_slab_rings(rings, ring_count, axis, mesh);
}
