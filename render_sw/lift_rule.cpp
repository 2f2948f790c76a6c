// The slope rule through a stack's index, in the renderer's arithmetic.
#include "render_sw/lift_rule.h"

#include <algorithm>

#include "core/fixcell.h"
#include "world/records/heights.h"
#include "world/records/world.h"

namespace {

bool straddles(int64_t a, int64_t b) { return (a < 0) != (b < 0); }
template <typename Entry>
int64_t line_y_at(const Entry& e, Fixed x) {
  if (e.y1 == e.y2) return e.y1;
  return world_slope_line_at(e.x1, e.y1, e.x2, e.y2, x);
}
int64_t height_at_x(const WorldObject* w, Fixed x) {
  const Vertex* a = w->vertex1;
  const Vertex* b = w->vertex2;
  if (a->z == b->z) return a->z;
  return fix_saturate32(world_slope_line_at(a->x, a->z, b->x, b->z, x));
}

// The lift at the point from the walls of its strip or slab, sorted by their
// least y there, no line's y varying by more than `spread` over it: the
// nearest wall above (offset > 0) and below (<= 0), the first in the rule's
// order among equals. The search starts where walls can be near the point
// and ends where none further on can be nearer. In a slab every wall
// straddles x.
// The first entry whose least y lies above v, found without branches.
template <typename Entry>
const Entry* first_above(const Entry* from, const Entry* to, int64_t v) {
  size_t n = static_cast<size_t>(to - from);
  while (n > 1) {
    size_t half = n / 2;
    from = from[half - 1].low <= v ? from + half : from;
    n -= half;
  }
  return from + (n == 1 && from->low <= v);
}
// A wall's height at x (height_at_x), from the table's copy of its ends.
int64_t height_at_x(const SwLiftTable::Entry& e, Fixed x) {
  if (e.z1 == e.z2) return e.z1;
  return fix_saturate32(world_slope_line_at(e.x1, e.z1, e.x2, e.z2, x));
}
int64_t height_at_x(const WorldSlopeIndex::Entry& e, Fixed x) { return height_at_x(e.wall, x); }

template <bool kSlab, typename Entry>
Fixed lift_between(const Entry* from, const Entry* to, int64_t spread, Fixed x, Fixed y) {
  const Entry* above = nullptr;
  int64_t above_y = 0;
  const int64_t reach = int64_t{y} - spread;
  const Entry* start = first_above(from, to, reach);
  for (const Entry* e = start; e != to && !(above && e->low > above_y); ++e) {
    if (!kSlab && !straddles(int64_t{e->x1} - x, int64_t{e->x2} - x)) continue;
    int64_t v = line_y_at(*e, x);
    if (v > y && (!above || v < above_y || (v == above_y && e->order < above->order))) above = e, above_y = v;
  }
  const Entry* below = nullptr;
  int64_t below_y = 0;
  // The first entry above y lies at or after the first above y - spread.
  const Entry* past = start;
  while (past != to && past->low <= y) ++past;
  for (const Entry* e = past; e != from && !(below && e[-1].low + spread < below_y); --e) {
    const Entry& c = e[-1];
    if (!kSlab && !straddles(int64_t{c.x1} - x, int64_t{c.x2} - x)) continue;
    int64_t v = line_y_at(c, x);
    if (v <= y && (!below || v > below_y || (v == below_y && c.order < below->order))) below = &c, below_y = v;
  }
  if (!above || !below) return 0;
  // The two walls' heights at x, interpolated along y.
  int64_t z_above = height_at_x(*above, x), z_below = height_at_x(*below, x);
  return world_slope_between(above_y - y, below_y - y, z_above, z_below);
}

}  // namespace

Fixed sw_lift_rule_at(const WorldSlopeIndex& index, Fixed x, Fixed y) {
  if (index.entries.empty() || x < index.first_x || x > index.last_x) return 0;
  size_t k = static_cast<size_t>(fix_div_trunc(int64_t{x} - index.first_x, index.width));
  const WorldSlopeIndex::Entry* entries = index.entries.data();
  return lift_between<false>(entries + index.starts[k], entries + index.starts[k + 1], index.spread[k], x, y);
}

