// The column scan of a view and the walk of each column.
#include "render_sw/scan.h"

#include <algorithm>

#include "core/fixcell.h"
#include "render_sw/column_sort.h"
#include "render_sw/flat_rows.h"
#include "render_sw/image.h"
#include "render_sw/lifted.h"
#include "render_sw/lists.h"
#include "render_sw/marks.h"
#include "render_sw/project.h"
#include "render_sw/sw.h"
#include "render_sw/wall_ray.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"

int32_t sw_scan_col = 0, sw_prev_col = 0;
WallEntry* sw_active = nullptr;
Region* sw_span_region = nullptr;
int32_t sw_last_scale = 0;

namespace {

// The column's last record while it is being built.
DrawRecord* column_tail = nullptr;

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
      bottom_z = sw_part_surface_at(o->region, 0, o->vertex1->x, o->vertex1->y) - tall / 2;
    }
    top_z = bottom_z + tall;
  }
  const TextureFrame* tf = sw_object_frame(o, tex);
  if (tf && tf->offset_y && tex->scale_y > 0) {
    int64_t dy = int64_t{tf->offset_y} * 1024 * 1024 / tex->scale_y;
    bottom_z -= dy;
    top_z -= dy;
  }
  Region* r = o->region;
  bool clip = ((o->flags & OBJ_GROUND) && !(tex && (tex->flags & TEX_NO_CLIP))) || (tex && (tex->flags & TEX_CLIP));
  int64_t floor_z = 0;
  if (clip) {
    Fixed lift = sw_part_lift_at(r, o->vertex1->x, o->vertex1->y);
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
  // A crest of the walked region's lifted floor (ceiling) between where the
  // ray entered it and the thing hides the thing below (above) it; a model
  // counts from its nearest side.
  bool model = !(e->kind & SW_KIND_ATTACHED) && tex && (tex->flags & TEX_MODEL);
  int32_t crest[2];
  sw_part_crests_before(region, column_tail, model ? e->far_depth : e->near_depth, crest);
  top = std::max(top, crest[1]);
  bottom = std::min(bottom, crest[0]);
  if (e->rows[SW_THING_BOTTOM] > top && e->rows[SW_THING_TOP] < bottom) {
    sw_push_record(e, o, (e->kind & SW_RECORD_KIND_MASK) | SW_KIND_THING_RECORD, top, bottom, region);
  }
}

}  // namespace

uint32_t sw_region_surface_modes(const Region* region) {
  uint32_t f = region->flags;
  uint32_t surface = 0;
  if (f & REGION_CEIL_SKY) surface |= SW_CEIL_SKY;
  else if (f & (REGION_CEIL_ASCEND | REGION_CEIL_DESCEND)) surface |= SW_CEIL_PART;
  else surface |= SW_CEIL_FLAT;
  if (f & REGION_FLOOR_SKY) surface |= SW_FLOOR_SKY;
  else if (f & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND)) surface |= SW_FLOOR_PART;
  else surface |= SW_FLOOR_FLAT;
  return surface;
}

int64_t sw_row_of_height(int64_t h, int32_t scale) {
  return int64_t{sw_setup.horizon} + ((-h) * scale >> 20);
}

