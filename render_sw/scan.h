// The column scan of a view: the columns from right to left, each walked
// front to back through the active list and the regions, narrowing the rows
// still open; the walk leaves a front-to-back list of draw records per column
// and the flat spans of its rows.
#pragma once
#include <cstdint>

#include "render_sw/records.h"

// Scan state.
extern int32_t sw_scan_col, sw_prev_col;
extern WallEntry* sw_active;
extern Region* sw_span_region;
extern int32_t sw_last_scale;

// Walks the columns and builds the lists.
void sw_scan_columns();
// Walks the active list from `first` for the scanned column's open interval
// [top, bottom) (22.10 rows) from `region`; recursive for region stacks.
void sw_build_column(int32_t top, int32_t bottom, Region* region, WallEntry* first);
void sw_region_heights(WallEntry* entry, const WorldObject* object, const Region* near_region,
                       const Region* far_region, int32_t heights[4]);
int sw_clip_slice(WallEntry* entry, const WorldObject* object, const Region* near_region, int32_t heights[4]);
// Appends a record of the entry to the scanned column: its kind bits, the
// column's open interval top..bottom and the region walked there (null or
// the abyss: the entry's own region). Null when the pool is full.
DrawRecord* sw_push_record(WallEntry* entry, WorldObject* object, uint32_t kind, int32_t top, int32_t bottom,
                           Region* region);
// A record that fills the rows (top >> 10) + 1 .. bottom >> 10 of the
// scanned column with colour 1, behind everything else in it.
void sw_add_fill_record(int32_t top, int32_t bottom, Region* region);
// How a region's ceiling and floor are drawn beside its walls: one ceiling
// mode and one floor mode of WallEntry::surface (a sky wins over a lift).
uint32_t sw_region_surface_modes(const Region* region);
// The 22.10 row of a height above the eye at a scale.
int64_t sw_row_of_height(int64_t h, int32_t scale);
