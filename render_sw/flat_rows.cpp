// The flat-span lists of a view's rows.
#include "render_sw/flat_rows.h"

#include <algorithm>

#include "core/msg.h"
#include "render_sw/lists.h"
#include "render_sw/scan.h"
#include "render_sw/sw.h"

namespace {

// Pixel rows (r0, r1] of a 22.10 interval [top, bottom).
void flat_rows(int32_t top, int32_t bottom, int32_t* r0, int32_t* r1) {
  *r0 = top >> 10;
  *r1 = bottom >> 10;
}

// The span pool ran out: the rows are filled with colour 1 by a fill record.
void fill_dropped_rows(int32_t first, int32_t last) { sw_add_fill_record((first - 1) * 1024, last * 1024, sw_span_region); }

FlatSpan* new_span() {
  if (!sw_span_next || sw_pool_full(sw_span_next >= sw_span_last)) return nullptr;
  return sw_span_next++;
}

// A fresh span for the row: the empty first span, or a new one (null when the
// pool is full).
FlatSpan* open_row_span(int32_t y) {
  FlatSpan* s = sw_row_current[y];
  if (!s->region) return s;
  FlatSpan* n = new_span();
  if (!n) return nullptr;
  *n = FlatSpan{};
  s->next = n;
  sw_row_current[y] = n;
  return n;
}

void record_row_interval(int32_t r0, int32_t r1, int32_t* lo, int32_t* hi) {
  *lo = std::max(r0 + 1, 0);
  *hi = std::min(r1, sw_view_rows - 1);
}

// ---- Flat rows by their edges ----
// The flat rows of a column are gathered while it is walked, as runs of rows
// of one region, and compared with the previous column's runs once it is
// done: a row that shows the same region in both keeps its span open without
// being visited, so the work follows the rows where a run's end moved. An
// open span's last column stays 0 until it is closed, which is also where a
// span still open at the scan's last column, column 0, ends. The spans come
// out as sw_rows_span would make them: each the whole run of columns in which
// its row shows its region.
struct RowRun {
  int32_t lo, hi;  // view rows, both included
  Region* region;
};
RowRun* runs_prev = nullptr;  // the previous column's runs, by row
RowRun* runs_cur = nullptr;   // this column's, in the walk's order until settled
int32_t runs_prev_count = 0, runs_cur_count = 0;
// Set for the rest of a scan once the span pool might not hold a column's new
// spans: every row is then settled as it is walked, as sw_rows_span does, so
// that what the pool refuses is refused in the same order.
bool rows_one_by_one = false;

void emit_flat_rows(int32_t r0, int32_t r1) {
  if (rows_one_by_one) {
    sw_rows_span(r0, r1);
    return;
  }
  int32_t lo, hi;
  record_row_interval(r0, r1, &lo, &hi);
  // The runs of a column are disjoint, so there are never more than its rows.
  if (lo > hi || runs_cur_count >= sw_list_rows) return;
  runs_cur[runs_cur_count++] = {lo, hi, sw_span_region};
}

void close_open_rows(int32_t from, int32_t to) {
  for (int32_t y = from; y <= to; ++y) sw_row_current[y]->last_col = sw_prev_col;
}

void open_rows(int32_t from, int32_t to, Region* region) {
  for (int32_t y = from; y <= to; ++y) {
    FlatSpan* n = open_row_span(y);
    if (!n) continue;  // not while the pool keeps a span for every row
    n->region = region;
    n->first_col = sw_scan_col;
    n->last_col = 0;
    n->mark = 0;
  }
}

}  // namespace

int sw_row_runs_alloc(int32_t rows) {
  runs_prev = static_cast<RowRun*>(mem_alloc(rows * sizeof(RowRun)));
  runs_cur = static_cast<RowRun*>(mem_alloc(rows * sizeof(RowRun)));
  return runs_prev && runs_cur ? 1 : 0;
}

void sw_row_runs_free() {
  runs_prev = mem_free(runs_prev);
  runs_cur = mem_free(runs_cur);
  runs_prev_count = runs_cur_count = 0;
}

void sw_rows_start_scan() {
  runs_prev_count = runs_cur_count = 0;
  rows_one_by_one = false;
}

// Before a column is walked: when fewer spans are left than the view has rows,
// the spans still open become spans that ended at the previous column, and
// rows are settled one by one from here on.
void sw_rows_check_room() {
  if (rows_one_by_one) return;
  if (sw_span_next && sw_span_last - sw_span_next >= sw_list_rows) return;
  for (const RowRun* r = runs_prev; r != runs_prev + runs_prev_count; ++r)
    for (int32_t y = r->lo; y <= r->hi; ++y) sw_row_current[y]->last_col = sw_prev_col;
  runs_prev_count = runs_cur_count = 0;
  rows_one_by_one = true;
}

