// The crossing cutter: pieces of the contours cut where a vertex lies
// inside one and where two cross, a crossing off whole coordinates moved
// to the nearest whole point.
#include "render_gl/tri_stages.h"

#include <algorithm>

#include "render_gl/tri_grid.h"

namespace {

struct PieceCut {
  int32_t piece;
  TriPoint at;
};

// Where p q crosses a b at one point inside both: that point, rounded to the
// nearest whole point (halves away from zero) when it is not one; false
// when they do not cross so.
bool crossing_point(TriPoint p, TriPoint q, TriPoint a, TriPoint b, TriPoint* at) {
  if (tri_orientation(p, q, a) * tri_orientation(p, q, b) >= 0 ||
      tri_orientation(a, b, p) * tri_orientation(a, b, q) >= 0)
    return false;
  TriWide rx = TriWide(q.x) - p.x, ry = TriWide(q.y) - p.y, sx = TriWide(b.x) - a.x, sy = TriWide(b.y) - a.y;
  TriWide den = rx * sy - ry * sx, num = (TriWide(a.x) - p.x) * sy - (TriWide(a.y) - p.y) * sx;
  if (den < 0) den = -den, num = -num;
  // p + (num / den) (q - p), each coordinate as a fraction over den.
  auto nearest = [&](int32_t base, TriWide step) {
    TriWide n = TriWide(base) * den + num * step;
    return int32_t(n >= 0 ? (2 * n + den) / (2 * den) : -((-2 * n + den) / (2 * den)));
  };
  *at = {nearest(p.x, rx), nearest(p.y, ry)};
  return true;
}

// Pair tests allowed per piece in the search for crossings; beyond them (a
// point where hundreds of walls meet, a great many crossings) the search
// gives up and so does the cut.
constexpr int64_t kCrossingTestsPerPiece = 256;

bool level(const TriPiece& p) { return p.a.y == p.b.y; }
bool upright(const TriPiece& p) { return p.a.x == p.b.x; }
bool on_an_axis(const TriPiece& p) { return level(p) || upright(p); }

bool row_less(TriPoint p, TriPoint q) { return p.y != q.y ? p.y < q.y : p.x < q.x; }

struct PiecePair {
  int32_t first, second;
};

// The cuts of the pieces along the axes where points lie inside them: the
// points sorted along each row and each column, a search each. A piece
// that runs along another is cut at the other's ends. False when memory
// runs out.
bool cut_along_axes(const TriArray<TriPiece>& pieces, TriArray<PieceCut>* cuts) {
  TriArray<TriPoint> by_row, by_col;
  if (!by_row.reserve(2 * pieces.size())) return false;
  for (const TriPiece& p : pieces) by_row.push(p.a), by_row.push(p.b);
  auto row_key = [](TriPoint p) { return tri_point_key({p.y, p.x}); };
  std::sort(by_row.begin(), by_row.end(), [&](TriPoint p, TriPoint q) { return row_key(p) < row_key(q); });
  by_row.resize(size_t(std::unique(by_row.begin(), by_row.end(), tri_same_point) - by_row.begin()));
  if (!by_col.append(by_row.data(), by_row.size())) return false;
  std::sort(by_col.begin(), by_col.end(), [](TriPoint p, TriPoint q) { return tri_point_key(p) < tri_point_key(q); });
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TriPiece& p = pieces[i];
    if (tri_same_point(p.a, p.b)) continue;
    bool row = level(p);
    if (!row && !upright(p)) continue;
    const TriArray<TriPoint>& line = row ? by_row : by_col;
    auto less = row ? row_less : tri_point_less;
    TriPoint lo = less(p.a, p.b) ? p.a : p.b, hi = less(p.a, p.b) ? p.b : p.a;
    for (const TriPoint* q = std::upper_bound(line.begin(), line.end(), lo, less); q != line.end() && less(*q, hi);
         ++q)
      if (!cuts->push({int32_t(i), *q})) return false;
  }
  return true;
}

// The cuts of the pieces off the axes where points lie inside them, through
// a grid of the points, each cell and each point looked at taking a test
// from tests_left. False when memory runs out.
bool cut_off_axes(const TriArray<TriPiece>& pieces, const TriBox& box, TriArray<PieceCut>* cuts, int64_t* tests_left) {
  size_t n = pieces.size();
  TriGrid points;
  points.shape(box.lo, box.hi, 2 * n);
  if (!points.allocate()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!points.add_point(int32_t(2 * i), pieces[i].a) || !points.add_point(int32_t(2 * i + 1), pieces[i].b))
      return false;
  auto end_of = [&](int32_t item) { return item % 2 ? pieces[size_t(item / 2)].b : pieces[size_t(item / 2)].a; };
  bool ok = true;
  for (size_t i = 0; i < n && ok && *tests_left >= 0; ++i) {
    TriPoint a = pieces[i].a, b = pieces[i].b;
    if (on_an_axis(pieces[i])) continue;
    points.for_each_segment_cell(a, b, [&](int64_t cell) {
      if (--*tests_left < 0) return false;
      return points.for_each_in_cell(cell, [&](int32_t item) {
        if (--*tests_left < 0) return false;
        TriPoint v = end_of(item);
        if (tri_same_point(v, a) || tri_same_point(v, b) || tri_cross3(a, b, v) != 0 || !tri_within_box(a, b, v))
          return true;
        return ok = cuts->push({int32_t(i), v});
      });
    });
  }
  return ok;
}

