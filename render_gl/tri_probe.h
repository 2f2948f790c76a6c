// Probe rays of the triangulation: a point just inside a contour and the
// even-odd count of what a ray from it crosses, through a grid of segments;
// the contours that hold each contour, found from one ray each.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>

#include "render_gl/tri_alloc.h"
#include "render_gl/tri_grid.h"
#include "render_gl/tri_stages.h"
#include "render_gl/triangulate.h"

// A point strictly inside a contour, beside the middle of its first edge:
// the doubled midpoint moved inward by an amount too small to reach any
// other line of the set, then up and to the right by still smaller ones, so
// that it lies on no edge and no vertex lies at its height. Each test below
// is decided by the first of those moves that makes a difference; all are
// exact. Of contours that touch but do not cross, one that holds the point
// holds the whole contour or lies inside it, touching it there: so the
// contours found to hold it (tri_holds_contour) are the same whichever edge
// comes first.
struct TriProbe {
  int64_t x2, y2;    // the midpoint, doubled
  int64_t nx, ny;    // inward: the edge's left normal on a counter-clockwise contour
  int64_t ux, uy;    // the smaller move ("up")
  int64_t rx, ry;    // the smallest ("right")
};

inline TriProbe tri_probe_of(const Contour& c) {
  TriPoint a = c.points[0], b = c.points[c.count > 1 ? 1 : 0];
  int64_t nx = -(int64_t(b.y) - a.y), ny = int64_t(b.x) - a.x;
  if (tri_contour_area2(c.points, c.count) < 0) nx = -nx, ny = -ny;
  return {int64_t(a.x) + b.x, int64_t(a.y) + b.y, nx, ny, 0, 1, 1, 0};
}