// After a column is walked: its runs against the previous column's.
void sw_rows_settle_column() {
  if (rows_one_by_one) return;
  std::sort(runs_cur, runs_cur + runs_cur_count, [](const RowRun& a, const RowRun& b) { return a.lo < b.lo; });
  const RowRun* p = runs_prev;
  const RowRun* p_end = runs_prev + runs_prev_count;
  const RowRun* c = runs_cur;
  const RowRun* c_end = runs_cur + runs_cur_count;
  int32_t y = 0;
  while (p != p_end || c != c_end) {
    bool in_p = p != p_end && p->lo <= y;
    bool in_c = c != c_end && c->lo <= y;
    if (!in_p && !in_c) {
      y = std::min(p != p_end ? p->lo : INT32_MAX, c != c_end ? c->lo : INT32_MAX);
      continue;
    }
    // The rows from y to `last` lie in the same runs of both columns.
    int32_t last = INT32_MAX;
    if (p != p_end) last = std::min(last, in_p ? p->hi : p->lo - 1);
    if (c != c_end) last = std::min(last, in_c ? c->hi : c->lo - 1);
    bool same = in_p && in_c && p->region == c->region && c->region;
    if (!same && in_p) close_open_rows(y, last);
    if (!same && in_c) open_rows(y, last, c->region);
    y = last + 1;
    if (p != p_end && p->hi < y) ++p;
    if (c != c_end && c->hi < y) ++c;
  }
  std::swap(runs_prev, runs_cur);
  runs_prev_count = runs_cur_count;
  runs_cur_count = 0;
}

void sw_rows_settle_near(const WallEntry* e, int32_t top, int32_t bottom, int32_t ceil_row, int32_t floor_row) {
  int32_t r0, r1;
  if ((e->surface & SW_CEIL_FLAT) && top < std::min(ceil_row, bottom)) {
    flat_rows(top, std::min(ceil_row, bottom), &r0, &r1);
    emit_flat_rows(r0, r1);
  }
  if ((e->surface & SW_FLOOR_FLAT) && std::max(floor_row, top) < bottom) {
    flat_rows(std::max(floor_row, top), bottom, &r0, &r1);
    emit_flat_rows(r0, r1);
  }
}

void sw_rows_reset() {
  for (int32_t y = 0; y < sw_list_rows; ++y) {
    FlatSpan* s = &sw_span_pool[y];
    *s = FlatSpan{};
    sw_row_first[y] = sw_row_current[y] = s;
  }
  sw_span_next = sw_span_pool + sw_list_rows;
}

void sw_rows_span(int32_t r0, int32_t r1) {
  int32_t lo, hi;
  record_row_interval(r0, r1, &lo, &hi);
  int32_t dropped_hi = -1, dropped_lo = -1;
  for (int32_t y = hi; y >= lo; --y) {
    FlatSpan* s = sw_row_current[y];
    if (s->region == sw_span_region && s->region && s->last_col == sw_prev_col && s->last_col != 0) {
      s->last_col = sw_scan_col;
      continue;
    }
    FlatSpan* n = open_row_span(y);
    if (!n) {
      if (dropped_hi < 0) dropped_hi = y;
      dropped_lo = y;
      continue;
    }
    n->region = sw_span_region;
    n->first_col = n->last_col = sw_scan_col;
    n->mark = 0;
  }
  if (dropped_hi >= 0) fill_dropped_rows(dropped_lo, dropped_hi);
}

void sw_rows_open(int32_t r0, int32_t r1) {
  int32_t lo, hi;
  record_row_interval(r0, r1, &lo, &hi);
  int32_t dropped_hi = -1, dropped_lo = -1;
  for (int32_t y = hi; y >= lo; --y) {
    FlatSpan* s = sw_row_current[y];
    bool open = s->region && s->last_col == 0;
    if (open && s->region == sw_span_region) {
      s->mark = sw_scan_col;
      continue;
    }
    if (open) s->last_col = sw_prev_col;
    FlatSpan* n = open_row_span(y);
    if (!n) {
      if (dropped_hi < 0) dropped_hi = y;
      dropped_lo = y;
      continue;
    }
    n->region = sw_span_region;
    n->first_col = sw_scan_col;
    n->last_col = 0;
    n->mark = sw_scan_col;
  }
  if (dropped_hi >= 0) fill_dropped_rows(dropped_lo, dropped_hi);
}

namespace {
void close_rows(int32_t r0, int32_t r1, bool only_unmarked) {
  int32_t lo, hi;
  record_row_interval(r0, r1, &lo, &hi);
  for (int32_t y = hi; y >= lo; --y) {
    FlatSpan* s = sw_row_current[y];
    if (!s->region || s->last_col != 0) continue;
    if (only_unmarked && s->mark == sw_scan_col) continue;
    s->last_col = sw_prev_col;
  }
}
}  // namespace

void sw_rows_close(int32_t r0, int32_t r1) { close_rows(r0, r1, false); }
void sw_rows_close_rest(int32_t r0, int32_t r1) { close_rows(r0, r1, true); }
