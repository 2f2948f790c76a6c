// A uniform grid of square cells over a box, for the triangulation to find
// the points or segments near a place without looking at all of them. Each
// cell lists the items added to it; a segment is listed in every cell it
// passes through. Items can be added at any time and are never removed.
// Memory stays linear in the items: there are about as many cells as items,
// and the cells are made coarser until the segments' cells are few enough.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "render_gl/tri_alloc.h"
#include "render_gl/triangulate.h"

struct TriGrid {
  struct Entry {
    int32_t item;
    int32_t next;  // the entry added before it to the same cell, -1 none
  };

  int64_t x0 = 0, y0 = 0;  // the box's lowest corner
  int64_t size = 1;        // the cells' side
  int64_t cols = 1, rows = 1;
  TriArray<int32_t> head;  // per cell: its last entry, -1 none
  TriArray<Entry> entries;

  // Cells for about `items` items over the box lo..hi, none allocated yet.
  void shape(TriPoint lo, TriPoint hi, size_t items);
  // Twice the cell side, for segments that would pass through too many cells.
  void coarsen();
  // As shape, then coarser until the segments that each(visit) gives, one
  // visit(a, b) each, pass through no more than about eight cells an item.
  // A segment passes through at most |dx| / size + |dy| / size + 3 cells.
  template <typename Each>
  void shape_for_segments(TriPoint lo, TriPoint hi, size_t items, Each each) {
    shape(lo, hi, items);
    double reach = 0;
    each([&](TriPoint a, TriPoint b) { reach += std::fabs(double(b.x) - a.x) + std::fabs(double(b.y) - a.y); });
    while (reach / double(size) + 3 * double(items) > 8 * double(items) + 1024) coarsen();
  }
  // The cells, all empty; false when memory runs out.
  bool allocate();
  // The entries laid out cell after cell, each cell's in the order they are
  // walked, so that walking along cells reads memory in order. Entries can
  // still be added. False when memory runs out (the grid is then as it was).
  bool freeze();

  // The column or row of a doubled coordinate (x2 / 2), kept inside the grid.
  // A doubled coordinate of any point of i32 coordinates, the box's corner
  // and the cells' side all fit in 64 bits, and so do their differences.
  int64_t col2(int64_t x2) const { return clamped_floor_div(x2 - 2 * x0, 2 * size, cols); }
  int64_t row2(int64_t y2) const { return clamped_floor_div(y2 - 2 * y0, 2 * size, rows); }
  int64_t cell_of(TriPoint p) const { return row2(2 * int64_t(p.y)) * cols + col2(2 * int64_t(p.x)); }

