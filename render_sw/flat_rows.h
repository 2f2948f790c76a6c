// The flat-span lists of a view: per screen row, the runs of columns where
// one region's floor or ceiling is seen, made while the columns are walked.
#pragma once
#include <cstdint>

struct WallEntry;

// Gives every view row one empty first span.
void sw_rows_reset();
// Span operations on the pixel rows (r0, r1] of the scanned column for the
// region of sw_span_region: extend or open, open, close, close those not
// confirmed in this column.
void sw_rows_span(int32_t r0, int32_t r1);
void sw_rows_open(int32_t r0, int32_t r1);
void sw_rows_close(int32_t r0, int32_t r1);
void sw_rows_close_rest(int32_t r0, int32_t r1);

// The near region's ceiling rows [top, ceiling row) and floor rows [floor
// row, bottom) of the column, as flat spans of the region being walked where
// the surface is drawn flat (a part or a sky is drawn with the wall's record).
void sw_rows_settle_near(const WallEntry* e, int32_t top, int32_t bottom, int32_t ceil_row, int32_t floor_row);
// The flat rows of a column are gathered while it is walked and settled
// against the previous column's once it is done: before the scan, before
// each column is walked and after.
void sw_rows_start_scan();
void sw_rows_check_room();
void sw_rows_settle_column();

// The per-row runs of two columns for a view of `rows` rows; 0 when memory
// ran out.
int sw_row_runs_alloc(int32_t rows);
void sw_row_runs_free();
