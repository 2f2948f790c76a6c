// The triangulation's uniform grid: its shape and cells.
#include "render_gl/tri_grid.h"

#include <cmath>

namespace {

// Rounds up, so a partial last cell still covers the box's edge: width 10 with size 4 gives 3
// columns.
void fit(TriGrid* g, int64_t width, int64_t height) {
  g->cols = (width + g->size - 1) / g->size;
  g->rows = (height + g->size - 1) / g->size;
}

}  // namespace

void TriGrid::shape(TriPoint lo, TriPoint hi, size_t items) {
  x0 = lo.x;
  y0 = lo.y;
  int64_t width = int64_t(hi.x) - lo.x + 1, height = int64_t(hi.y) - lo.y + 1;
  double target = double(items > 0 ? items : 1);
  double side = std::floor(std::sqrt(double(width) * double(height) / target));
  size = side < 1 ? 1 : side > double(int64_t(1) << 33) ? int64_t(1) << 33 : int64_t(side);
  fit(this, width, height);
  // Long and thin boxes: no more than about twice as many cells as items.
  while (double(cols) * double(rows) > 2 * target + 16) {
    // A box 1000 by 1 with 10 items starts at size 10 with 100 cells, over the limit of 36, and
    // ends at size 40 with 25.
    size *= 2;
    fit(this, width, height);
  }
  head.clear();
  entries.clear();
}

// Leaves `head` at its old length, so allocate() must follow before cells are used.
void TriGrid::coarsen() {
  int64_t width = cols * size, height = rows * size;
  size *= 2;
  fit(this, width, height);
}

bool TriGrid::allocate() {
  entries.clear();
  if (!head.resize(size_t(cols * rows))) return false;
  std::fill(head.begin(), head.end(), -1);
  return true;
}

// Copies each cell's list into consecutive entries, keeping its order; on failure the grid is
// unchanged.
bool TriGrid::freeze() {
  TriArray<Entry> laid;
  if (!laid.reserve(entries.size())) return false;
  for (size_t cell = 0; cell < head.size(); ++cell) {
    int32_t e = head[cell];
    if (e < 0) continue;
    head[cell] = int32_t(laid.size());
    // The link is the index after the entry being pushed; the cell's last one is then reset to -1,
    // or it would run into the next cell.
    for (; e >= 0; e = entries[size_t(e)].next) laid.push({entries[size_t(e)].item, int32_t(laid.size()) + 1});
    laid.back().next = -1;
  }
  entries.swap(laid);
  return true;
}
