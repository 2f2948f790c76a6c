// The pools the visible set of a view is built from, allocated once per level
// for NEXUS and the screen size, and the lists and heads made from them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render_sw/records.h"

// Pools (allocated by sw_init).
extern WallEntry* sw_entry_pool;
extern WallEntry* sw_entry_next;
extern WallEntry* sw_entry_last;
extern DrawRecord* sw_record_pool;
extern DrawRecord* sw_record_next;
extern DrawRecord* sw_record_last;
extern FlatSpan* sw_span_pool;
extern FlatSpan* sw_span_next;
extern FlatSpan* sw_span_last;
// Per-column heads (screen-width entries) and per-row span heads (screen height).
extern WallEntry** sw_col_start;
extern DrawRecord** sw_col_first;
extern DrawRecord** sw_col_last;
extern FlatSpan** sw_row_first;
extern FlatSpan** sw_row_current;
// The used entries of the view (newest first) and its fill records.
extern WallEntry* sw_entry_list;
extern DrawRecord* sw_fill_list;
// The used entries from the farthest to the nearest, through `nearer`: an
// entry joins it where it joins the active list and keeps its place after it
// leaves, so in every column its records lie behind those of the entries
// after it. Drawn in this order nothing covers what stands in front of it.
extern WallEntry* sw_draw_first;
// Set when a rebuild made the lists above; cleared by sw_free.
extern int sw_lists_valid;
// The columns and rows the pools were allocated for.
extern int32_t sw_list_columns, sw_list_rows;

// Allocates the pools for NEXUS and the screen size; 0 when memory ran out.
int sw_lists_alloc(int32_t nexus, int32_t width, int32_t height);
void sw_lists_free();
// Forgets every list built from the pools.
void sw_lists_forget();

size_t sw_flat_pool_size(int32_t nexus, int32_t rows);

// Whether a pool is full; the first time one is, the console says why part
// of the view is left out.
bool sw_pool_full(bool full);
// A cleared entry from the entry pool; null when it is full.
WallEntry* sw_new_entry();
