// Which contours are holes: the contours that hold each one, by probe rays.
#include "render_gl/tri_probe.h"

#include <algorithm>

namespace {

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

}  // namespace

int tri_point_in_polygon(int64_t x2, int64_t y2, const TriPoint* points, int32_t count) {
  int inside = 0;
  for (int32_t i = 0, j = count - 1; i < count; j = i++) inside ^= crosses_right_of(x2, y2, points[j], points[i]);
  return inside;
}

int tri_find_parent_contour(const PolySet* set, int32_t index) {
  if (!set || index < 0 || index >= set->contour_count) return -1;
  const Contour& child = set->contours[index];
  if (child.count < 1) return -1;
  TriProbe probe = tri_probe_of(child);
  TriWide size = tri_contour_size(child);
  int best = -1;
  TriWide best_size = 0;
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (i == index || c.hole == child.hole) continue;
    TriWide area = tri_contour_size(c);
    if (!tri_holds_contour(tri_probe_side(c, probe), area, size)) continue;
    if (best < 0 || area < best_size) {
      best = i;
      best_size = area;
    }
  }
  return best;
}

namespace {

// The hole flag of every contour, by the parity of the contours that hold
// it whole, each compared with each.
void mark_holes_slowly(PolySet* set) {
  for (int32_t i = 0; i < set->contour_count; ++i) {
    const Contour& c = set->contours[i];
    if (c.count < 1) continue;
    TriProbe probe = tri_probe_of(c);
    TriWide size = tri_contour_size(c);
    int parity = 0;
    for (int32_t j = 0; j < set->contour_count; ++j)
      if (j != i &&
          tri_holds_contour(tri_probe_side(set->contours[j], probe), tri_contour_size(set->contours[j]), size))
        parity ^= 1;
    set->contours[i].hole = parity;
  }
}

bool mark_holes(PolySet* set, TriContourRays* rays) {
  if (!(rays->nested ? rays->find_nested_holders(set) : rays->find_holders(set))) return false;
  for (int32_t i = 0; i < set->contour_count; ++i) set->contours[i].hole = rays->held_count(i) % 2;
  return true;
}


}  // namespace

// Sets the hole flags (through rays when built) and turns the contours
// round: outer ones counter-clockwise, holes clockwise. The number of holes.
// When the rays' budget runs out, no contour is marked a hole.
int tri_orient_with(PolySet* set, TriContourRays* rays) {
  if (!rays || !mark_holes(set, rays)) {
    if (rays && rays->budget.spent()) {
      for (int32_t i = 0; i < set->contour_count; ++i) set->contours[i].hole = 0;
    } else {
      mark_holes_slowly(set);
    }
  }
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
// ray each; false when memory runs out or the rays' budget is spent.
bool tri_find_parents(const PolySet* set, TriContourRays* rays, TriArray<int32_t>* parent) {
  if (!parent->resize(size_t(set->contour_count)) || (!rays->found() && !rays->find_holders(set))) return false;
  const TriArray<TriWide>& area = rays->size;
  if (rays->nested_found) {
    // The holders, smallest first, one inside the next.
    for (int32_t i = 0; i < set->contour_count; ++i) {
      int32_t j = rays->innermost[size_t(i)];
      while (j >= 0 && set->contours[j].hole == set->contours[i].hole) j = rays->innermost[size_t(j)];
      (*parent)[size_t(i)] = j;
    }
    return true;
  }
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

int tri_orient_contours(PolySet* set) {
  TriContourRays rays;
  // Without memory for the rays, the contours are compared pair by pair.
  return tri_orient_with(set, rays.build(set) ? &rays : nullptr);
}
