// Visibility of one view: transform, projection, column scan, draw records and
// flat spans.
#include "render_sw/visibility.h"

#include <algorithm>
#include <cstdlib>

#include "core/fixcell.h"
#include "core/msg.h"
#include "render_sw/image.h"
#include "render_sw/marks.h"
#include "render_sw/sw.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/move.h"
#include "world/world.h"

WallEntry* sw_entry_pool = nullptr;
WallEntry* sw_entry_next = nullptr;
WallEntry* sw_entry_last = nullptr;
DrawRecord* sw_record_pool = nullptr;
DrawRecord* sw_record_next = nullptr;
DrawRecord* sw_record_last = nullptr;
FlatSpan* sw_span_pool = nullptr;
FlatSpan* sw_span_next = nullptr;
FlatSpan* sw_span_last = nullptr;
WallEntry** sw_col_start = nullptr;
DrawRecord** sw_col_first = nullptr;
DrawRecord** sw_col_last = nullptr;
FlatSpan** sw_row_first = nullptr;
FlatSpan** sw_row_current = nullptr;
WallEntry* sw_entry_list = nullptr;
DrawRecord* sw_fill_list = nullptr;
WallEntry* sw_draw_first = nullptr;
int sw_lists_valid = 0;

int32_t sw_scan_col = 0, sw_prev_col = 0;
WallEntry* sw_active = nullptr;
Region* sw_span_region = nullptr;
int32_t sw_last_scale = 0;