inline int tri_sign_of(TriWide v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// A point in 64 bits, as the probes see the plane turned.
struct TriWidePoint {
  int64_t x, y;
};

// The ways a ray can go from a probe: right, left, up and down.
enum TriRayWay { kTriRayRight, kTriRayLeft, kTriRayUp, kTriRayDown };

// The plane turned so that the way points right: half round for the ray to
// the left, a quarter turn either way for the rays up and down. Turning
// moves every point and the probe's moves alike, so a ray crosses the same
// segments in the turned plane as in the plane itself.
inline TriWidePoint tri_turned(TriWidePoint p, TriRayWay way) {
  switch (way) {
    case kTriRayLeft: return {-p.x, -p.y};
    case kTriRayUp: return {p.y, -p.x};
    case kTriRayDown: return {-p.y, p.x};
    default: return p;
  }
}
inline TriProbe tri_turned(const TriProbe& q, TriRayWay way) {
  TriWidePoint at = tri_turned(TriWidePoint{q.x2, q.y2}, way), n = tri_turned(TriWidePoint{q.nx, q.ny}, way);
  TriWidePoint u = tri_turned(TriWidePoint{q.ux, q.uy}, way), r = tri_turned(TriWidePoint{q.rx, q.ry}, way);
  return {at.x, at.y, n.x, n.y, u.x, u.y, r.x, r.y};
}

// Whether p lies above the probe (never level with it).
inline bool tri_above_probe(const TriProbe& q, TriWidePoint p) {
  int64_t dy = 2 * p.y - q.y2;
  if (dy) return dy > 0;
  if (q.ny) return q.ny < 0;
  if (q.uy) return q.uy < 0;
  return q.ry < 0;
}

// The even-odd rule's test for one edge: whether the segment a b crosses the
// ray from the probe to the right.
inline bool tri_probe_crosses(const TriProbe& q, TriWidePoint a, TriWidePoint b) {
  bool a_above = tri_above_probe(q, a);
  if (a_above == tri_above_probe(q, b)) return false;
  if (a_above) std::swap(a, b);  // upward from a to b
  // The probe lies left of the upward segment: (b - a) x (probe - a) > 0.
  TriWide dx = TriWide(b.x) - a.x, dy = TriWide(b.y) - a.y;
  int side = tri_sign_of(dx * (TriWide(q.y2) - 2 * TriWide(a.y)) - dy * (TriWide(q.x2) - 2 * TriWide(a.x)));
  if (!side) side = tri_sign_of(dx * q.ny - dy * q.nx);
  if (!side) side = tri_sign_of(dx * q.uy - dy * q.ux);
  if (!side) side = tri_sign_of(dx * q.ry - dy * q.rx);
  return side > 0;
}
inline bool tri_probe_crosses(const TriProbe& q, TriPoint a, TriPoint b) {
  return tri_probe_crosses(q, TriWidePoint{a.x, a.y}, TriWidePoint{b.x, b.y});
}

// Whether the doubled point lies on the segment a b.
inline bool tri_on_segment2(int64_t x2, int64_t y2, TriPoint a, TriPoint b) {
  int64_t ax = 2 * int64_t(a.x), ay = 2 * int64_t(a.y), bx = 2 * int64_t(b.x), by = 2 * int64_t(b.y);
  if (x2 < std::min(ax, bx) || x2 > std::max(ax, bx) || y2 < std::min(ay, by) || y2 > std::max(ay, by)) return false;
  return TriWide(bx - ax) * (y2 - ay) == TriWide(by - ay) * (x2 - ax);
}

// Segments in a grid for probe rays to walk: each cell lists the segments
// that pass through it, laid out twice, row after row for rays across and
// column after column for rays along, so that a ray reads memory in order.
// Each listing tells which of the cell's four neighbours list the segment
// too: the cells of a segment along one row, or one column, are a run, so
// a ray meets a segment first in the cell where it starts the run or where
// the ray starts, and nowhere else.
struct TriRayLines {
  struct Lay {
    TriPoint a, b;
    int32_t tag;    // what the segment belongs to
    uint8_t sides;  // the neighbours that list it too (kLeft ...)
  };
  static constexpr uint8_t kLeft = 1, kRight = 2, kBelow = 4, kAbove = 8;
  TriGrid grid;  // its shape only: the cells live in the layouts below
  TriArray<int32_t> row_start;  // cells row after row + 1 offsets into by_row
  TriArray<int32_t> col_start;  // cells column after column + 1 offsets into by_col
  TriArray<Lay> by_row, by_col;

  // Lays out the segments that each(visit) gives, one visit(a, b, tag)
  // each, over the box lo..hi that holds them. False when memory runs out.
  template <typename Each>
  bool build(TriPoint lo, TriPoint hi, size_t count, Each each) {
    grid.shape_for_segments(lo, hi, count, [&](auto visit) { each([&](TriPoint a, TriPoint b, int32_t) { visit(a, b); }); });
    struct Listing {
      int32_t cell;  // row after row
      int32_t segment;
      uint8_t sides;
    };
    TriArray<Listing> listed;
    TriArray<Lay> segments;
    bool ok = segments.reserve(count);
    int64_t cols = grid.cols, rows = grid.rows;
    each([&](TriPoint a, TriPoint b, int32_t tag) {
      if (!ok) return;
      int32_t s = int32_t(segments.size());
      ok = segments.push({a, b, tag, 0});
      int64_t r0 = grid.row2(2 * int64_t(std::min(a.y, b.y))), r1 = grid.row2(2 * int64_t(std::max(a.y, b.y)));
      // The segment's columns in the rows below, at and above the one laid.
      auto columns = [&](int64_t r, int64_t* c0, int64_t* c1) {
        *c0 = cols, *c1 = -1;
        if (r >= r0 && r <= r1) grid.segment_columns(a, b, r, c0, c1);
      };
      int64_t below[2], at[2], above[2];
      columns(r0 - 1, &below[0], &below[1]);
      columns(r0, &at[0], &at[1]);
      for (int64_t r = r0; r <= r1 && ok; ++r) {
        columns(r + 1, &above[0], &above[1]);
        for (int64_t c = at[0]; c <= at[1] && ok; ++c) {
          uint8_t sides = uint8_t((c > at[0] ? kLeft : 0) | (c < at[1] ? kRight : 0) |
                                  (below[0] <= c && c <= below[1] ? kBelow : 0) |
                                  (above[0] <= c && c <= above[1] ? kAbove : 0));
          ok = listed.push({int32_t(r * cols + c), s, sides});
        }
        below[0] = at[0], below[1] = at[1], at[0] = above[0], at[1] = above[1];
      }
    });
    size_t cells = size_t(cols * rows);
    if (!ok || !row_start.resize(cells + 1) || !col_start.resize(cells + 1) || !by_row.resize(listed.size()) ||
        !by_col.resize(listed.size()))
      return false;
    auto column_major = [&](int32_t cell) { return size_t((cell % cols) * rows + cell / cols); };
    for (const Listing& l : listed) {
      ++row_start[size_t(l.cell) + 1];
      ++col_start[column_major(l.cell) + 1];
    }
    for (size_t k = 0; k < cells; ++k) {
      row_start[k + 1] += row_start[k];
      col_start[k + 1] += col_start[k];
    }
    TriArray<int32_t> fill_row, fill_col;
    if (!fill_row.append(row_start.data(), cells) || !fill_col.append(col_start.data(), cells)) return false;
    for (const Listing& l : listed) {
      Lay lay = segments[size_t(l.segment)];
      lay.sides = l.sides;
      by_row[size_t(fill_row[size_t(l.cell)]++)] = lay;
      by_col[size_t(fill_col[column_major(l.cell)]++)] = lay;
    }
    return true;
  }

  // The way from cell (col, row) to the grid's side that passes the fewest
  // entries, each cell counting as one more; and how many entries it passes.
  TriRayWay cheapest(int64_t col, int64_t row, int64_t* entries = nullptr) const {
    const int32_t* across = row_start.data() + row * grid.cols;
    const int32_t* along = col_start.data() + col * grid.rows;
    int64_t passed[4] = {across[grid.cols] - across[col], across[col + 1] - across[0],
                         along[grid.rows] - along[row], along[row + 1] - along[0]};
    int64_t cells[4] = {grid.cols - col, col + 1, grid.rows - row, row + 1};
    int best = 0;
    for (int way = 1; way < 4; ++way)
      if (passed[way] + cells[way] < passed[best] + cells[best]) best = way;
    if (entries) *entries = passed[best];
    return TriRayWay(best);
  }
  // The entries that the ray from the probe passes.
  int64_t entries_passed(const TriProbe& probe) const {
    int64_t entries = 0;
    cheapest(grid.col2(probe.x2), grid.row2(probe.y2), &entries);
    return entries;
  }

  // Walks the probe's ray to the grid's side the way that meets the fewest
  // entries: visit(lay, crosses) once for each segment listed in a cell on
  // the way that reaches the ray's line, crosses telling whether it crosses
  // the ray. The probe lies within a hair of its doubled midpoint, so the
  // segments listed in the midpoint's cell and those beyond it are all the
  // ray can meet. visit returns false to stop, and so does the walk; so
  // does running past the budget, which each entry passed takes one from
  // (the walk then stops before the cell where it ran out).
  template <typename Visit>
  bool walk(const TriProbe& probe, TriRayBudget* budget, Visit visit) const {
    int64_t row = grid.row2(probe.y2), col = grid.col2(probe.x2);
    TriRayWay way = cheapest(col, row);
    bool across = way == kTriRayRight || way == kTriRayLeft;
    int64_t step = way == kTriRayRight || way == kTriRayUp ? 1 : -1;
    int64_t from = across ? col : row, last = step > 0 ? (across ? grid.cols : grid.rows) : -1;
    const int32_t* start = across ? row_start.data() + row * grid.cols : col_start.data() + col * grid.rows;
    const Lay* lays = across ? by_row.data() : by_col.data();
    uint8_t behind = way == kTriRayRight ? kLeft : way == kTriRayLeft ? kRight : way == kTriRayUp ? kBelow : kAbove;
    // The doubled coordinate across the ray's line, and that line's.
    int64_t line = across ? probe.y2 : probe.x2;
    TriProbe ray = tri_turned(probe, way);
    for (int64_t k = from; k != last; k += step) {
      int32_t e = start[k], end = start[k + 1];
      // The cell's entries at once: a walk that runs past the budget
      // anywhere in a cell counts as stopped before it.
      if ((budget->entries_left -= end - e) < 0) return false;
      for (; e < end; ++e) {
        const Lay& lay = lays[e];
        // Met in the cell behind already.
        if (k != from && (lay.sides & behind)) continue;
        // Only a segment that reaches the ray's line can cross the ray or
        // pass through the midpoint.
        int32_t lo = across ? std::min(lay.a.y, lay.b.y) : std::min(lay.a.x, lay.b.x);
        int32_t hi = across ? std::max(lay.a.y, lay.b.y) : std::max(lay.a.x, lay.b.x);
        if (2 * int64_t(lo) > line || 2 * int64_t(hi) < line) continue;
        TriWidePoint a = tri_turned(TriWidePoint{lay.a.x, lay.a.y}, way);
        TriWidePoint b = tri_turned(TriWidePoint{lay.b.x, lay.b.y}, way);
        if (!visit(lay, tri_probe_crosses(ray, a, b))) return false;
      }
    }
    return true;
  }

  // The segment that the probe's ray the given way crosses nearest the
  // probe, of those that accept(tag) takes, walking as walk() does but only
  // as far as the cell of the nearest crossing found: 1 with it in *hit and
  // whether it crosses the ray from its right to its left (upward when the
  // ray points right) in *leftward, 0 when the ray crosses none of them, -1
  // when two cross it at one point of its line, which the points of its
  // line alone do not tell apart, -2 when the walk would pass more than
  // `most` entries.
  template <typename Accept>
  int first_crossing(const TriProbe& probe, TriRayWay way, int64_t most, Accept accept, Lay* hit,
                     bool* leftward) const {
    int64_t row = grid.row2(probe.y2), col = grid.col2(probe.x2);
    bool across = way == kTriRayRight || way == kTriRayLeft;
    bool ahead = way == kTriRayRight || way == kTriRayUp;  // cells and coordinates grow along the ray
    int64_t step = ahead ? 1 : -1;
    int64_t from = across ? col : row, stop = ahead ? (across ? grid.cols : grid.rows) : -1;
    const int32_t* start = across ? row_start.data() + row * grid.cols : col_start.data() + col * grid.rows;
    const Lay* lays = across ? by_row.data() : by_col.data();
    uint8_t behind = way == kTriRayRight ? kLeft : way == kTriRayLeft ? kRight : way == kTriRayUp ? kBelow : kAbove;
    int64_t line = across ? probe.y2 : probe.x2;
    TriProbe ray = tri_turned(probe, way);
    // The nearest crossing so far, its doubled x in the turned plane num / den (den > 0).
    TriWide best_num = 0, best_den = 1;
    bool found = false, tie = false;
    for (int64_t k = from; ahead ? k < stop : k > stop; k += step) {
      if ((most -= start[k + 1] - start[k]) < 0) return -2;
      for (int32_t e = start[k], end = start[k + 1]; e < end; ++e) {
        const Lay& lay = lays[e];
        if (k != from && (lay.sides & behind)) continue;
        int32_t lo = across ? std::min(lay.a.y, lay.b.y) : std::min(lay.a.x, lay.b.x);
        int32_t hi = across ? std::max(lay.a.y, lay.b.y) : std::max(lay.a.x, lay.b.x);
        if (2 * int64_t(lo) > line || 2 * int64_t(hi) < line || !accept(lay.tag)) continue;
        TriWidePoint a = tri_turned(TriWidePoint{lay.a.x, lay.a.y}, way);
        TriWidePoint b = tri_turned(TriWidePoint{lay.b.x, lay.b.y}, way);
        if (!tri_probe_crosses(ray, a, b)) continue;
        // Where it meets the ray's line, doubled.
        TriWide dx = TriWide(b.x) - a.x, dy = TriWide(b.y) - a.y;
        TriWide num = 2 * TriWide(a.x) * dy + (TriWide(ray.y2) - 2 * TriWide(a.y)) * dx, den = dy;
        if (den < 0) num = -num, den = -den;
        if (found) {
          TriWide nearer = num * best_den - best_num * den;
          if (nearer == 0) tie = true;
          if (nearer >= 0) continue;
        }
        found = true, tie = false;
        best_num = num, best_den = den;
        *hit = lay;
        *leftward = tri_above_probe(ray, b);
        // Segments that cross nearer are listed in a cell up to the one
        // that holds this crossing.
        TriWide hi2 = -TriGrid::floor_div(-num, den);
        int64_t far2 = int64_t(ahead ? hi2 : -hi2);
        stop = (across ? grid.col2(far2) : grid.row2(far2)) + step;
      }
    }
    if (tie) return -1;
    return found ? 1 : 0;
  }

  void release() {
    row_start.reset();
    col_start.reset();
    by_row.reset();
    by_col.reset();
  }
};

// What one contour's edges tell of a probe.
struct TriProbeSide {
  bool holds = false;    // an odd number of them cross its ray
  bool through = false;  // one passes through its midpoint
  void add(const TriProbe& q, TriPoint a, TriPoint b) {
    holds ^= tri_probe_crosses(q, a, b);
    through = through || tri_on_segment2(q.x2, q.y2, a, b);
  }
};

inline TriWide tri_contour_size(const Contour& c) { return tri_wide_abs(tri_contour_area2(c.points, c.count)); }

// Whether a contour holds the probe's contour (of `size`): it holds the
// midpoint, or, where it passes through the midpoint, the probe, and is not
// the smaller (one that touches the contour from inside holds the probe
// too). A contour that crosses another holds it when it holds the midpoint.
inline bool tri_holds_contour(const TriProbeSide& side, TriWide holder_size, TriWide size) {
  return side.holds && (!side.through || holder_size >= size);
}

inline TriProbeSide tri_probe_side(const Contour& c, const TriProbe& q) {
  TriProbeSide side;
  for (int32_t i = 0, j = c.count - 1; i < c.count; j = i++) side.add(q, c.points[j], c.points[i]);
  return side;
}

// The boxes of contours in grids of cells that double in size from one
// level to the next, each box in the level where it spans at most two cells
// each way: the boxes that hold a point are among those listed in its cell
// at each level, and a point meets about as many others as boxes hold it.
// Each listing carries its box and its contour's walls, so that a point
// told apart from the boxes near it reads them in order, and only the
// contours whose box holds it are read.
struct TriBoxLevels {
  struct Box {
    TriPoint lo, hi;
    int32_t contour;
    int32_t count;  // its walls
    const TriPoint* points;
  };
  struct Level {
    TriGrid shape;            // its cells (x0, y0, size, cols, rows); no entries
    TriArray<int32_t> first;  // cells + 1 offsets into items
    TriArray<Box> items;
  };
  static constexpr int kLevelsMost = 40;
  Level levels[kLevelsMost];
  int level_count = 0;

  // The boxes lo[k]..hi[k] of the set's contours, over the box all..all_hi
  // that holds them. False when memory runs out.
  bool build(const PolySet* set, const TriPoint* lo, const TriPoint* hi, TriPoint all_lo, TriPoint all_hi) {
    size_t count = size_t(set->contour_count);
    TriGrid base;
    base.shape(all_lo, all_hi, count);
    level_count = 0;
    for (int64_t size = base.size;; size *= 2) {
      Level& l = levels[level_count++];
      l.shape.x0 = base.x0, l.shape.y0 = base.y0, l.shape.size = size;
      int64_t width = int64_t(all_hi.x) - all_lo.x + 1, height = int64_t(all_hi.y) - all_lo.y + 1;
      l.shape.cols = (width + size - 1) / size, l.shape.rows = (height + size - 1) / size;
      if (!l.first.resize(size_t(l.shape.cols * l.shape.rows) + 1)) return false;
      if ((l.shape.cols <= 2 && l.shape.rows <= 2) || level_count == kLevelsMost) break;
    }
    // Counted, then listed.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t k = 0; k < count; ++k) {
        Level* l = nullptr;
        int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
        for (int v = 0; v < level_count; ++v) {
          l = &levels[v];
          c0 = l->shape.col2(2 * int64_t(lo[k].x)), c1 = l->shape.col2(2 * int64_t(hi[k].x));
          r0 = l->shape.row2(2 * int64_t(lo[k].y)), r1 = l->shape.row2(2 * int64_t(hi[k].y));
          if (c1 - c0 <= 1 && r1 - r0 <= 1) break;
        }
        const Contour& c = set->contours[k];
        for (int64_t r = r0; r <= r1; ++r)
          for (int64_t col = c0; col <= c1; ++col) {
            size_t cell = size_t(r * l->shape.cols + col);
            if (pass == 0) ++l->first[cell + 1];
            else l->items[size_t(l->first[cell]++)] = {lo[k], hi[k], int32_t(k), c.count, c.points};
          }
      }
      for (int v = 0; v < level_count; ++v) {
        Level& l = levels[v];
        size_t cells = l.first.size() - 1;
        if (pass == 0) {
          for (size_t c = 0; c < cells; ++c) l.first[c + 1] += l.first[c];
          if (!l.items.resize(size_t(l.first[cells]))) return false;
        } else {
          // Each offset moved on to the next cell's start while listing.
          for (size_t c = cells; c > 0; --c) l.first[c] = l.first[c - 1];
          l.first[0] = 0;
        }
      }
    }
    return true;
  }

  // Calls fn(box) for every box that may hold the doubled point (and for a
  // few others); fn returns false to stop.
  template <typename Fn>
  bool for_each_near(int64_t x2, int64_t y2, Fn fn) const {
    for (int v = 0; v < level_count; ++v) {
      const Level& l = levels[v];
      size_t cell = size_t(l.shape.row2(y2) * l.shape.cols + l.shape.col2(x2));
      for (int32_t e = l.first[cell]; e < l.first[cell + 1]; ++e)
        if (!fn(l.items[size_t(e)])) return false;
    }
    return true;
  }

  void release() {
    for (int v = 0; v < level_count; ++v) {
      levels[v].first.reset();
      levels[v].items.reset();
    }
    level_count = 0;
  }
};