void sw_lift_table_build(SwLiftTable* t, const WorldSlopeIndex& index) {
  auto same = [](const SwLiftTable::Wall& a, const WorldSlopeIndex::Wall& b) {
    return a.wall == b.wall && a.x1 == b.x1 && a.y1 == b.y1 && a.z1 == b.z1 && a.x2 == b.x2 && a.y2 == b.y2 &&
           a.z2 == b.z2;
  };
  if (t->built && t->ends.size() == index.ends.size() &&
      std::equal(t->ends.begin(), t->ends.end(), index.ends.begin(), same))
    return;
  t->ends.clear();
  for (const WorldSlopeIndex::Wall& w : index.ends) t->ends.push_back({w.wall, w.x1, w.y1, w.z1, w.x2, w.y2, w.z2});
  t->built = true;
  t->slabs = false;
  t->bounds.clear();
  t->starts.clear();
  t->entries.clear();
  t->spread.clear();
  t->bucket_slab.clear();
  // A wall straddles x for x from its smaller x + 1 to its larger x.
  size_t walls = 0;
  for (const SwLiftTable::Wall& w : t->ends) {
    int64_t lo = std::min(w.x1, w.x2), hi = std::max(w.x1, w.x2);
    if (lo == hi) continue;
    t->bounds.push_back(lo + 1);
    t->bounds.push_back(hi + 1);
    ++walls;
  }
  std::vector<int64_t>& b = t->bounds;
  std::sort(b.begin(), b.end());
  b.erase(std::unique(b.begin(), b.end()), b.end());
  if (!walls) return;
  const size_t slab_count = b.size() - 1;
  auto slab_of = [&](int64_t v) { return static_cast<size_t>(std::lower_bound(b.begin(), b.end(), v) - b.begin()); };
  size_t total = 0;
  for (const SwLiftTable::Wall& w : t->ends) {
    int64_t lo = std::min(w.x1, w.x2), hi = std::max(w.x1, w.x2);
    if (lo != hi) total += slab_of(hi + 1) - slab_of(lo + 1);
  }
  // Long walls over many slabs: the index's strips serve.
  if (total > 8 * walls) return;
  t->starts.assign(slab_count + 1, 0);
  t->spread.assign(slab_count, 0);
  auto each_slab = [&](auto f) {
    uint32_t order = 0;
    for (const SwLiftTable::Wall& w : t->ends) {
      int64_t lo = std::min(w.x1, w.x2), hi = std::max(w.x1, w.x2);
      if (lo == hi) continue;
      for (size_t i = slab_of(lo + 1), end = slab_of(hi + 1); i < end; ++i) f(i, w, order);
      ++order;
    }
  };
  each_slab([&](size_t i, const SwLiftTable::Wall&, uint32_t) { ++t->starts[i + 1]; });
  for (size_t i = 1; i < t->starts.size(); ++i) t->starts[i] += t->starts[i - 1];
  t->entries.resize(t->starts.back());
  std::vector<uint32_t> next(t->starts.begin(), t->starts.end() - 1);
  each_slab([&](size_t i, const SwLiftTable::Wall& w, uint32_t order) {
    SwLiftTable::Entry e{0, order, w.x1, w.y1, w.x2, w.y2, w.z1, w.z2};
    int64_t first = line_y_at(e, static_cast<Fixed>(b[i])), last = line_y_at(e, static_cast<Fixed>(b[i + 1] - 1));
    e.low = std::min(first, last);
    t->entries[next[i]++] = e;
    t->spread[i] = std::max(t->spread[i], first > last ? first - last : last - first);
  });
  for (size_t i = 0; i < slab_count; ++i)
    std::sort(t->entries.begin() + t->starts[i], t->entries.begin() + t->starts[i + 1],
              [](const SwLiftTable::Entry& p, const SwLiftTable::Entry& q) {
                return p.low != q.low ? p.low < q.low : p.order < q.order;
              });
  // Buckets of one width, a power of two about as wide as a slab, each
  // naming the slab its first x lies in.
  int64_t range = b.back() - b.front();
  t->bucket_shift = 0;
  while ((int64_t{1} << (t->bucket_shift + 1)) * static_cast<int64_t>(slab_count) <= range) ++t->bucket_shift;
  size_t buckets = static_cast<size_t>((range - 1) >> t->bucket_shift) + 1;
  t->bucket_slab.resize(buckets);
  size_t slab = 0;
  for (size_t j = 0; j < buckets; ++j) {
    int64_t x = b.front() + (static_cast<int64_t>(j) << t->bucket_shift);
    while (slab + 1 < slab_count && b[slab + 1] <= x) ++slab;
    t->bucket_slab[j] = static_cast<uint32_t>(slab);
  }
  t->slabs = true;
}

Fixed sw_lift_table_at(const SwLiftTable& t, const WorldSlopeIndex& index, Fixed x, Fixed y) {
  if (!t.slabs) return sw_lift_rule_at(index, x, y);
  const std::vector<int64_t>& b = t.bounds;
  // No wall straddles an x outside the slabs.
  if (x < b.front() || x >= b.back()) return 0;
  size_t i = t.bucket_slab[static_cast<size_t>((int64_t{x} - b.front()) >> t.bucket_shift)];
  while (b[i + 1] <= x) ++i;
  const SwLiftTable::Entry* entries = t.entries.data();
  return lift_between<true>(entries + t.starts[i], entries + t.starts[i + 1], t.spread[i], x, y);
}