// Level and upright pieces that cross inside both: a sweep across x with
// the level pieces open over it listed by height, their counts in a Fenwick
// tree, so that an upright piece costs a count and a step for each height
// where an open piece crosses it. Each pair found takes a test from
// tests_left, and more than most_pairs take them all. False when memory
// runs out.
bool level_upright_crossings(const TriArray<TriPiece>& pieces, size_t most_pairs, TriArray<PiecePair>* pairs,
                             int64_t* tests_left) {
  struct Event {
    int64_t x;
    int32_t kind;  // 0 a level piece ends, 1 an upright piece, 2 a level piece begins
    int32_t piece;
  };
  TriArray<Event> events;
  TriArray<int64_t> heights;
  TriArray<int32_t> open;  // the level pieces open, by height, as a Fenwick tree
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TriPiece& p = pieces[i];
    if (tri_same_point(p.a, p.b)) continue;
    bool ok = true;
    if (level(p)) {
      ok = events.push({std::min(p.a.x, p.b.x), 2, int32_t(i)}) &&
           events.push({std::max(p.a.x, p.b.x), 0, int32_t(i)}) && heights.push(p.a.y);
    } else if (upright(p)) {
      ok = events.push({p.a.x, 1, int32_t(i)});
    }
    if (!ok) return false;
  }
  if (heights.empty()) return true;
  std::sort(heights.begin(), heights.end());
  heights.resize(size_t(std::unique(heights.begin(), heights.end()) - heights.begin()));
  if (!open.resize(heights.size() + 1)) return false;
  std::sort(events.begin(), events.end(), [](const Event& u, const Event& v) {
    return u.x != v.x ? u.x < v.x : u.kind != v.kind ? u.kind < v.kind : u.piece < v.piece;
  });
  auto slot = [&](int64_t y) { return size_t(std::lower_bound(heights.begin(), heights.end(), y) - heights.begin()); };
  // A Fenwick tree of the counts, from 1.
  auto add = [&](size_t k, int32_t d) {
    for (++k; k < open.size(); k += k & (~k + 1)) open[k] += d;
  };
  auto below = [&](size_t k) {  // open pieces at heights[0 .. k - 1]
    int64_t sum = 0;
    for (; k > 0; k -= k & (~k + 1)) sum += open[k];
    return sum;
  };
  // The first slot whose open pieces take the count below it past `count`.
  size_t top_bit = 1;
  while (top_bit * 2 < open.size()) top_bit *= 2;
  auto slot_past = [&](int64_t count) {
    size_t at = 0;
    for (size_t bit = top_bit; bit > 0; bit /= 2)
      if (at + bit < open.size() && open[at + bit] <= count) at += bit, count -= open[at];
    return at;
  };
  // The open pieces of each height, linked both ways.
  TriArray<int32_t> first_at, next, prev;
  if (!first_at.resize(heights.size()) || !next.resize(pieces.size()) || !prev.resize(pieces.size())) return false;
  for (int32_t& f : first_at) f = -1;
  for (const Event& e : events) {
    const TriPiece& p = pieces[size_t(e.piece)];
    if (e.kind != 1) {
      size_t at = slot(p.a.y);
      add(at, e.kind == 2 ? 1 : -1);
      int32_t i = e.piece;
      if (e.kind == 2) {
        prev[size_t(i)] = -1, next[size_t(i)] = first_at[at];
        if (first_at[at] >= 0) prev[size_t(first_at[at])] = i;
        first_at[at] = i;
      } else {
        if (prev[size_t(i)] >= 0) next[size_t(prev[size_t(i)])] = next[size_t(i)];
        else first_at[at] = next[size_t(i)];
        if (next[size_t(i)] >= 0) prev[size_t(next[size_t(i)])] = prev[size_t(i)];
      }
      continue;
    }
    int64_t y0 = std::min(p.a.y, p.b.y), y1 = std::max(p.a.y, p.b.y);
    size_t from = size_t(std::upper_bound(heights.begin(), heights.end(), y0) - heights.begin()), to = slot(y1);
    int64_t seen = below(from), last = below(to);
    while (seen < last) {
      size_t at = slot_past(seen);
      for (int32_t k = first_at[at]; k >= 0; k = next[size_t(k)], ++seen) {
        if (--*tests_left < 0 || pairs->size() >= most_pairs) return *tests_left = -1, true;
        if (!pairs->push({std::min(e.piece, k), std::max(e.piece, k)})) return false;
      }
    }
  }
  return true;
}