// Every contour edge of a set in a grid, so that the contours holding a point
// are found from the edges along one ray instead of every edge of the set.
// The edges are kept as point pairs: turning a contour round changes nothing.
struct TriContourRays {
  TriRayLines lines;
  TriRayBudget budget;
  // Per contour, during a walk: listed in `crossed`, crossed an odd number
  // of times, through the probe's midpoint.
  static constexpr uint8_t kListed = 1, kOdd = 2, kThrough = 4;
  TriArray<uint8_t> parity;
  TriArray<int32_t> crossed;    // the contours the walk crossed
  TriArray<const TriBoxLevels::Box*> near;  // the boxes that hold a probe
  TriArray<TriWide> size;       // per contour: its area, doubled, unsigned
  TriArray<uint8_t> counter_clockwise;  // per contour, as its points ran when built
  // Per contour: its box; and the boxes by where they lie.
  TriArray<TriPoint> box_lo, box_hi;
  TriBoxLevels boxes;

  // Contours of up to this many walls are told whether they hold a probe
  // by all their walls, those of more by the walls along its ray.
  static constexpr int32_t kWallsLooked = 32;

  // False when memory runs out.
  bool build(const PolySet* set) {
    TriBox box;
    size_t edges = 0, n = size_t(set->contour_count);
    if (!parity.resize(n) || !size.resize(n) || !box_lo.resize(n) || !box_hi.resize(n)) return false;
    for (int32_t i = 0; i < set->contour_count; ++i) {
      edges += size_t(std::max(set->contours[i].count, 0));
      TriBox own;
      for (int32_t k = 0; k < set->contours[i].count; ++k) own.add(set->contours[i].points[k]);
      box_lo[size_t(i)] = own.lo, box_hi[size_t(i)] = own.hi;
      if (own.any) box.add(own.lo), box.add(own.hi);
    }
    if (!counter_clockwise.resize(n)) return false;
    for (int32_t i = 0; i < set->contour_count; ++i) {
      TriWide area2 = tri_contour_area2(set->contours[i].points, set->contours[i].count);
      size[size_t(i)] = tri_wide_abs(area2);
      counter_clockwise[size_t(i)] = area2 > 0;
    }
    if (!boxes.build(set, box_lo.data(), box_hi.data(), box.lo, box.hi)) return false;
    return lines.build(box.lo, box.hi, edges, [&](auto visit) {
      for (int32_t i = 0; i < set->contour_count; ++i) {
        const Contour& c = set->contours[i];
        for (int32_t k = 0; k < c.count; ++k) visit(c.points[k], c.points[k + 1 < c.count ? k + 1 : 0], i);
      }
    });
  }