  // False when memory runs out.
  bool add_to_cell(int64_t cell, int32_t item) {
    if (!entries.push({item, head[size_t(cell)]})) return false;
    head[size_t(cell)] = int32_t(entries.size() - 1);
    return true;
  }
  bool add_point(int32_t item, TriPoint p) { return add_to_cell(cell_of(p), item); }
  bool add_segment(int32_t item, TriPoint a, TriPoint b) {
    bool ok = true;
    for_each_segment_cell(a, b, [&](int64_t cell) { return ok = add_to_cell(cell, item); });
    return ok;
  }
  // Calls fn(item) for every item of the cell; fn returns false to stop, and
  // so does the walk.
  template <typename Fn>
  bool for_each_in_cell(int64_t cell, Fn fn) const {
    for (int32_t e = head[size_t(cell)]; e >= 0; e = entries[size_t(e)].next)
      if (!fn(entries[size_t(e)].item)) return false;
    return true;
  }
  // As for_each_in_cell, dropping from the cell on the way the items that
  // gone(item) says are gone for good.
  template <typename Gone, typename Fn>
  bool for_each_in_cell_dropping(int64_t cell, Gone gone, Fn fn) {
    int32_t* link = &head[size_t(cell)];
    while (*link >= 0) {
      Entry& e = entries[size_t(*link)];
      if (gone(e.item)) {
        *link = e.next;
        continue;
      }
      if (!fn(e.item)) return false;
      link = &e.next;
    }
    return true;
  }
  // Every cell of the box lo..hi, row by row.
  template <typename Fn>
  bool for_each_in_box(TriPoint lo, TriPoint hi, Fn fn) const {
    int64_t c0 = col2(2 * int64_t(lo.x)), c1 = col2(2 * int64_t(hi.x));
    int64_t r0 = row2(2 * int64_t(lo.y)), r1 = row2(2 * int64_t(hi.y));
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t c = c0; c <= c1; ++c)
        if (!for_each_in_cell(r * cols + c, fn)) return false;
    return true;
  }
  // Every cell that a point of the segment a b lies in (a few more at most),
  // each once: row by row, the columns that the part of the segment within
  // the row reaches.
  template <typename Fn>
  bool for_each_segment_cell(TriPoint a, TriPoint b, Fn fn) const {
    int64_t r0 = row2(2 * int64_t(std::min(a.y, b.y))), r1 = row2(2 * int64_t(std::max(a.y, b.y)));
    for (int64_t r = r0; r <= r1; ++r) {
      int64_t c0 = cols, c1 = -1;
      segment_columns(a, b, r, &c0, &c1);
      for (int64_t c = c0; c <= c1; ++c)
        if (!fn(r * cols + c)) return false;
    }
    return true;
  }
  // Every cell that a point of the triangle a b c lies in, each once: row by
  // row, the columns between the leftmost and the rightmost that its sides
  // reach within the row (a thin triangle across many cells meets few), or
  // all of its box when that is a few columns wide, which costs less.
  template <typename Fn>
  bool for_each_triangle_cell(TriPoint a, TriPoint b, TriPoint c, Fn fn) const {
    int64_t r0 = row2(2 * int64_t(std::min({a.y, b.y, c.y}))), r1 = row2(2 * int64_t(std::max({a.y, b.y, c.y})));
    int64_t b0 = col2(2 * int64_t(std::min({a.x, b.x, c.x}))), b1 = col2(2 * int64_t(std::max({a.x, b.x, c.x})));
    for (int64_t r = r0; r <= r1; ++r) {
      int64_t c0 = b0, c1 = b1;
      if (b1 - b0 >= 4) {
        c0 = cols, c1 = -1;
        segment_columns(a, b, r, &c0, &c1);
        segment_columns(b, c, r, &c0, &c1);
        segment_columns(c, a, r, &c0, &c1);
      }
      for (int64_t k = c0; k <= c1; ++k)
        if (!fn(r * cols + k)) return false;
    }
    return true;
  }
  // Widens c0..c1 to the columns that the part of the segment a b within
  // row r reaches (its closed band, so that no point of it is missed).
  void segment_columns(TriPoint a, TriPoint b, int64_t r, int64_t* c0, int64_t* c1) const {
    // Within 2^29 of the origin every sum of products below fits in 64 bits.
    constexpr int64_t kNarrow = int64_t(1) << 29;
    auto narrow = [](int64_t v) { return v >= -kNarrow && v <= kNarrow; };
    if (narrow(a.x) && narrow(a.y) && narrow(b.x) && narrow(b.y) && narrow(x0) && narrow(y0) && size <= kNarrow)
      segment_columns_in<int64_t>(a, b, r, c0, c1);
    else
      segment_columns_in<TriWide>(a, b, r, c0, c1);
  }
  template <typename T>
  void segment_columns_in(TriPoint a, TriPoint b, int64_t r, int64_t* c0, int64_t* c1) const {
    if (a.y > b.y || (a.y == b.y && a.x > b.x)) std::swap(a, b);
    T lo = std::max<T>(a.y, T(y0) + T(r) * size);
    T hi = std::min<T>(b.y, T(y0) + T(r + 1) * size);
    if (lo > hi) return;
    int64_t from, to;
    T dx = T(b.x) - a.x, dy = T(b.y) - a.y;
    if (dy == 0) {
      from = col2(2 * int64_t(a.x));
      to = col2(2 * int64_t(b.x));
    } else {
      // x = num / dy at the ends of the part within the band.
      T n0 = T(a.x) * dy + (lo - a.y) * dx, n1 = T(a.x) * dy + (hi - a.y) * dx;
      if (n0 > n1) std::swap(n0, n1);
      if constexpr (sizeof(T) == sizeof(int64_t)) {
        from = clamped_floor_div(n0 - T(x0) * dy, T(size) * dy, cols);
        to = clamped_floor_div(n1 - T(x0) * dy, T(size) * dy, cols);
      } else {
        from = clamp(floor_div(n0 - T(x0) * dy, T(size) * dy), cols);
        to = clamp(floor_div(n1 - T(x0) * dy, T(size) * dy), cols);
      }
    }
    *c0 = std::min(*c0, from);
    *c1 = std::max(*c1, to);
  }

  // floor(n / d) kept within 0 .. count - 1, for d > 0 and (count + 3) d
  // within 64 bits: estimated in floating point, which lands within a
  // hair of n / d wherever the result is not clamped, then made exact.
  // Division in integers takes many times longer.
  static int64_t clamped_floor_div(int64_t n, int64_t d, int64_t count) {
    double estimate = double(n) / double(d);
    if (estimate < -2) return 0;
    if (estimate > double(count) + 2) return count - 1;
    int64_t q = int64_t(estimate);
    while (q * d > n) --q;
    while ((q + 1) * d <= n) ++q;
    return clamp64(q, count);
  }
  static int64_t floor_div64(int64_t n, int64_t d) {
    int64_t q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
  }
  static int64_t clamp64(int64_t v, int64_t count) { return v < 0 ? 0 : v >= count ? count - 1 : v; }
  static int64_t floor_div(int64_t n, int64_t d) { return floor_div64(n, d); }
  static int64_t clamp(int64_t v, int64_t count) { return clamp64(v, count); }
  static TriWide floor_div(TriWide n, TriWide d) {
    // Most values fit in 64 bits, where division is many times faster.
    if (n > INT64_MIN && n <= INT64_MAX && d > INT64_MIN && d <= INT64_MAX) {
      int64_t n64 = int64_t(n), d64 = int64_t(d), q = n64 / d64;
      return (n64 % d64 != 0 && ((n64 < 0) != (d64 < 0))) ? q - 1 : q;
    }
    TriWide q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
  }
  static int64_t clamp(TriWide v, int64_t count) { return v < 0 ? 0 : v >= count ? count - 1 : int64_t(v); }
};