// Pairs of pieces, one of them off the axes, that cross inside both,
// through a grid of the pieces, each pair looked at taking a test from
// tests_left, and more than most_pairs found taking them all. False when
// memory runs out.
bool crossings_off_axes(const TriArray<TriPiece>& pieces, const TriBox& box, size_t most_pairs,
                        TriArray<PiecePair>* pairs, int64_t* tests_left) {
  size_t n = pieces.size();
  TriGrid lines;
  lines.shape_for_segments(box.lo, box.hi, n, [&](auto visit) {
    for (const TriPiece& p : pieces) visit(p.a, p.b);
  });
  if (!lines.allocate()) return false;
  for (size_t i = 0; i < n; ++i)
    if (!lines.add_segment(int32_t(i), pieces[i].a, pieces[i].b)) return false;
  TriArray<int32_t> in_cell;
  bool ok = true;
  for (int64_t cell = 0; cell < lines.cols * lines.rows && ok; ++cell) {
    in_cell.clear();
    lines.for_each_in_cell(cell, [&](int32_t i) { return ok = in_cell.push(i); });
    for (size_t x = 0; x < in_cell.size() && ok; ++x) {
      const TriPiece& p = pieces[size_t(in_cell[x])];
      for (size_t y = x + 1; y < in_cell.size() && ok; ++y) {
        const TriPiece& q = pieces[size_t(in_cell[y])];
        if (on_an_axis(p) && on_an_axis(q)) continue;
        if (--*tests_left < 0 || pairs->size() >= most_pairs) return *tests_left = -1, true;
        if (tri_orientation(p.a, p.b, q.a) * tri_orientation(p.a, p.b, q.b) < 0 &&
            tri_orientation(q.a, q.b, p.a) * tri_orientation(q.a, q.b, p.b) < 0)
          ok = pairs->push({std::min(in_cell[x], in_cell[y]), std::max(in_cell[x], in_cell[y])});
      }
    }
  }
  return ok;
}

}  // namespace

// One round of cutting: each piece at the vertices that lie inside it and
// where other pieces cross it; `cut` tells whether any piece was cut. 1, 0
// when the pieces cross more often than `crossings_left` (which the
// crossings found are taken from) or the search runs past its tests, -1
// when memory runs out.
int tri_cut_pieces(TriArray<TriPiece>* pieces, bool* cut, int64_t* crossings_left) {
  *cut = false;
  size_t n = pieces->size();
  TriBox box;
  bool any_off_axes = false;
  for (const TriPiece& p : *pieces) box.add(p.a), box.add(p.b), any_off_axes = any_off_axes || !on_an_axis(p);
  TriArray<PieceCut> cuts;
  TriArray<PiecePair> pairs;
  int64_t tests_left = kCrossingTestsPerPiece * int64_t(n) + 65536;
  // Pairs beyond a few times the crossings left (a pair can share several
  // cells) end the search as the tests running out do.
  size_t most_pairs = size_t(std::max<int64_t>(*crossings_left, 0)) * 4 + 64;
  if (!cut_along_axes(*pieces, &cuts) || !level_upright_crossings(*pieces, most_pairs, &pairs, &tests_left)) return -1;
  if (any_off_axes && (!crossings_off_axes(*pieces, box, most_pairs, &pairs, &tests_left) ||
                       (tests_left >= 0 && !cut_off_axes(*pieces, box, &cuts, &tests_left))))
    return -1;
  if (tests_left < 0) return 0;
  std::sort(pairs.begin(), pairs.end(),
            [](PiecePair u, PiecePair v) { return u.first != v.first ? u.first < v.first : u.second < v.second; });
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (k > 0 && pairs[k].first == pairs[k - 1].first && pairs[k].second == pairs[k - 1].second) continue;
    const TriPiece &p = (*pieces)[size_t(pairs[k].first)], &q = (*pieces)[size_t(pairs[k].second)];
    TriPoint at;
    if (!crossing_point(p.a, p.b, q.a, q.b, &at)) continue;
    if (--*crossings_left < 0) return 0;
    for (int32_t piece : {pairs[k].first, pairs[k].second}) {
      const TriPiece& c = (*pieces)[size_t(piece)];
      if (!tri_same_point(at, c.a) && !tri_same_point(at, c.b) && !cuts.push({piece, at})) return -1;
    }
  }
  if (cuts.empty()) return 1;
  *cut = true;
  // The cuts of each piece in order along it.
  std::sort(cuts.begin(), cuts.end(), [&](const PieceCut& u, const PieceCut& v) {
    if (u.piece != v.piece) return u.piece < v.piece;
    const TriPiece& c = (*pieces)[size_t(u.piece)];
    TriWide du = tri_dot3(c.a, c.b, u.at), dv = tri_dot3(c.a, c.b, v.at);
    return du != dv ? du < dv : tri_point_less(u.at, v.at);
  });
  TriArray<TriPiece> out;
  if (!out.reserve(n + cuts.size())) return -1;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    TriPoint from = (*pieces)[i].a;
    for (; k < cuts.size() && cuts[k].piece == int32_t(i); ++k) {
      if (tri_same_point(cuts[k].at, from)) continue;
      out.push({from, cuts[k].at});
      from = cuts[k].at;
    }
    if (!tri_same_point(from, (*pieces)[i].b)) out.push({from, (*pieces)[i].b});
  }
  pieces->swap(out);
  return 1;
}