  // Gives the memory back once the contours are told apart.
  void release() {
    lines.release();
    boxes.release();
    box_lo.reset();
    box_hi.reset();
    parity.reset();
    crossed.reset();
    near.reset();
    size.reset();
    counter_clockwise.reset();
    depth.reset();
    innermost.reset();
    nested_found = false;
    held_first.reset();
    held.reset();
  }

  // The contours that hold each contour whole, by its probe: those of
  // contour i are held[held_first[i] .. held_first[i + 1] - 1]. Found once
  // (by find_holders) for the hole flags and the parents both.
  TriArray<int32_t> held_first, held;

  // Finds the holders of every contour; false, with none found, when memory
  // runs out or the budget is spent.
  bool find_holders(const PolySet* set) {
    held_first.clear();
    held.clear();
    size_t n = size_t(set->contour_count);
    // Rays that would pass more entries than the budget holds are not cast.
    TriArray<int64_t> passes;
    TriArray<uint64_t> order;  // by the probe's cell, then the contour
    if (!passes.resize(n) || !order.reserve(n)) return false;
    int64_t entries = 0;
    for (size_t i = 0; i < n; ++i) {
      const Contour& c = set->contours[i];
      if (c.count < 1) continue;
      TriProbe probe = tri_probe_of(c);
      entries += passes[i] = lines.entries_passed(probe);
      uint64_t cell = uint64_t(lines.grid.row2(probe.y2) * lines.grid.cols + lines.grid.col2(probe.x2));
      order.push(cell << 32 | i);
    }
    if (entries > budget.entries_left) {
      budget.entries_left = -1;
      return false;
    }
    // What the rays would pass is taken from the budget whichever way each
    // contour's holders are found.
    budget.entries_left -= entries;
    // Found cell after cell, so that probes near one another read the same
    // boxes and segments while they are at hand; then laid out in the
    // contours' order.
    std::sort(order.begin(), order.end());
    TriArray<int32_t> found_at, found;
    if (!held_first.resize(n + 1) || !found_at.resize(n)) return false;
    for (uint64_t key : order) {
      int32_t i = int32_t(key & 0xffffffffu);
      found_at[size_t(i)] = int32_t(held.size());
      if (!add_holders(set, i, passes[size_t(i)])) {
        held_first.clear();
        return false;
      }
      held_first[size_t(i) + 1] = int32_t(held.size()) - found_at[size_t(i)];
    }
    for (size_t i = 0; i < n; ++i) held_first[i + 1] += held_first[i];
    if (!found.resize(held.size())) {
      held_first.clear();
      return false;
    }
    for (size_t i = 0; i < n; ++i)
      std::copy(held.data() + found_at[i], held.data() + found_at[i] + (held_first[i + 1] - held_first[i]),
                found.data() + held_first[i]);
    held.swap(found);
    return true;
  }
  bool found() const { return nested_found || !held_first.empty(); }
  int32_t held_count(int32_t i) const {
    return nested_found ? depth[size_t(i)] : held_first[size_t(i) + 1] - held_first[size_t(i)];
  }

