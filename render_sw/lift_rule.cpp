// The slope rule through a stack's index, in the renderer's arithmetic.
#include "render_sw/lift_rule.h"

#include <algorithm>

#include "core/fixcell.h"
#include "world/geometry.h"
#include "world/world.h"

int64_t sw_div_trunc(int64_t n, int64_t d) {
  // Below 2^52 both are exact doubles, and the correctly rounded quotient
  // lies nearer to the true one than to the next whole number past it, so
  // truncating it gives the integer quotient.
  constexpr int64_t kExact = int64_t{1} << 52;
  if (n > -kExact && n < kExact && d > -kExact && d < kExact)
    return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
  return n / d;
}

namespace {

int64_t away_from_zero(int64_t v) {
  if (v >= -4 && v <= 4) return v < 0 ? -4 : 4;
  return v;
}
// rounded(a x b) x 1024 / c, saturated as the rule saturates it.
int64_t scaled_ratio(int64_t a, int64_t b, int64_t c) {
  if (b == 0) return 0;
  constexpr int64_t kSmall = int64_t{1} << 31;
  if (a > -kSmall && a < kSmall && b > -kSmall && b < kSmall) return sw_div_trunc(fix_round_half_up(a * b) * 1024, c);
  __int128 p = (static_cast<__int128>(a) * b + 512) >> 10;
  __int128 q = p * 1024 / c;
  return q > INT64_MAX / 4 ? INT64_MAX / 4 : q < INT64_MIN / 4 ? INT64_MIN / 4 : static_cast<int64_t>(q);
}
bool straddles(int64_t a, int64_t b) { return (a < 0) != (b < 0); }
int64_t line_y_at(const WorldSlopeIndex::Entry& e, Fixed x) {
  if (e.y1 == e.y2) return e.y1;
  return e.y1 - scaled_ratio(int64_t{e.x1} - x, int64_t{e.y2} - e.y1, away_from_zero(int64_t{e.x2} - e.x1));
}
int64_t height_at_x(const WorldObject* w, Fixed x) {
  const Vertex* a = w->vertex1;
  const Vertex* b = w->vertex2;
  if (a->z == b->z) return a->z;
  return fix_saturate32(a->z - scaled_ratio(int64_t{a->x} - x, int64_t{b->z} - a->z, away_from_zero(int64_t{b->x} - a->x)));
}

}  // namespace

Fixed sw_lift_rule_at(const WorldSlopeIndex& index, Fixed x, Fixed y) {
  if (index.entries.empty() || x < index.first_x || x > index.last_x) return 0;
  size_t k = static_cast<size_t>(sw_div_trunc(int64_t{x} - index.first_x, index.width));
  using Entry = WorldSlopeIndex::Entry;
  const Entry* from = index.entries.data() + index.starts[k];
  const Entry* to = index.entries.data() + index.starts[k + 1];
  const int64_t spread = index.spread[k];
  // The nearest wall above (offset > 0) and below (<= 0), the first in the
  // rule's order among equals; the strip's walls are sorted by their least
  // y, so the search starts where they can be near the point and ends where
  // none further on can be nearer.
  const Entry* above = nullptr;
  int64_t above_y = 0;
  const int64_t reach = int64_t{y} - spread;
  for (const Entry* e = std::partition_point(from, to, [&](const Entry& q) { return q.low <= reach; });
       e != to && !(above && e->low > above_y); ++e) {
    if (!straddles(int64_t{e->x1} - x, int64_t{e->x2} - x)) continue;
    int64_t v = line_y_at(*e, x);
    if (v > y && (!above || v < above_y || (v == above_y && e->order < above->order))) above = e, above_y = v;
  }
  const Entry* below = nullptr;
  int64_t below_y = 0;
  for (const Entry* e = std::partition_point(from, to, [&](const Entry& q) { return q.low <= y; });
       e != from && !(below && e[-1].low + spread < below_y); --e) {
    const Entry& c = e[-1];
    if (!straddles(int64_t{c.x1} - x, int64_t{c.x2} - x)) continue;
    int64_t v = line_y_at(c, x);
    if (v <= y && (!below || v > below_y || (v == below_y && c.order < below->order))) below = &c, below_y = v;
  }
  if (!above || !below) return 0;
  // The two walls' heights at x, interpolated along y.
  int64_t z_above = height_at_x(above->wall, x), z_below = height_at_x(below->wall, x);
  int64_t e = above_y - y, f = below_y - y;
  return fix_saturate32(z_below - scaled_ratio(f, z_above - z_below, away_from_zero(e - f)));
}