void sw_add_fill_record(int32_t top, int32_t bottom, Region* region) {
  if (top >= bottom || !sw_record_next || sw_pool_full(sw_record_next >= sw_record_last)) return;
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

void sw_scan_columns() {
  sw_entry_list = nullptr;
  sw_draw_first = nullptr;
  sw_active = nullptr;
  sw_fill_list = nullptr;
  sw_record_next = sw_record_pool + 1;
  for (int32_t i = 0; i < sw_list_columns; ++i) sw_col_first[i] = sw_col_last[i] = nullptr;
  int32_t step = sw_col_step;
  int32_t start = (sw_setup.view_cols - 1) & ~(step - 1);
  int32_t rows_end = sw_view_rows * 1024 - 1;
  sw_rows_start_scan();
  sw_part_begin_view();
  for (int32_t col = start; col >= 0; col -= step) {
    sw_scan_col = col;
    sw_prev_col = col + step;
    sw_rows_check_room();
    sw_column_sort();
    column_tail = nullptr;
    Region* region = sw_setup.cam_region;
    if (sw_active) {
      WallEntry* pick = nullptr;
      WallEntry* last = nullptr;
      for (WallEntry* e = sw_active; e; e = e->next) {
        last = e;
        if (obj_is_wall(e->object) && e->object->distance <= sw_setup.cam_region->clip_dist) {
          pick = e;
          break;
        }
      }
      if (!pick) pick = last;
      if (pick->near_region)
        region = world_stack_region_at_height(pick->near_region, sw_setup.cam_x, sw_setup.cam_y, sw_setup.eye_z);
    }
    sw_build_column(0, rows_end, region, sw_active);
    sw_rows_settle_column();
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
    entry->rows[i] = fix_saturate32(sw_row_of_height(h[i], scale));
    int64_t next = sw_row_of_height(h[i], fix_saturate32((entry->scale_fine + entry->scale_step) >> 10));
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
  entry->surface = sw_region_surface_modes(near_region);
  entry->crest[0] = INT32_MAX;  // sw_part_settle_crests finds them where they hide anything
  entry->crest[1] = INT32_MIN;
  entry->kind |= SW_KIND_ROWS_VALID | SW_KIND_SLICED;
  return 1;
}

void sw_build_column(int32_t top, int32_t bottom, Region* region, WallEntry* first) {
  for (WallEntry* e = first; e; e = e->next) {
    if (sw_pool_full(sw_record_next >= sw_record_last)) return;
    if (top >= bottom && e->scale != sw_last_scale) continue;
    sw_last_scale = std::min(e->scale, sw_max_scale);
    if (vm_skill_visibles) *vm_skill_visibles = fix_saturate32(int64_t{*vm_skill_visibles} + 1024);
    WorldObject* o = e->object;
    if (!obj_is_wall(o)) {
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
      if (sw_pool_full(sw_record_next >= sw_record_last)) return;
    }
    if (sliced) {
      if (e->surface & (SW_FLOOR_PART | SW_CEIL_PART)) sw_part_settle_crests(e, o, near, column_tail);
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
        int32_t floor_row = fix_saturate32(sw_row_of_height(h[SW_NEAR_FLOOR], e->scale));
        int32_t ceil_row = fix_saturate32(sw_row_of_height(h[SW_NEAR_CEIL], e->scale));
        if (e->kind & SW_KIND_NO_OPENING) floor_row = r[SW_NEAR_FLOOR], ceil_row = r[SW_NEAR_CEIL];
        floor_row = std::min(floor_row, e->crest[0]);
        ceil_row = std::max(ceil_row, e->crest[1]);
        sw_rows_settle_near(e, top, bottom, ceil_row, floor_row);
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
            open_top = std::max(top, fix_saturate32(sw_row_of_height(std::min(h[SW_FAR_CEIL], h[SW_NEAR_CEIL]), e->scale)));
            open_bottom =
                std::min(bottom, fix_saturate32(sw_row_of_height(std::max(h[SW_FAR_FLOOR], h[SW_NEAR_FLOOR]), e->scale)));
          }
          sw_add_fill_record(top, std::min(open_top, bottom), region);
          sw_add_fill_record(std::max(open_bottom, top), bottom, region);
          top = std::max(top, open_top);
          bottom = std::min(bottom, open_bottom);
          into_far = top < bottom;
        }
      } else {
        sw_rows_settle_near(e, top, bottom, r[SW_NEAR_CEIL], r[SW_NEAR_FLOOR]);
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
    if (sw_pool_full(sw_record_next >= sw_record_last)) return;
  }
  sw_add_fill_record(top, bottom, region);
}

DrawRecord* sw_push_record(WallEntry* entry, WorldObject* object, uint32_t kind, int32_t top, int32_t bottom,
                           Region* region) {
  if (!sw_record_next || sw_pool_full(sw_record_next >= sw_record_last)) return nullptr;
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