  // Set when the contours are known to be simple, to cross nowhere and to
  // meet one another at one corner at most (a floor that needs no remaking
  // by the even-odd rule): those that hold a contour then hold one another
  // in turn, and each is found from the next one out.
  bool nested = false;
  // Found so (by find_nested_holders): per contour, how many hold it, and
  // the smallest of them (-1 none); each holder's own is the next one out.
  bool nested_found = false;
  TriArray<int32_t> depth, innermost;

  // The entries that the probes' rays of the set would pass.
  int64_t holder_entries(const PolySet* set) const {
    int64_t entries = 0;
    for (int32_t i = 0; i < set->contour_count; ++i)
      if (set->contours[i].count > 0) entries += lines.entries_passed(tri_probe_of(set->contours[i]));
    return entries;
  }

  // The holders of every contour of nested contours (see `nested`), the
  // largest contours first: the ray from a contour's probe meets first, of
  // the contours larger than it, one that holds it (whose holders then hold
  // it too) or one that it lies beside (which the same contours hold); a
  // ray that meets none of them leaves it held by none. Where the nearest
  // crossing cannot be told, all the contours its ray crosses are looked at.
  // The budget is spent as find_holders spends it; false, with none found,
  // when memory runs out or the budget is spent.
  // How each nested contour's holders are known: not yet, from those of
  // the contour its ray meets first (beside it, or holding it), or found.
  enum : uint8_t { kNone, kBeside, kHeld, kFound };
  // Probes near more boxes than this are told apart by their rays.
  static constexpr int64_t kBoxesLooked = 16;