namespace {

// Columns, rows and NEXUS of the pools' allocation.
int32_t alloc_width = 0, alloc_height = 0, alloc_nexus = 0;
// A pool ran out since the pools were allocated (the console was told).
bool pool_ran_out = false;

// Whether a pool is full; the first time one is, the console says why part
// of the view is left out.
bool pool_full(bool full) {
  if (full && !pool_ran_out) {
    pool_ran_out = true;
    msg_printf("\r\nVizuzud: the view needs more room than NEXUS %d gives -- walls and floors beyond it are left "
               "out. Raise NEXUS in the script.",
               alloc_nexus);
  }
  return full;
}
// The column's last record while it is being built.
DrawRecord* column_tail = nullptr;

bool is_thing(const WorldObject* o) { return (o->flags & OBJ_THING) != 0; }
bool beyond(const Vertex* v) { return v->view_dist >= SW_BEYOND; }

int64_t cutoff_of_camera() {
  int64_t cut = sw_setup.cam_region ? sw_setup.cam_region->clip_dist : 0;
  if (fix_cell(vm_skill_clipping) > 0) cut = cut * 3 / 2;
  return cut;
}

void transform_full(Vertex* v, int64_t cutoff, bool use_cutoff) {
  int64_t dx = int64_t{v->x} - sw_setup.cam_x, dy = int64_t{v->y} - sw_setup.cam_y;
  int64_t dist = fix_abs64(dx) + fix_abs64(dy);
  if (use_cutoff && dist > cutoff) {
    v->view_dist = SW_BEYOND;
    return;
  }
  v->view_dist = static_cast<uint32_t>(std::min<int64_t>(dist, SW_BEYOND - 1));
  v->view_side = fix_saturate32(((sw_setup.cos * dy) >> 10) - ((sw_setup.sin * dx) >> 10));
  v->view_depth = fix_saturate32(((sw_setup.cos * dx) >> 10) + ((sw_setup.sin * dy) >> 10));
  if (v->view_depth > 512) v->view_slope = fix_saturate32(int64_t{v->view_side} * 1024 / v->view_depth);
}

// Screen column position (22.10) of a view slope.
int64_t column_x(int64_t slope) { return int64_t{sw_x_centre} - slope * sw_x_scale / 1024; }
// An entry covers its first column down to, but not including, its end
// column: -1 lets an entry reach the view's left edge.
// A slope on a frustum edge lies on the edge column, whatever the rounding of
// the scale.
int32_t column_of(int64_t x, int64_t slope) {
  int64_t c = x >> 10;
  if (slope <= -int64_t{sw_setup.tan_half_arc}) c = sw_setup.view_cols - 1;
  else if (slope >= sw_setup.tan_half_arc) c = -1;
  c = std::clamp<int64_t>(c, -1, sw_setup.view_cols - 1);
  if (sw_half_res) c &= ~int64_t{1};
  return static_cast<int32_t>(c);
}
int32_t scale_of(int64_t depth) {
  return fix_saturate32((sw_y_scale_fine * 1024) / std::max<int64_t>(depth, std::max(sw_min_depth, 1)));
}

WallEntry* new_entry() {
  if (!sw_entry_next || pool_full(sw_entry_next >= sw_entry_last)) return nullptr;
  WallEntry* e = sw_entry_next++;
  *e = WallEntry{};
  return e;
}

void add_to_start_list(WallEntry* e) {
  e->next = sw_col_start[e->first_col];
  sw_col_start[e->first_col] = e;
}

// The frame an object shows of its texture: side and cycle, or the first for
// a texture drawn from one frame; an index outside the table shows the first.
const TextureFrame* object_frame(const WorldObject* o, const Texture* t, bool same_layout = true) {
  if (!t || !t->frames) return nullptr;
  int64_t count = int64_t{std::max(t->sides, 1)} * std::max(t->cycles, 1);
  if ((t->flags & TEX_ONE_FRAME) || count == 1 || !same_layout) return &t->frames[0];
  int64_t i = int64_t{o->frame_base} + (o->cycle >> 10) - 1;
  if (i < 0 || i >= count) i = 0;
  return &t->frames[i];
}

// Slope (x 1024) of a pixel offset of a frame at the depth.
int64_t offset_slope(int64_t pixels, const Texture* t, int64_t depth) {
  if (!t || t->scale_x <= 0 || pixels == 0) return 0;
  int64_t units = pixels * 1024 * 1024 / t->scale_x;
  return units * 1024 / depth;
}

void project_thing(WorldObject* o, Texture* attach, int64_t thing_cut, int64_t actor_cut) {
  Vertex* v = o->vertex1;
  if (!v || !o->region) return;
  o->distance = static_cast<Fixed>(std::min<uint32_t>(v->view_dist, INT32_MAX));
  int64_t dist = o->distance;
  if (dist >= thing_cut || (o->flags & OBJ_INVISIBLE)) return;
  if (o->flags & OBJ_ACTOR) {
    if (dist >= actor_cut || o->target_mode == TM_HOLD) return;
  } else if (dist >= o->region->clip_dist) {
    return;
  }
  o->flags |= OBJ_CLIPPED;
  if (v->view_depth < 513) return;
  int64_t depth = v->view_depth;
  int64_t width = o->size_x;
  const Texture* tex = o->texture;
  int64_t x_offset = 0;
  if (attach) {
    const TextureFrame* f = sw_attach_frame(o);
    // A decal without a picture, or one whose scale cannot size it, is not projected.
    if (!f || !f->bitmap || attach->scale_x <= 0) return;
    width = ((int64_t{f->bitmap->width} * 1024 - 1) * 1024) / attach->scale_x;
    // A little in front of the thing, or behind it for a BEHIND texture.
    depth += (attach->flags & TEX_BEHIND) ? 2 : -2;
    if (depth < 513) return;
    x_offset += offset_slope(f->offset_x, attach, depth);
  }
  const TextureFrame* tf = object_frame(o, tex);
  if (tf && tf->offset_x) x_offset += offset_slope(tf->offset_x, tex, depth);
  int64_t m = width * 1024 / depth;
  int64_t e = int64_t{v->view_slope} + m / 2 - x_offset;
  int64_t g = e - m;
  int64_t t = sw_setup.tan_half_arc;
  if ((e < -t && g < -t) || (e > t && g > t)) return;
  int64_t xe = column_x(e), xg = column_x(g);
  int32_t ce = column_of(xe, e), cg = column_of(xg, g);
  if (ce == cg) return;
  WallEntry* entry = new_entry();
  if (!entry) return;
  entry->object = o;
  entry->near_region = entry->far_region = o->region;
  entry->kind = SW_KIND_THING | SW_KIND_TRANSPARENT | (attach ? SW_KIND_ATTACHED : 0);
  entry->scale = entry->scale_end = scale_of(depth);
  entry->scale_fine = int64_t{entry->scale} * 1024;
  entry->near_depth = fix_saturate32(depth);
  entry->far_depth = fix_saturate32(depth - o->size_x / 2);
  entry->first_col = std::max(ce, cg);
  entry->end_col = std::min(ce, cg);
  entry->start_x = fix_saturate32(std::max(xe, xg));
  entry->end_x = fix_saturate32(std::min(xe, xg));
  add_to_start_list(entry);
}

struct End {
  int64_t depth, side, slope;
};

void project_wall_object(WorldObject* o) {
  Vertex* v1 = o->vertex1;
  Vertex* v2 = o->vertex2;
  if (!v1 || !v2) return;
  bool far_wall = (o->flags & OBJ_FAR) != 0;
  Fixed clipping = fix_cell(vm_skill_clipping);
  bool b1 = beyond(v1), b2 = beyond(v2);
  if (b1 || b2) {
    if (clipping <= 0) return;
    if (!far_wall) {
      if (b1 && b2) {
        if (o->region) o->region->flags |= SW_REGION_FAR;
        if (o->left) o->left->flags |= SW_REGION_FAR;
      }
      return;
    }
    if (b1) sw_transform_vertex(v1);
    if (b2) sw_transform_vertex(v2);
  }
  if (o->length == 0) return;
  if (clipping > 1023 && o->region && o->left && (o->region->flags & SW_REGION_FAR) &&
      (o->left->flags & SW_REGION_FAR))
    return;
  int64_t distance = std::min(v1->view_dist, v2->view_dist);
  o->distance = fix_saturate32(distance);
  int64_t clip_r = o->region ? o->region->clip_dist : -1;
  int64_t clip_l = o->left ? o->left->clip_dist : -1;
  if (!far_wall && distance > clip_r && distance > clip_l) return;
  o->flags |= OBJ_CLIPPED;

  End a{v1->view_depth, v1->view_side, 0}, b{v2->view_depth, v2->view_side, 0};
  if (a.depth <= 512 && b.depth <= 512) return;
  // Cut at depth 512 along the wall.
  auto cut_near = [](End& p, const End& q) {
    int64_t num = (q.side - p.side) * (512 - p.depth);
    int64_t den = q.depth - p.depth;
    int64_t shift = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
    p.side += shift;
    p.depth = 512;
  };
  if (a.depth <= 512) cut_near(a, b);
  else if (b.depth <= 512) cut_near(b, a);
  a.slope = a.side * 1024 / a.depth;
  b.slope = b.side * 1024 / b.depth;

  Region* seen = a.slope < b.slope ? o->region : o->left;
  if (!seen) return;
  if (!far_wall && distance > seen->clip_dist) return;

  int64_t t = sw_setup.tan_half_arc;
  auto outcode = [t](int64_t slope) { return (slope < -t ? 1 : 0) | (slope > t ? 2 : 0); };
  int ca = outcode(a.slope), cb = outcode(b.slope);
  if (ca & cb) return;
  // An end outside the frustum moves along the wall to its edge.
  const End a0 = a, b0 = b;
  auto to_edge = [&](End& p, int code) {
    int64_t edge = code == 1 ? -t : t;
    __int128 num = static_cast<__int128>(edge) * a0.depth - static_cast<__int128>(1024) * a0.side;
    __int128 den = static_cast<__int128>(1024) * (b0.side - a0.side) - static_cast<__int128>(edge) * (b0.depth - a0.depth);
    if (den > -4 && den < 4) den = den < 0 ? -4 : 4;
    p.depth = fix_saturate32_wide(static_cast<__int128>(a0.depth) + num * (b0.depth - a0.depth) / den);
    p.slope = edge;
    if (p.depth <= 512) p.depth = 512;
  };
  if (ca) to_edge(a, ca);
  if (cb) to_edge(b, cb);

  int64_t xa = column_x(a.slope), xb = column_x(b.slope);
  int32_t col_a = column_of(xa, a.slope), col_b = column_of(xb, b.slope);
  if (col_a == col_b) return;
  WallEntry* e = new_entry();
  if (!e) return;
  e->object = o;
  e->kind = o->flags & (OBJ_TRANSPARENT | OBJ_INVISIBLE);
  int32_t scale_a = scale_of(a.depth), scale_b = scale_of(b.depth);
  if (col_a < col_b) {
    std::swap(col_a, col_b);
    std::swap(scale_a, scale_b);
    std::swap(xa, xb);
    e->kind |= SW_KIND_REVERSED;
  }
  int64_t span = col_a - col_b;
  int64_t diff = int64_t{scale_b} - scale_a;
  int64_t step = diff * 1024 / std::max(span, fix_abs64(diff) >> 20);
  e->scale_step = fix_saturate32(step << sw_half_res);
  e->scale = scale_a;
  e->scale_fine = int64_t{scale_a} * 1024;
  e->scale_end = scale_b;
  e->far_depth = fix_saturate32(std::max(a.depth, b.depth));
  e->near_depth = fix_saturate32(std::min(a.depth, b.depth));
  e->start_x = fix_saturate32(xa);
  e->end_x = fix_saturate32(xb);
  e->first_col = col_a;
  e->end_col = col_b;
  add_to_start_list(e);
}

bool ends_here(const WallEntry* e) { return sw_scan_col - sw_col_step <= e->end_col; }

// The thing lies on the camera's side of the wall's line.
bool thing_on_camera_side(const WallEntry* thing, const WallEntry* wall) {
  const Vertex* v1 = wall->object->vertex1;
  const Vertex* v2 = wall->object->vertex2;
  const Vertex* p = thing->object->vertex1;
  int cam = move_orientation(v2->x, v2->y, v1->x, v1->y, sw_view_point.x, sw_view_point.y);
  return move_orientation(v2->x, v2->y, v1->x, v1->y, p->x, p->y) == cam;
}

// The wall lies deeper than the thing's picture in every column both cover.
// Its line alone would put a thing behind it that stands beyond the line but
// beside the wall: the hidden far face of a pillar runs behind a thing in
// front of the pillar's near face whose centre lies beyond that far face's
// line.
bool wall_behind_thing(const WallEntry* thing, const WallEntry* wall) {
  int32_t first = std::min(thing->first_col, wall->first_col);
  int32_t last = std::max(thing->end_col, wall->end_col) + 1;
  if (last > first) return false;
  int64_t depth = thing->near_depth;
  return sw_wall_depth_at(wall->object, first) > depth && sw_wall_depth_at(wall->object, last) > depth;
}

// The thing stands in front of the wall: the wall lies behind it where both
// are seen, or the thing stands on the camera's side of the wall's line.
bool thing_before_wall(const WallEntry* thing, const WallEntry* wall) {
  return wall_behind_thing(thing, wall) || thing_on_camera_side(thing, wall);
}

bool wall_in_front(const WallEntry* e, const WallEntry* a, int64_t tolerance, bool first_column) {
  if (a->insert_col == sw_scan_col) {
    if (a->scale == e->scale) return e->scale_step > a->scale_step;
    if (first_column) return e->scale > a->scale;
    return move_wall_nearer(a->object, e->object) != 0;
  }
  int64_t d = int64_t{e->scale} - a->scale;
  if (d > tolerance) return true;
  if (fix_abs64(d) <= tolerance) return move_wall_nearer(a->object, e->object) != 0;
  return false;
}

bool thing_behind_wall(const WallEntry* thing, const WallEntry* wall) {
  if (thing->far_depth > wall->far_depth) return true;
  return !thing_before_wall(thing, wall);
}

void use_entry(WallEntry* e) {
  e->link = sw_entry_list;
  sw_entry_list = e;
}

// Places e in the drawing order just in front of `behind`, or, without one,
// behind everything (e then lies behind every active entry).
void order_in_front_of(WallEntry* e, WallEntry* behind) {
  if (!behind) {
    e->nearer = sw_draw_first;
    e->farther = nullptr;
    if (sw_draw_first) sw_draw_first->farther = e;
    sw_draw_first = e;
    return;
  }
  e->farther = behind;
  e->nearer = behind->nearer;
  if (behind->nearer) behind->nearer->farther = e;
  behind->nearer = e;
}

// Places e just behind `front`.
void order_behind(WallEntry* e, WallEntry* front) {
  if (front->farther) order_in_front_of(e, front->farther);
  else order_in_front_of(e, nullptr);
}

// Puts e into the active list at *link, and into the drawing order in front
// of the entry it goes before.
void insert_at(WallEntry** link, WallEntry* e) {
  e->next = *link;
  *link = e;
  order_in_front_of(e, e->next);
}

void insert_after(WallEntry* after, WallEntry* e) {
  e->next = after->next;
  after->next = e;
  order_behind(e, after);
}

void insert_thing(WallEntry* e) {
  WallEntry** link = &sw_active;
  for (WallEntry* a = *link; a; link = &a->next, a = *link) {
    if (is_thing(a->object)) {
      if (e->scale >= a->scale) break;
    } else if (!ends_here(a) && a->far_depth >= e->far_depth &&
               (a->near_depth > e->near_depth || thing_before_wall(e, a))) {
      break;
    }
  }
  insert_at(link, e);
}

void insert_wall(WallEntry* e, bool first_column) {
  int64_t tolerance = e->scale < sw_max_scale ? std::max<int64_t>(16, fix_abs64(e->scale_step)) : 0;
  WallEntry** link = &sw_active;
  WallEntry** things_run = nullptr;  // where the run of things before the place began
  const WorldObject* previous = nullptr;
  for (WallEntry* a = *link; a; link = &a->next, a = *link) {
    if (is_thing(a->object)) {
      if (!things_run) things_run = link;
      continue;
    }
    bool candidate = a->object != previous && !ends_here(a);
    previous = a->object;
    if (candidate && wall_in_front(e, a, tolerance, first_column)) break;
    things_run = nullptr;
  }
  if (things_run) {
    for (WallEntry** l = things_run; l != link; l = &(*l)->next)
      if (thing_behind_wall(*l, e)) {
        link = l;
        break;
      }
  }
  insert_at(link, e);
}

// Copies of a wall entry for the regions stacked below its far or near region.
void add_stack_copies(WallEntry* e) {
  const WorldObject* o = e->object;
  bool mismatch = (o->state2 & OBJ_S2_STACK_MISMATCH) != 0;
  Region* near = e->near_region;
  Region* far = e->far_region;
  WallEntry* after = e;
  auto copy = [&](Region* n, Region* f) {
    WallEntry* c = new_entry();
    if (!c) return false;
    *c = *e;
    c->near_region = n;
    c->far_region = f;
    c->stack_copy = 1;
    c->records = nullptr;
    insert_after(after, c);
    use_entry(c);
    after = c;
    return true;
  };
  int guard = 0;
  if (far && far->below) {
    e->kind |= SW_KIND_FAR_COPIES;
    Region* n = near;
    for (Region* q = far->below; q && guard < WORLD_REGION_TABLE_SIZE; q = q->below, ++guard) {
      if (n && n->below) n = n->below;
      if (!copy(mismatch ? &sw_abyss : n, q)) return;
    }
  } else if (near && near->below) {
    e->kind |= SW_KIND_NEAR_COPIES;
    Region* f = far;
    for (Region* q = near->below; q && guard < WORLD_REGION_TABLE_SIZE; q = q->below, ++guard) {
      if (f && f->below) f = f->below;
      if (!copy(q, mismatch ? &sw_abyss : f)) return;
    }
  }
}

int64_t row_of_height(int64_t h, int32_t scale) {
  return int64_t{sw_setup.horizon} + ((-h) * scale >> 20);
}

// Pixel rows (r0, r1] of a 22.10 interval [top, bottom).
void flat_rows(int32_t top, int32_t bottom, int32_t* r0, int32_t* r1) {
  *r0 = top >> 10;
  *r1 = bottom >> 10;
}

// A record that fills the rows (top >> 10) + 1 .. bottom >> 10 of the
// scanned column with colour 1, behind everything else in it.
void add_fill_record(int32_t top, int32_t bottom, Region* region) {
  if (top >= bottom || !sw_record_next || pool_full(sw_record_next >= sw_record_last)) return;
  DrawRecord* r = sw_record_next++;
  *r = DrawRecord{};
  r->kind = SW_KIND_FILL;
  r->column = sw_scan_col;
  r->top = top;
  r->bottom = bottom;
  r->region = region;
  r->entry_link = sw_fill_list;
  sw_fill_list = r;
}

// The span pool ran out: the rows are filled with colour 1 by a fill record.
void fill_dropped_rows(int32_t first, int32_t last) { add_fill_record((first - 1) * 1024, last * 1024, sw_span_region); }

FlatSpan* new_span() {
  if (!sw_span_next || pool_full(sw_span_next >= sw_span_last)) return nullptr;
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
  if (lo > hi || runs_cur_count >= alloc_height) return;
  runs_cur[runs_cur_count++] = {lo, hi, sw_span_region};
}

void start_column_rows() {
  runs_prev_count = runs_cur_count = 0;
  rows_one_by_one = false;
}

// Before a column is walked: when fewer spans are left than the view has rows,
// the spans still open become spans that ended at the previous column, and
// rows are settled one by one from here on.
void check_span_room() {
  if (rows_one_by_one) return;
  if (sw_span_next && sw_span_last - sw_span_next >= alloc_height) return;
  for (const RowRun* r = runs_prev; r != runs_prev + runs_prev_count; ++r)
    for (int32_t y = r->lo; y <= r->hi; ++y) sw_row_current[y]->last_col = sw_prev_col;
  runs_prev_count = runs_cur_count = 0;
  rows_one_by_one = true;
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

// After a column is walked: its runs against the previous column's.
void settle_column_rows() {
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

// The near region's ceiling rows [top, ceiling row) and floor rows [floor
// row, bottom) of the column, as flat spans of the region being walked where
// the surface is drawn flat (a part or a sky is drawn with the wall's record).
void settle_near_surfaces(const WallEntry* e, int32_t top, int32_t bottom, int32_t ceil_row, int32_t floor_row) {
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

void thing_in_column(WallEntry* e, int32_t top, int32_t bottom, Region* region) {
  WorldObject* o = e->object;
  const Texture* tex = o->texture;
  int64_t bottom_z = int64_t{o->height} + o->vertex1->z;
  int64_t top_z = bottom_z + o->size_y;
  if (e->kind & SW_KIND_ATTACHED) {
    const Texture* at = o->attach;
    const TextureFrame* f = sw_attach_frame(o);
    if (!f || !f->bitmap || at->scale_y <= 0) return;
    int64_t tall = ((int64_t{f->bitmap->height} * 1024 - 1) * 1024) / at->scale_y;
    if (at->flags & TEX_FLOOR) {
      // Centred on the floor under the thing.
      bottom_z = world_surface_height_at(o->region, 0, o->vertex1->x, o->vertex1->y) - tall / 2;
    }
    top_z = bottom_z + tall;
  }
  const TextureFrame* tf = object_frame(o, tex);
  if (tf && tf->offset_y && tex->scale_y > 0) {
    int64_t dy = int64_t{tf->offset_y} * 1024 * 1024 / tex->scale_y;
    bottom_z -= dy;
    top_z -= dy;
  }
  Region* r = o->region;
  bool clip = ((o->flags & OBJ_GROUND) && !(tex && (tex->flags & TEX_NO_CLIP))) || (tex && (tex->flags & TEX_CLIP));
  int64_t floor_z = 0;
  if (clip) {
    Fixed lift = world_slope_offset_at(o->vertex1->x, o->vertex1->y, r);
    floor_z = world_lifted_height(r, 0, lift);
    int64_t ceil_z = world_lifted_height(r, 1, lift);
    if (top_z <= floor_z || bottom_z >= ceil_z) return;
    e->kind |= SW_KIND_CLIPPED_THING;
    if (region && r != region && r->top == region->top) return;
  }
  int64_t eye = sw_setup.eye_z;
  int64_t row_bottom = int64_t{sw_setup.horizon} + ((eye - bottom_z) * e->scale >> 20);
  int64_t row_top = int64_t{sw_setup.horizon} + ((eye - top_z) * e->scale >> 20);
  int64_t row_floor = clip ? int64_t{sw_setup.horizon} + ((eye - floor_z) * e->scale >> 20) : row_bottom;
  if (clip) row_bottom = std::min(row_bottom, row_floor);
  e->rows[SW_THING_BOTTOM] = fix_saturate32(row_bottom);
  e->rows[SW_THING_TOP] = fix_saturate32(row_top);
  e->rows[SW_THING_FLOOR] = fix_saturate32(row_floor);
  e->rows[3] = e->rows[SW_THING_TOP];
  e->kind |= SW_KIND_ROWS_VALID;
  if (e->rows[SW_THING_BOTTOM] > top && e->rows[SW_THING_TOP] < bottom) {
    sw_push_record(e, o, (e->kind & SW_RECORD_KIND_MASK) | SW_KIND_THING_RECORD, top, bottom, region);
  }
}

}  // namespace

size_t sw_flat_pool_size(int32_t nexus, int32_t rows) {
  return (static_cast<size_t>(std::max(nexus, 1)) * 80 + 32) * static_cast<size_t>(std::max(rows, 0));
}

int sw_lists_alloc(int32_t nexus, int32_t width, int32_t height) {
  sw_lists_free();
  size_t n = static_cast<size_t>(std::max(nexus, 1));
  size_t entries = n * 80, records = n * static_cast<size_t>(width);
  size_t span_bytes = sw_flat_pool_size(nexus, height);
  size_t spans = span_bytes / sizeof(FlatSpan);
  if (spans < static_cast<size_t>(height)) spans = height;
  sw_entry_pool = static_cast<WallEntry*>(mem_alloc(entries * sizeof(WallEntry)));
  sw_record_pool = static_cast<DrawRecord*>(mem_alloc(records * sizeof(DrawRecord)));
  sw_span_pool = static_cast<FlatSpan*>(mem_alloc(spans * sizeof(FlatSpan)));
  sw_col_start = static_cast<WallEntry**>(mem_alloc(width * sizeof(WallEntry*)));
  sw_col_first = static_cast<DrawRecord**>(mem_alloc(width * sizeof(DrawRecord*)));
  sw_col_last = static_cast<DrawRecord**>(mem_alloc(width * sizeof(DrawRecord*)));
  sw_row_first = static_cast<FlatSpan**>(mem_alloc(height * sizeof(FlatSpan*)));
  sw_row_current = static_cast<FlatSpan**>(mem_alloc(height * sizeof(FlatSpan*)));
  runs_prev = static_cast<RowRun*>(mem_alloc(height * sizeof(RowRun)));
  runs_cur = static_cast<RowRun*>(mem_alloc(height * sizeof(RowRun)));
  if (!sw_entry_pool || !sw_record_pool || !sw_span_pool || !sw_col_start || !sw_col_first || !sw_col_last ||
      !sw_row_first || !sw_row_current || !runs_prev || !runs_cur) {
    sw_lists_free();
    return 0;
  }
  // The last record of each pool marks its end.
  sw_entry_last = sw_entry_pool + (entries - 1);
  sw_record_last = sw_record_pool + (records - 1);
  sw_span_last = sw_span_pool + spans;
  sw_entry_next = sw_entry_pool;
  sw_record_next = sw_record_pool + 1;
  sw_span_next = sw_span_pool;
  alloc_width = width;
  alloc_height = height;
  alloc_nexus = static_cast<int32_t>(n);
  pool_ran_out = false;
  sw_lists_forget();
  return 1;
}

void sw_lists_forget() {
  sw_entry_list = nullptr;
  sw_draw_first = nullptr;
  sw_fill_list = nullptr;
  sw_active = nullptr;
  sw_lists_valid = 0;
  for (int32_t i = 0; sw_col_start && i < alloc_width; ++i) sw_col_start[i] = nullptr;
  for (int32_t i = 0; sw_col_first && i < alloc_width; ++i) sw_col_first[i] = sw_col_last[i] = nullptr;
  for (int32_t i = 0; sw_row_first && i < alloc_height; ++i) sw_row_first[i] = sw_row_current[i] = nullptr;
}

void sw_lists_free() {
  sw_lists_forget();
  sw_entry_pool = mem_free(sw_entry_pool);
  sw_record_pool = mem_free(sw_record_pool);
  sw_span_pool = mem_free(sw_span_pool);
  sw_col_start = mem_free(sw_col_start);
  sw_col_first = mem_free(sw_col_first);
  sw_col_last = mem_free(sw_col_last);
  sw_row_first = mem_free(sw_row_first);
  sw_row_current = mem_free(sw_row_current);
  runs_prev = mem_free(runs_prev);
  runs_cur = mem_free(runs_cur);
  runs_prev_count = runs_cur_count = 0;
  sw_entry_next = sw_entry_last = nullptr;
  sw_record_next = sw_record_last = nullptr;
  sw_span_next = sw_span_last = nullptr;
  alloc_width = alloc_height = 0;
}

// ---- Transform ----

void sw_transform_vertices(Vertex* head) {
  int64_t cutoff = cutoff_of_camera();
  for (Vertex* v = head; v; v = v->next) transform_full(v, cutoff, true);
}

void sw_transform_vertex(Vertex* vertex) {
  if (vertex) transform_full(vertex, 0, false);
}

// ---- Projection ----

void sw_project_walls() {
  for (int32_t i = 0; i < alloc_width; ++i) sw_col_start[i] = nullptr;
  sw_entry_next = sw_entry_pool;
  WorldObject* o = world_objects;
  for (; o && sw_entry_next < sw_entry_last; o = o->next) {
    if (is_thing(o) && o->attach) sw_project_wall(o, o->attach);
    sw_project_wall(o, nullptr);
  }
  pool_full(o != nullptr);
}

void sw_project_wall(WorldObject* object, Texture* attach) {
  if (!object || !sw_setup.cam_region) return;
  // The first view clears what every later one sets again: while the views
  // note what they change, the object is noted only when its marks come out
  // of the projection changed.
  const uint32_t flags = object->flags;
  const Fixed distance = object->distance;
  if (sw_view_count == 0) object->flags &= ~(OBJ_CLIPPED | OBJ_VISIBLE | SW_OBJ_MARK);
  if (!is_thing(object)) {
    project_wall_object(object);
  } else {
    int64_t thing_cut, actor_cut;
    sw_thing_cut_offs(&thing_cut, &actor_cut);
    project_thing(object, attach, thing_cut, actor_cut);
  }
  if (sw_noting_marks && (((object->flags ^ flags) & SW_OBJECT_MARKS) || object->distance != distance))
    sw_note_object_marks(object, flags, distance);
}

const TextureFrame* sw_attach_frame(const WorldObject* thing) {
  if (!thing || !thing->attach) return nullptr;
  const Texture* t = thing->texture;
  const Texture* a = thing->attach;
  return object_frame(thing, a, t && a->sides == t->sides && a->cycles == t->cycles);
}

void sw_thing_cut_offs(int64_t* thing, int64_t* actor) {
  int64_t clip = sw_setup.cam_region ? sw_setup.cam_region->clip_dist : 0;
  *thing = vm_skill_thing_dist ? (int64_t{*vm_skill_thing_dist} * clip + 512) >> 10 : 0;
  *actor = vm_skill_actor_dist ? (int64_t{*vm_skill_actor_dist} * clip + 512) >> 10 : 0;
}

// ---- Column scan ----

void sw_scan_columns() {
  sw_entry_list = nullptr;
  sw_draw_first = nullptr;
  sw_active = nullptr;
  sw_fill_list = nullptr;
  sw_record_next = sw_record_pool + 1;
  for (int32_t i = 0; i < alloc_width; ++i) sw_col_first[i] = sw_col_last[i] = nullptr;
  int32_t step = sw_col_step;
  int32_t start = (sw_setup.view_cols - 1) & ~(step - 1);
  int32_t rows_end = sw_view_rows * 1024 - 1;
  start_column_rows();
  for (int32_t col = start; col >= 0; col -= step) {
    sw_scan_col = col;
    sw_prev_col = col + step;
    check_span_room();
    sw_column_sort();
    column_tail = nullptr;
    Region* region = sw_setup.cam_region;
    if (sw_active) {
      WallEntry* pick = nullptr;
      WallEntry* last = nullptr;
      for (WallEntry* e = sw_active; e; e = e->next) {
        last = e;
        if (!is_thing(e->object) && e->object->distance <= sw_setup.cam_region->clip_dist) {
          pick = e;
          break;
        }
      }
      if (!pick) pick = last;
      if (pick->near_region)
        region = world_stack_region_at_height(pick->near_region, sw_setup.cam_x, sw_setup.cam_y, sw_setup.eye_z);
    }
    sw_build_column(0, rows_end, region, sw_active);
    settle_column_rows();
    sw_col_last[col] = column_tail;
    WallEntry** link = &sw_active;
    while (WallEntry* e = *link) {
      if (e->end_col < col - step) {
        if (e->kind & SW_KIND_ROWS_VALID)
          for (int i = 0; i < 4; ++i) e->rows[i] = fix_saturate32(int64_t{e->rows[i]} + e->row_steps[i]);
        e->scale_fine += e->scale_step;
        e->scale = fix_saturate32(e->scale_fine >> 10);
        link = &e->next;
      } else {
        *link = e->next;
      }
    }
  }
  sw_lists_valid = 1;
}

void sw_column_sort() {
  int32_t col = sw_scan_col;
  bool first_column = col == ((sw_setup.view_cols - 1) & ~(sw_col_step - 1));
  Fixed clipping = fix_cell(vm_skill_clipping);
  WallEntry* e = sw_col_start[col];
  while (e) {
    WallEntry* following = e->next;
    WorldObject* o = e->object;
    e->insert_col = col;
    e->next = nullptr;
    if (is_thing(o)) {
      insert_thing(e);
      use_entry(e);
    } else {
      bool reversed = (e->kind & SW_KIND_REVERSED) != 0;
      e->near_region = reversed ? o->left : o->region;
      e->far_region = reversed ? o->region : o->left;
      bool dropped = !e->near_region || (clipping > 1023 && !(o->flags & OBJ_FAR) && e->far_region &&
                                         (e->near_region->flags & SW_REGION_FAR) &&
                                         (e->far_region->flags & SW_REGION_FAR));
      if (!dropped) {
        insert_wall(e, first_column);
        use_entry(e);
        add_stack_copies(e);
      }
    }
    e = following;
  }
}

void sw_region_heights(WallEntry* entry, const WorldObject* object, const Region* near_region,
                       const Region* far_region, int32_t heights[4]) {
  uint32_t lifts = REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND | REGION_CEIL_ASCEND | REGION_CEIL_DESCEND;
  bool far_lift = far_region && (far_region->flags & lifts) != 0;
  // Lifted regions take the wall's height where this column's ray meets it.
  int64_t lift = 0;
  if (((near_region->flags & lifts) || far_lift) && object->vertex1 && object->vertex2)
    lift = sw_wall_lift_at(object, sw_scan_col);
  if (far_lift) entry->kind |= SW_KIND_FAR_LIFT;
  const Region* far = far_region ? far_region : near_region;
  int64_t eye = sw_setup.eye_z;
  int64_t h[4] = {world_lifted_height(near_region, 0, lift) - eye, world_lifted_height(far, 0, lift) - eye,
                  world_lifted_height(far, 1, lift) - eye, world_lifted_height(near_region, 1, lift) - eye};
  for (int i = 0; i < 4; ++i) heights[i] = fix_saturate32(h[i]);
}

SwWallCrossing sw_wall_crossing(const WorldObject* wall, int32_t column) {
  const Vertex* v1 = wall->vertex1;
  const Vertex* v2 = wall->vertex2;
  if (!v1 || !v2 || column < 0 || column >= sw_setup.view_cols) return {0, 1};
  // The ray runs sigma / 2^29 to the side per unit of depth; the wall from
  // (d1, s1) to (d2, s2) in view space.
  __int128 sigma = -static_cast<__int128>(sw_col_slope[column + 1]);
  __int128 d1 = v1->view_depth, s1 = v1->view_side, d2 = v2->view_depth, s2 = v2->view_side;
  SwWallCrossing c{sigma * d1 - (s1 << 29), ((s2 - s1) << 29) - sigma * (d2 - d1)};
  if (c.den == 0) c.den = 1;
  return c;
}

namespace {
// The share of the way from the wall's first vertex to its second where the
// column's ray meets it, kept between 0 and 1: num / den, den above 0.
SwWallCrossing share_at(const WorldObject* wall, int32_t column) {
  SwWallCrossing c = sw_wall_crossing(wall, column);
  if (c.den < 0) c.num = -c.num, c.den = -c.den;
  c.num = std::clamp<__int128>(c.num, 0, c.den);
  return c;
}
int64_t at_share(const SwWallCrossing& c, int64_t a, int64_t b) {
  return a == b ? a : a + static_cast<int64_t>(static_cast<__int128>(b - a) * c.num / c.den);
}
}  // namespace

void sw_wall_point_at(const WorldObject* wall, int32_t column, Fixed* x, Fixed* y) {
  const Vertex* v1 = wall->vertex1;
  const Vertex* v2 = wall->vertex2;
  if (!v1 || !v2) {
    *x = v1 ? v1->x : 0, *y = v1 ? v1->y : 0;
    return;
  }
  SwWallCrossing c = share_at(wall, column);
  *x = static_cast<Fixed>(at_share(c, v1->x, v2->x));
  *y = static_cast<Fixed>(at_share(c, v1->y, v2->y));
}

int64_t sw_wall_lift_at(const WorldObject* wall, int32_t column) {
  if (!wall->vertex1 || !wall->vertex2) return 0;
  Fixed x, y;
  sw_wall_point_at(wall, column, &x, &y);
  return world_lift_along(wall->vertex1, wall->vertex2, x, y);
}

int64_t sw_wall_depth_at(const WorldObject* wall, int32_t column) {
  if (!wall->vertex1 || !wall->vertex2) return 0;
  return at_share(share_at(wall, column), wall->vertex1->view_depth, wall->vertex2->view_depth);
}

int64_t sw_part_row(const SwPartPoint& q, int ceiling) {
  if (q.depth <= 0) return ceiling ? INT32_MIN : INT32_MAX;
  __int128 scale = static_cast<__int128>(sw_y_scale_fine) * 1024 / q.depth;
  __int128 row = sw_setup.horizon + ((static_cast<__int128>(sw_setup.eye_z - q.z) * scale) >> 20);
  return static_cast<int64_t>(std::clamp<__int128>(row, INT32_MIN, INT32_MAX));
}

int64_t sw_part_height_at(const Region* region, int ceiling, const WorldObject* wall, int32_t column) {
  return world_lifted_height(region, ceiling, sw_wall_lift_at(wall, column));
}

SwPartPoint sw_part_leave(const WorldObject* wall, const Region* region, int ceiling, int32_t column) {
  SwPartPoint q{sw_wall_depth_at(wall, column), sw_part_height_at(region, ceiling, wall, column), 0, 0};
  sw_wall_point_at(wall, column, &q.x, &q.y);
  return q;
}

SwPartPoint sw_part_enter(const DrawRecord* before, const Region* region, int ceiling, int32_t column) {
  for (const DrawRecord* p = before; p; p = p->prev)
    if (p->far_region == region && p->object && !(p->kind & SW_KIND_THING_RECORD) && p->object->vertex1 &&
        p->object->vertex2)
      return sw_part_leave(p->object, region, ceiling, column);
  Fixed x = sw_setup.cam_x, y = sw_setup.cam_y;
  return {0, world_surface_height_at(region, ceiling, x, y), x, y};
}

int sw_part_profile(const Region* n, int ceiling, SwPartPoint enter, SwPartPoint leave,
                    SwPartPoint out[SW_PART_MAX_POINTS]) {
  int count = 0;
  out[count++] = enter;
  // The rule is read on the straight line between the two ends, which lie
  // on the region's walls (or at the eye): every point between lies in the
  // region, also where the ray runs close along a wall.
  int64_t span = leave.depth - enter.depth;
  auto surface_at = [&](int64_t depth) {
    auto at = [&](int64_t p, int64_t q) {
      return static_cast<Fixed>(p + static_cast<int64_t>(static_cast<__int128>(q - p) * (depth - enter.depth) / span));
    };
    SwPartPoint m{depth, 0, at(enter.x, leave.x), at(enter.y, leave.y)};
    m.z = world_surface_height_at(n, ceiling, m.x, m.y);
    return m;
  };
  // Eight halvings at most: 256 pieces.
  constexpr int kMaxHalvings = 8;
  constexpr int64_t kQuarterRow = 256, kRounding = 4, kShortest = 16;
  auto walk = [&](auto&& self, const SwPartPoint& a, const SwPartPoint& b, int halvings) -> void {
    // A piece is cut where the rule bends away from it by more than a
    // quarter row: also a piece whose ends lie within one row, which may
    // hide a crest between them.
    if (halvings < kMaxHalvings && b.depth - a.depth > kShortest) {
      SwPartPoint m = surface_at(a.depth + (b.depth - a.depth) / 2);
      int64_t straight = a.z + (b.z - a.z) * (m.depth - a.depth) / (b.depth - a.depth);
      int64_t dz = m.z > straight ? m.z - straight : straight - m.z;
      // A few 1/1024 of a unit are the rule's own rounding: a plane stays one piece.
      __int128 off = static_cast<__int128>(dz) * sw_y_scale_fine * 1024 / m.depth >> 20;
      if (dz > kRounding && off > kQuarterRow) {
        self(self, a, m, halvings + 1);
        self(self, m, b, halvings + 1);
        return;
      }
    }
    out[count++] = b;
  };
  if (span > 0) walk(walk, enter, leave, 0);
  else out[count++] = leave;
  return count;
}

namespace {
// The crests of the near region's lifted floor and ceiling in front of the
// entry's wall at the scanned column: the highest (lowest) row of the
// surface's inner points on the ray, each of which a piece drawn toward it
// reaches.
void settle_crests(WallEntry* e, const WorldObject* o, const Region* near) {
  e->crest[0] = INT32_MAX;
  e->crest[1] = INT32_MIN;
  for (int ceiling = 0; ceiling < 2; ++ceiling) {
    if (!(e->surface & (ceiling ? SW_CEIL_PART : SW_FLOOR_PART))) continue;
    SwPartPoint enter = sw_part_enter(column_tail, near, ceiling, sw_scan_col);
    SwPartPoint leave = sw_part_leave(o, near, ceiling, sw_scan_col);
    SwPartPoint points[SW_PART_MAX_POINTS];
    int count = sw_part_profile(near, ceiling, enter, leave, points);
    for (int i = 1; i + 1 < count; ++i) {
      int32_t row = fix_saturate32(sw_part_row(points[i], ceiling));
      e->crest[ceiling] = ceiling ? std::max(e->crest[1], row) : std::min(e->crest[0], row);
    }
  }
}
}  // namespace

int sw_clip_slice(WallEntry* entry, const WorldObject* object, const Region* near_region, int32_t heights[4]) {
  // Whether the wall leaves an opening is a matter of this column alone.
  entry->kind &= ~SW_KIND_NO_OPENING;
  int64_t h[4] = {heights[0], heights[1], heights[2], heights[3]};
  if (object->flags & OBJ_FENCE) {
    // A FENCE stands SIZE_Y high on the near floor, raised by a negative
    // POSITION and sunk into the floor (its lower rows hidden) by a positive
    // one, never above the near ceiling.
    int64_t bottom = h[0] + std::max<int64_t>(-int64_t{object->position}, 0);
    int64_t top = std::min(h[0] + object->size_y - object->position, h[3]);
    h[0] = bottom;
    h[1] = top;
    if (top <= h[0]) return 0;
  }
  int32_t scale = entry->scale;
  for (int i = 0; i < 4; ++i) {
    entry->rows[i] = fix_saturate32(row_of_height(h[i], scale));
    int64_t next = row_of_height(h[i], fix_saturate32((entry->scale_fine + entry->scale_step) >> 10));
    entry->row_steps[i] = fix_saturate32(next - entry->rows[i]);
  }
  bool no_opening = (object->flags & OBJ_CURTAIN) || !entry->far_region || h[1] >= std::min(h[3], h[2]) ||
                    h[0] >= h[2];
  if (no_opening) {
    entry->kind |= SW_KIND_NO_OPENING;
    if (object->flags & OBJ_INVISIBLE) {
      entry->rows[SW_FAR_FLOOR] = entry->rows[SW_NEAR_FLOOR];
      entry->rows[SW_FAR_CEIL] = entry->rows[SW_NEAR_CEIL];
    } else {
      entry->rows[SW_FAR_FLOOR] = entry->rows[SW_FAR_CEIL] = entry->rows[SW_NEAR_CEIL];
    }
    for (int i = 0; i < 4; ++i) entry->row_steps[i] = 0;
  }
  uint32_t f = near_region->flags;
  uint32_t surface = 0;
  if (f & REGION_CEIL_SKY) surface |= SW_CEIL_SKY;
  else if (f & (REGION_CEIL_ASCEND | REGION_CEIL_DESCEND)) surface |= SW_CEIL_PART;
  else surface |= SW_CEIL_FLAT;
  if (f & REGION_FLOOR_SKY) surface |= SW_FLOOR_SKY;
  else if (f & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND)) surface |= SW_FLOOR_PART;
  else surface |= SW_FLOOR_FLAT;
  entry->surface = surface;
  entry->crest[0] = INT32_MAX;  // settle_crests finds them where they hide anything
  entry->crest[1] = INT32_MIN;
  entry->kind |= SW_KIND_ROWS_VALID | SW_KIND_SLICED;
  return 1;
}

void sw_build_column(int32_t top, int32_t bottom, Region* region, WallEntry* first) {
  for (WallEntry* e = first; e; e = e->next) {
    if (pool_full(sw_record_next >= sw_record_last)) return;
    if (top >= bottom && e->scale != sw_last_scale) continue;
    sw_last_scale = std::min(e->scale, sw_max_scale);
    if (vm_skill_visibles) *vm_skill_visibles = fix_saturate32(int64_t{*vm_skill_visibles} + 1024);
    WorldObject* o = e->object;
    if (is_thing(o)) {
      thing_in_column(e, top, bottom, region);
      continue;
    }
    Region* near = e->near_region;
    Region* far = e->far_region;
    if (!near) continue;
    if (near->below && near != region) continue;

    int32_t h[4];
    sw_region_heights(e, o, near, far, h);
    bool sliced = sw_clip_slice(e, o, near, h) != 0;
    // Behind a wall to a stacked region, the rows below the far floor belong
    // to the regions under it: the entry's copies walk them.
    WallEntry* copy = e->next;
    if (sliced && far && far->below && near->top == near && copy && copy->stack_copy && copy->object == o &&
        e->rows[SW_FAR_FLOOR] < bottom) {
      int32_t split = std::max(top, e->rows[SW_FAR_FLOOR]);
      sw_build_column(split, bottom, region, copy);
      bottom = split;
      if (pool_full(sw_record_next >= sw_record_last)) return;
    }
    if (sliced) {
      if (e->surface & (SW_FLOOR_PART | SW_CEIL_PART)) settle_crests(e, o, near);
      const int32_t* r = e->rows;
      // A lifted floor's (ceiling's) crest in front hides the wall's faces
      // and all behind them below (above) its row.
      int32_t floor_seen = std::min(r[SW_NEAR_FLOOR], e->crest[0]), ceil_seen = std::max(r[SW_NEAR_CEIL], e->crest[1]);
      bool invisible = (o->flags & OBJ_INVISIBLE) != 0;
      bool lower = !invisible && floor_seen > r[SW_FAR_FLOOR] && floor_seen > top && r[SW_FAR_FLOOR] < bottom;
      bool upper = !invisible && r[SW_FAR_CEIL] > ceil_seen && r[SW_FAR_CEIL] > top && ceil_seen < bottom &&
                   r[SW_FAR_CEIL] != r[SW_NEAR_FLOOR];
      uint32_t parts = (lower ? SW_KIND_LOWER : 0) | (upper ? SW_KIND_UPPER : 0);
      int32_t open_top = std::max({top, ceil_seen, r[SW_FAR_CEIL]});
      int32_t open_bottom = std::min({bottom, floor_seen, r[SW_FAR_FLOOR]});
      sw_span_region = region;
      uint32_t surfaces = e->surface & (SW_CEIL_PART | SW_FLOOR_PART | SW_CEIL_SKY | SW_FLOOR_SKY);
      bool into_far = false;  // a see-through CURTAIN's opening looks into the far region
      if (o->flags & (OBJ_TRANSPARENT | OBJ_FENCE)) {
        // Seen through: what lies behind keeps the rows of the opening and of
        // the wall's own faces, but the near region's floor below its floor
        // row and its ceiling above its ceiling row lie in front of it (a
        // FENCE counts from the floor, not from its raised foot).
        int32_t floor_row = fix_saturate32(row_of_height(h[SW_NEAR_FLOOR], e->scale));
        int32_t ceil_row = fix_saturate32(row_of_height(h[SW_NEAR_CEIL], e->scale));
        if (e->kind & SW_KIND_NO_OPENING) floor_row = r[SW_NEAR_FLOOR], ceil_row = r[SW_NEAR_CEIL];
        floor_row = std::min(floor_row, e->crest[0]);
        ceil_row = std::max(ceil_row, e->crest[1]);
        settle_near_surfaces(e, top, bottom, ceil_row, floor_row);
        sw_set_object_flags(o, OBJ_SEEN);
        if (parts || open_top < open_bottom || surfaces) {
          sw_push_record(e, o, (e->kind & SW_RECORD_KIND_MASK) | parts, top, bottom, region);
        }
        top = std::max(top, ceil_row);
        bottom = std::min(bottom, floor_row);
        if (!(o->flags & OBJ_FENCE) && far) {
          // A TRANSPARENT wall's step and lintel are the faces of the far
          // region's floor and ceiling: behind them lies nothing to see, only
          // the opening between them looks into the far region. A CURTAIN
          // shows its picture over the whole of its face, so its rows above
          // do not say where that opening lies: the far heights do.
          if (e->kind & SW_KIND_NO_OPENING) {
            open_top = std::max(top, fix_saturate32(row_of_height(std::min(h[SW_FAR_CEIL], h[SW_NEAR_CEIL]), e->scale)));
            open_bottom =
                std::min(bottom, fix_saturate32(row_of_height(std::max(h[SW_FAR_FLOOR], h[SW_NEAR_FLOOR]), e->scale)));
          }
          add_fill_record(top, std::min(open_top, bottom), region);
          add_fill_record(std::max(open_bottom, top), bottom, region);
          top = std::max(top, open_top);
          bottom = std::min(bottom, open_bottom);
          into_far = top < bottom;
        }
      } else {
        settle_near_surfaces(e, top, bottom, r[SW_NEAR_CEIL], r[SW_NEAR_FLOOR]);
        sw_set_object_flags(o, OBJ_SEEN);
        uint32_t shown = parts | surfaces | (e->kind & SW_KIND_FAR_LIFT);
        if (shown) {
          sw_push_record(e, o, (e->kind & SW_RECORD_KIND_MASK) | parts, top, bottom, region);
        }
        top = open_top;
        bottom = open_bottom;
      }
      if (far && (into_far || !(e->kind & SW_KIND_NO_OPENING))) region = far;
    }
    if (e->kind & (SW_KIND_FAR_COPIES | SW_KIND_NEAR_COPIES))
      while (e->next && e->next->stack_copy && e->next->object == o) e = e->next;
    if (pool_full(sw_record_next >= sw_record_last)) return;
  }
  add_fill_record(top, bottom, region);
}

DrawRecord* sw_push_record(WallEntry* entry, WorldObject* object, uint32_t kind, int32_t top, int32_t bottom,
                           Region* region) {
  if (!sw_record_next || pool_full(sw_record_next >= sw_record_last)) return nullptr;
  DrawRecord* r = sw_record_next++;
  *r = DrawRecord{};
  r->kind = kind;
  r->column = sw_scan_col;
  r->object = object;
  r->scale = std::min(entry->scale, sw_max_scale);
  for (int i = 0; i < 4; ++i) r->rows[i] = entry->rows[i];
  if (!(kind & SW_KIND_THING_RECORD)) r->crest[0] = entry->crest[0], r->crest[1] = entry->crest[1];
  r->top = top;
  r->bottom = bottom;
  if (region == &sw_abyss || !region)
    region = entry->near_region != &sw_abyss ? entry->near_region : entry->far_region;
  r->region = region;
  r->far_region = entry->far_region;
  r->entry = entry;
  int32_t col = sw_scan_col;
  r->prev = column_tail;
  if (column_tail) column_tail->next = r;
  else sw_col_first[col] = r;
  column_tail = r;
  r->entry_link = entry->records;
  entry->records = r;
  entry->kind |= (kind | entry->surface) & SW_ENTRY_COLLECT;
  return r;
}

// ---- Flat-span rows ----

void sw_rows_reset() {
  for (int32_t y = 0; y < alloc_height; ++y) {
    FlatSpan* s = &sw_span_pool[y];
    *s = FlatSpan{};
    sw_row_first[y] = sw_row_current[y] = s;
  }
  sw_span_next = sw_span_pool + alloc_height;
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