  // The holders in `held` kept for contour i as found.
  void keep_holders(int32_t i, TriArray<uint8_t>* link) {
    (*link)[size_t(i)] = kFound;
    depth[size_t(i)] = int32_t(held.size());
    int32_t& in = innermost[size_t(i)];
    for (int32_t j : held)
      if (in < 0 || size[size_t(j)] < size[size_t(in)] || (size[size_t(j)] == size[size_t(in)] && j < in)) in = j;
  }

  bool find_nested_holders(const PolySet* set) {
    size_t n = size_t(set->contour_count);
    int64_t entries = holder_entries(set);
    if (entries > budget.entries_left) {
      budget.entries_left = -1;
      return false;
    }
    budget.entries_left -= entries;
    // The contour each ray meets first, found cell after cell so that
    // probes near one another read the same segments while they are at
    // hand; then the holders, the largest contours first.
    TriArray<int32_t> met_first;
    TriArray<uint8_t> link;
    TriArray<uint64_t> by_cell;
    TriArray<int32_t> by_size;
    if (!depth.resize(n) || !innermost.resize(n) || !met_first.resize(n) || !link.resize(n) ||
        !by_cell.reserve(n) || !by_size.resize(n))
      return false;
    for (size_t i = 0; i < n; ++i) {
      depth[i] = 0, innermost[i] = -1, by_size[i] = int32_t(i);
      if (set->contours[i].count < 1) continue;
      TriProbe probe = tri_probe_of(set->contours[i]);
      by_cell.push(uint64_t(lines.grid.row2(probe.y2) * lines.grid.cols + lines.grid.col2(probe.x2)) << 32 | i);
    }
    std::sort(by_cell.begin(), by_cell.end());
    for (uint64_t key : by_cell) {
      int32_t i = int32_t(key & 0xffffffffu);
      TriProbe probe = tri_probe_of(set->contours[i]);
      // A probe near few boxes is told apart by them.
      held.clear();
      int asked = add_holders_by_boxes(i, probe, kBoxesLooked);
      if (asked < 0) return false;
      if (asked > 0) {
        keep_holders(i, &link);
        continue;
      }
      TriRayLines::Lay hit;
      bool leftward = false;
      TriWide own = size[size_t(i)];
      auto larger = [&](int32_t tag) { return size[size_t(tag)] > own; };
      // Out across the probe's edge the next contour out lies nearest,
      // most often; where that way passes more than the cheapest, the
      // cheapest is taken.
      int64_t entries_most = 0;
      TriRayWay cheapest = lines.cheapest(lines.grid.col2(probe.x2), lines.grid.row2(probe.y2), &entries_most);
      TriRayWay out = std::abs(probe.nx) >= std::abs(probe.ny) ? (probe.nx < 0 ? kTriRayRight : kTriRayLeft)
                                                               : (probe.ny < 0 ? kTriRayUp : kTriRayDown);
      int met = lines.first_crossing(probe, out, entries_most, larger, &hit, &leftward);
      if (met == -2) met = lines.first_crossing(probe, cheapest, entries_most, larger, &hit, &leftward);
      if (met > 0) {
        met_first[size_t(i)] = hit.tag;
        // A counter-clockwise contour lies on the left of its walls.
        link[size_t(i)] = leftward == (counter_clockwise[size_t(hit.tag)] != 0) ? kHeld : kBeside;
      } else if (met < 0) {
        held.clear();
        if (!add_holders_by_ray(i, probe)) return false;
        keep_holders(i, &link);
      }
    }
    held.clear();
    std::sort(by_size.begin(), by_size.end(), [&](int32_t u, int32_t v) {
      return size[size_t(u)] != size[size_t(v)] ? size[size_t(u)] > size[size_t(v)] : u < v;
    });
    for (int32_t i : by_size) {
      uint8_t how = link[size_t(i)];
      if (how != kBeside && how != kHeld) continue;
      int32_t j = met_first[size_t(i)];
      depth[size_t(i)] = depth[size_t(j)] + (how == kHeld ? 1 : 0);
      innermost[size_t(i)] = how == kHeld ? j : innermost[size_t(j)];
    }
    nested_found = true;
    return true;
  }

  // Appends the holders of contour i to `held`; false when memory runs out.
  // Only contours whose box holds the probe's midpoint can hold it: when
  // each of those has few walls, and asking them wall by wall looks at
  // fewer walls and boxes than the probe's ray passes, they are asked so;
  // else the ray is walked.
  bool add_holders(const PolySet* set, int32_t i, int64_t passes) {
    TriProbe probe = tri_probe_of(set->contours[i]);
    int asked = add_holders_by_boxes(i, probe, passes);
    return asked < 0 ? false : asked > 0 || add_holders_by_ray(i, probe);
  }

  // The holders of contour i appended to `held` from the boxes near its
  // probe, looking at no more than `looks` boxes and walls: 1, 0 when that
  // would take more (nothing is appended), -1 when memory runs out.
  int add_holders_by_boxes(int32_t i, const TriProbe& probe, int64_t looks) {
    near.clear();
    bool more = false, ok = true;
    boxes.for_each_near(probe.x2, probe.y2, [&](const TriBoxLevels::Box& box) {
      if (--looks < 0) return !(more = true);
      if (box.contour == i || 2 * int64_t(box.lo.x) > probe.x2 || 2 * int64_t(box.hi.x) < probe.x2 ||
          2 * int64_t(box.lo.y) > probe.y2 || 2 * int64_t(box.hi.y) < probe.y2)
        return true;
      if (box.count > kWallsLooked || (looks -= box.count) < 0) return !(more = true);
      return ok = near.push(&box);
    });
    if (!ok) return -1;
    if (more) return 0;
    for (const TriBoxLevels::Box* box : near) {
      TriProbeSide side;
      for (int32_t k = 0, j = box->count - 1; k < box->count; j = k++) side.add(probe, box->points[j], box->points[k]);
      if (side.holds && (!side.through || tri_holds_contour(side, size[size_t(box->contour)], size[size_t(i)])) &&
          !held.push(box->contour))
        return -1;
    }
    return 1;
  }

  bool add_holders_by_ray(int32_t i, const TriProbe& probe) {
    crossed.clear();
    bool ok = true;
    TriRayBudget unlimited;  // taken already
    lines.walk(probe, &unlimited, [&](const TriRayLines::Lay& seg, bool holds) {
      if (seg.tag == i) return true;
      bool through = tri_on_segment2(probe.x2, probe.y2, seg.a, seg.b);
      if (!holds && !through) return true;
      uint8_t& mark = parity[size_t(seg.tag)];
      if (!(mark & kListed) && !crossed.push(seg.tag)) return ok = false;
      mark = uint8_t((mark | kListed | (through ? kThrough : 0)) ^ (holds ? kOdd : 0));
      return true;
    });
    for (int32_t j : crossed) {
      uint8_t mark = parity[size_t(j)];
      TriProbeSide side;
      side.holds = mark & kOdd;
      side.through = mark & kThrough;
      if (ok && tri_holds_contour(side, size[size_t(j)], size[size_t(i)])) ok = held.push(j);
      parity[size_t(j)] = 0;
    }
    return ok;
  }
};

// Sets the hole flags (through rays when built) and turns the contours
// round: outer ones counter-clockwise, holes clockwise. The number of holes.
// When the rays' budget runs out, no contour is marked a hole.
int tri_orient_with(PolySet* set, TriContourRays* rays);
// The parent of every contour, as tri_find_parent_contour gives it, from one
// ray each; false when memory runs out or the rays' budget is spent.
bool tri_find_parents(const PolySet* set, TriContourRays* rays, TriArray<int32_t>* parent);
